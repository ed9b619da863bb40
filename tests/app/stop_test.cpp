// What a child forked by a library inherits from the stop signals' watch:
// the signals unblocked, so that a sound server libpulse starts still ends
// on SIGTERM. In a test program of its own, since the watch is for the
// whole process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "app.h"

namespace {

TEST(StopSignals, AForkedChildStartsWithThemUnblocked) {
    sigset_t stopSet;
    sigemptyset(&stopSet);
    sigaddset(&stopSet, SIGINT);
    sigaddset(&stopSet, SIGTERM);
    ASSERT_TRUE(watchStopSignals(stopSet));

    sigset_t mine;
    pthread_sigmask(SIG_BLOCK, nullptr, &mine);
    EXPECT_EQ(1, sigismember(&mine, SIGTERM));
    EXPECT_EQ(1, sigismember(&mine, SIGINT));
    EXPECT_EQ(1, sigismember(&mine, SIGCONT));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sigset_t inherited;
        sigprocmask(SIG_BLOCK, nullptr, &inherited);
        const int blocked =
            sigismember(&inherited, SIGTERM) + sigismember(&inherited, SIGINT) + sigismember(&inherited, SIGCONT);
        // As a sound server would end: SIGTERM's default action.
        if (blocked == 0) {
            raise(SIGTERM);
        }
        _exit(blocked);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << "the child ended with status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

}  // namespace
