// What a child forked by a library inherits from the stop signals' watch:
// the signals unblocked, so that a sound server libpulse starts still ends
// on SIGTERM. In a test program of its own, since the watch is for the
// whole process (and each test runs in a process of its own: the first
// stop signal arms the 3 s bound).
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "app.h"
#include "console.h"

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

// A stop signal taken before SDL's queue is there (during SDL_Init) is not
// lost: once the graphical mode asks for quit events, the first thing in
// the queue is a quit, and the main loop ends as on any stop.
TEST(StopSignals, OneTakenBeforeSdlsQueueIsAQuitOnceThereIsOne) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    sigset_t stopSet;
    sigemptyset(&stopSet);
    sigaddset(&stopSet, SIGTERM);
    ASSERT_TRUE(watchStopSignals(stopSet));
    ASSERT_EQ(0, kill(getpid(), SIGTERM));
    for (int tries = 0; tries < 2000 && stopSignalTaken() == 0; ++tries) {
        usleep(1000);
    }
    ASSERT_EQ(SIGTERM, stopSignalTaken()) << "the watch never took the signal";
    ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE)) << SDL_GetError();
    sendQuitOnStop();
    SDL_Event event = {};
    const bool polled = SDL_PollEvent(&event) == 1;
    SDL_Quit();
    ASSERT_TRUE(polled) << "no event in the queue: the stop was lost";
    EXPECT_EQ(SDL_QUIT, event.type);
}

// A second stop signal ends the process at once with a line that says so,
// and no line of the main thread's, which runs on meanwhile, comes after it.
TEST(StopSignals, TheLineThatEndsAtOnceIsTheLast) {
    EXPECT_EXIT(
        {
            sigset_t stopSet;
            sigemptyset(&stopSet);
            sigaddset(&stopSet, SIGINT);
            sigaddset(&stopSet, SIGTERM);
            if (!watchStopSignals(stopSet)) {
                _exit(2);
            }
            kill(getpid(), SIGINT);
            while (stopSignalTaken() == 0) {
                usleep(1000);
            }
            kill(getpid(), SIGTERM);
            for (;;) {
                ConsoleLog("the main loop runs on\n");
                usleep(50);
            }
        },
        testing::ExitedWithCode(128 + SIGTERM), "SIGTERM again while in [^\n]*; ending at once\n$");
}

}  // namespace
