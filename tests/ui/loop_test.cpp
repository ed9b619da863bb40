// The main loop driven through SDL's real event queue. The application state
// comes from a scripted appStateSource, which is asked once per pass after
// its events (and once per active-event): the script sees every pass, can push the next
// events, and ends the run by pushing a quit.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "banner.h"
#include "clock.h"
#include "inside.h"
#include "modulator.h"
#include "net.h"
#include "ui.h"
#include "ui_fixture.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr Uint8 kActive = SDL_APPACTIVE | SDL_APPINPUTFOCUS | SDL_APPMOUSEFOCUS;
constexpr Uint8 kBackground = 0;

// A loop that never sees its quit would hang the test: after this many
// questions the script is cut off and the run ended.
constexpr int kMaxStateCalls = 2000;

std::function<Uint8(int call)> stateScript;
int stateCalls = 0;

void push(const SDL_Event& event) {
    SDL_Event copy = event;
    ASSERT_EQ(0, SDL_PushEvent(&copy)) << SDL_GetError();
}

void pushQuit() {
    SDL_Event event = {};
    event.type = SDL_QUIT;
    push(event);
}

// A key event as SDL gives it with its Unicode translation on: the key's
// symbol and the character it typed.
void pushKey(Uint8 type, int32_t symbol, Uint16 typed) {
    SDL_Event event = {};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = static_cast<SDLKey>(symbol);
    event.key.keysym.unicode = typed;
    push(event);
}

void pushActive(Uint8 gain, Uint8 state) {
    SDL_Event event = {};
    event.type = SDL_ACTIVEEVENT;
    event.active.type = SDL_ACTIVEEVENT;
    event.active.gain = gain;
    event.active.state = state;
    push(event);
}

Uint8 scriptedState() {
    ++stateCalls;
    if (stateCalls == kMaxStateCalls) {
        ADD_FAILURE() << "the loop ran on after " << kMaxStateCalls << " questions of the state";
        pushQuit();
    }
    if (stateCalls >= kMaxStateCalls) {
        return kBackground;
    }
    return stateScript(stateCalls);
}

// A clock that only the loop's waits move, so that a test of many passes
// takes no time of its own.
int64_t drivenNowMs = 0;
int64_t drivenNow() { return drivenNowMs; }
void drivenWait(int64_t ms) { drivenNowMs += ms; }

std::string runLoop() {
    CaptureStderr();
    Run(screen);
    return GetCapturedStderr();
}

const std::string kEntry = "Run()...\nRun(): Entering Loop...\n";
const std::string kQuit = "SDL_QUIT received, exiting loop...\n";
const std::string kStopped = "Run(): Stopped...\n";

class MainLoop : public testing::Test {
protected:
    void SetUp() override {
        SDL_Event stale;
        while (SDL_PollEvent(&stale)) {
        }
        stateCalls = 0;
        stateScript = [](int) { return kActive; };
        appStateSource = scriptedState;
        // No receiver unless a test starts one: polling nothing is silent.
        serverSocket = -1;
        bannerFrames = 0;
        bannerIndex = 0;
        std::memset(lineBuffer, 0, sizeof lineBuffer);
        lineLength = 0;
        ClearQueued();
        SDL_PauseAudio(0);
        if (statusSurface != nullptr) {
            SDL_FreeSurface(statusSurface);
            statusSurface = nullptr;
        }
    }
    void TearDown() override {
        appStateSource = SDL_GetAppState;
        stateScript = nullptr;
        setClock(nullptr, nullptr);
        if (serverSocket > 0) {
            ServerStop();
        }
        serverSocket = 0;
        for (int fd : {peer, listener}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    // A server on 127.0.0.1 (a port of the kernel's choosing) that the
    // receiver connects to and that has sent `bytes`, already waiting on the
    // receiver's socket when this returns.
    void serveAndSend(const std::string& bytes) {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
        ASSERT_EQ(0, listen(listener, 1));
        socklen_t length = sizeof address;
        ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));

        serverHost = "127.0.0.1";
        serverPort = ntohs(address.sin_port);
        CaptureStderr();
        ServerStart();
        GetCapturedStderr();
        ASSERT_GT(serverSocket, 0);

        pollfd incoming = {listener, POLLIN, 0};
        ASSERT_EQ(1, poll(&incoming, 1, 5000)) << "the receiver did not connect";
        peer = accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), send(peer, bytes.data(), bytes.size(), 0));
        pollfd arrived = {serverSocket, POLLIN, 0};
        ASSERT_EQ(1, poll(&arrived, 1, 5000)) << "the bytes did not reach the receiver";
    }

    int listener = -1;
    int peer = -1;
};

TEST_F(MainLoop, DrawsTheFirstFrameAndLogsEntryAndExit) {
    // Passes in the background draw nothing: whatever is drawn is Run's own first frame.
    stateScript = [](int) { return kBackground; };
    MarkScreen();
    pushQuit();
    EXPECT_EQ(kEntry + kQuit + kStopped, runLoop());
    EXPECT_TRUE(ScreenRedrawn());
    EXPECT_EQ(1, stateCalls);
}

// The quit ends the loop only after its pass: the events behind it, the
// receiver and the rest of the pass all still run, active or not.
class QuitPass : public MainLoop, public testing::WithParamInterface<bool> {};

TEST_P(QuitPass, EverythingBehindTheQuitIsStillHandled) {
    const Uint8 state = GetParam() ? kActive : kBackground;
    stateScript = [state](int) { return state; };
    serveAndSend("hi");
    pushQuit();
    pushKey(SDL_KEYDOWN, 'a', 'a');
    pushQuit();
    pushKey(SDL_KEYDOWN, SDLK_RETURN, '\r');

    // The pass that finds the connection up says so and takes what came.
    EXPECT_EQ(kEntry + kQuit + "key 97\n" + kQuit + QueueLog(2) +
                  "Connected to 127.0.0.1:" + std::to_string(serverPort) + "\n" +
                  "ServerUpdate(): Received 2 bytes: [hi]\n" + QueueLog(2) + kStopped,
              runLoop());
    EXPECT_EQ(1, stateCalls) << "one pass";
    EXPECT_EQ(state == kActive ? 1 : 0, bannerFrames) << "Enter reset the count; an active pass adds one";
    EXPECT_TRUE(StatusShows("OK!", kGreen));
    EXPECT_TRUE(QueuedTransmissionOf("hi")) << "the chunk received replaces the typed line";
}

INSTANTIATE_TEST_SUITE_P(State, QuitPass, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "Active" : "Background");
});

// The editor gets both the symbol and the character: Shift+h and Shift+2 as a
// US layout gives them type "H" and send the test sentence.
TEST_F(MainLoop, KeysReachTheEditorWithWhatTheyTyped) {
    pushKey(SDL_KEYDOWN, SDLK_LSHIFT, 0);
    pushKey(SDL_KEYDOWN, 'h', 'H');
    pushKey(SDL_KEYDOWN, '2', '@');
    pushKey(SDL_KEYDOWN, SDLK_RETURN, '\r');
    pushQuit();
    EXPECT_EQ(kEntry + "key 72\n" + QueueLog(43) + QueueLog(2) + kQuit + kStopped, runLoop());
    EXPECT_TRUE(QueuedTransmissionOf("H\n"));
}

TEST_F(MainLoop, OtherEventsChangeNothingAndDrawNothing) {
    bannerFrames = 50;
    InstallStandInStatus();
    stateScript = [](int call) {
        if (call == 1) {
            MarkScreen();
            pushKey(SDL_KEYUP, 'a', 'a');
            pushKey(SDL_KEYUP, SDLK_RETURN, '\r');
            for (const auto type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_JOYAXISMOTION,
                                    SDL_VIDEOEXPOSE, SDL_USEREVENT}) {
                SDL_Event event = {};
                event.type = type;
                push(event);
            }
            pushQuit();
        }
        return kBackground;
    };
    EXPECT_EQ(kEntry + kQuit + kStopped, runLoop());
    EXPECT_EQ(2, stateCalls);
    EXPECT_FALSE(ScreenRedrawn());
    EXPECT_TRUE(StatusIsStandIn());
    EXPECT_EQ(50, bannerFrames);
    EXPECT_EQ(0, lineLength);
    EXPECT_EQ(0, Queued());
}

// The queue mode in the background: the transmission playing when the
// window goes plays to its end on a device that is not paused, and the
// pause comes in the pass after it has played out, every sample taken. The
// loop runs on the real clock here, as the device plays in real time: each
// pass in the background waits its 100 ms.
TEST_F(MainLoop, InTheQueueModeTheBackgroundPausesOnceTheTransmissionHasPlayed) {
    queueMode = true;
    const std::string text = "twelve bytes";
    tavroline_queueData(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
    ASSERT_TRUE(tavroline_isPlaying());
    const int32_t samples = queuedSamples;
    // What each question after the window went saw: playing, paused, and
    // the samples the device had taken.
    struct Seen {
        bool playing;
        bool paused;
        int32_t taken;
    };
    std::vector<Seen> seen;
    bool quitPushed = false;
    int sinceTheEnd = 0;
    stateScript = [&](int call) {
        if (call == 1) {
            pushActive(0, SDL_APPACTIVE);
            return kActive;
        }
        seen.push_back({tavroline_isPlaying(), SDL_GetAudioStatus() == SDL_AUDIO_PAUSED, tavroline_takenSamples()});
        // Ended once paused, or a few passes after the end without a pause.
        sinceTheEnd += seen.back().playing ? 0 : 1;
        if ((seen.back().paused || sinceTheEnd > 3) && !quitPushed) {
            pushQuit();
            quitPushed = true;
        }
        return kBackground;
    };
    runLoop();
    queueMode = false;
    ASSERT_GE(seen.size(), 2u);
    EXPECT_TRUE(seen.front().playing) << "the transmission had ended before the window went: nothing was tested";
    for (size_t k = 0; k < seen.size(); ++k) {
        if (seen[k].playing) {
            EXPECT_FALSE(seen[k].paused) << "question " << k << ": paused while the transmission played";
        } else {
            EXPECT_EQ(samples, seen[k].taken) << "question " << k << ": played out before every sample was taken";
            ASSERT_LT(k + 1, seen.size()) << "the loop ended without pausing";
            EXPECT_TRUE(seen[k + 1].paused)
                << "question " << k + 1 << ": not paused a pass after the transmission ended";
            break;
        }
    }
    EXPECT_TRUE(seen.back().paused) << "never paused in the background";
}

// An idle frame already on the screen is not drawn again, until the window
// system asks for the picture (SDL_VIDEOEXPOSE): then the pass that handles
// the request draws it. In the background nothing is drawn, and the request
// waits for the first active pass.
TEST_F(MainLoop, AnExposeRedrawsTheFrameInItsPassAndOnlyThen) {
    struct Pass {
        Uint8 state;
        bool exposeBefore;  // an expose is handled in this pass's drain
        bool draws;
    };
    const std::vector<Pass> passes = {
        {kActive, false, false},    {kActive, false, false},     {kActive, true, true},  {kActive, false, false},
        {kBackground, true, false}, {kBackground, false, false}, {kActive, false, true}, {kActive, false, false},
    };
    std::vector<std::string> problems;
    stateScript = [&](int call) {
        const size_t pass = static_cast<size_t>(call) - 1;
        // What the previous pass drew shows now: ScreenRedrawn tells about it.
        if (pass > 0 && pass <= passes.size() && ScreenRedrawn() != passes[pass - 1].draws) {
            problems.push_back("pass " + std::to_string(pass) + (passes[pass - 1].draws ? " did not draw" : " drew"));
        }
        MarkScreen();
        if (pass + 1 < passes.size() && passes[pass + 1].exposeBefore) {
            SDL_Event event = {};
            event.type = SDL_VIDEOEXPOSE;
            push(event);
        }
        if (pass + 1 == passes.size()) {
            pushQuit();
        }
        return pass < passes.size() ? passes[pass].state : kActive;
    };
    EXPECT_EQ(kEntry + kQuit + kStopped, runLoop());
    EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
    EXPECT_EQ(static_cast<int>(passes.size()) + 1, stateCalls);
}

// An active-event takes its branch from the application state alone, whatever
// its own gain and state fields say.
struct ActivationCase {
    const char* name;
    Uint8 appState;
    Uint8 gain;
    Uint8 eventState;
    bool resumes;
};

void PrintTo(const ActivationCase& c, std::ostream* os) { *os << c.name; }

class Activation : public MainLoop, public testing::WithParamInterface<ActivationCase> {};

TEST_P(Activation, PausesOrResumesByTheState) {
    const ActivationCase& c = GetParam();
    bannerFrames = 100;
    bannerIndex = 2;
    // Start in the other audio state so the change shows.
    SDL_PauseAudio(c.resumes ? 1 : 0);
    stateScript = [c](int call) {
        if (call == 1) {
            MarkScreen();
            pushActive(c.gain, c.eventState);
            pushQuit();
        }
        return c.appState;
    };

    EXPECT_EQ(kEntry + "SDL_ACTIVEEVENT\n" + kQuit + kStopped, runLoop());
    EXPECT_EQ(3, stateCalls) << "two passes and the activation";
    if (c.resumes) {
        EXPECT_EQ(SDL_AUDIO_PLAYING, SDL_GetAudioStatus());
        EXPECT_TRUE(StatusShows("Welcome back!", kWhite));
        EXPECT_EQ(102, bannerFrames) << "two active passes counted, none reset";
    } else {
        EXPECT_EQ(SDL_AUDIO_PAUSED, SDL_GetAudioStatus());
        EXPECT_TRUE(StatusShows("PAUSE - PAUSE - PAUSE - PAUSE", kBlack));
        EXPECT_EQ(100, bannerFrames);
    }
    EXPECT_EQ(2, bannerIndex);
    // In the background only the activation itself can have drawn.
    EXPECT_TRUE(ScreenRedrawn());
    EXPECT_EQ(8, statusRect.x);
    EXPECT_EQ(8, statusRect.y);
    ASSERT_NE(nullptr, statusSurface);
    EXPECT_EQ(statusSurface->w, statusRect.w);
    EXPECT_EQ(statusSurface->h, statusRect.h);
    SDL_PauseAudio(0);
}

INSTANTIATE_TEST_SUITE_P(
    Events, Activation,
    testing::Values(ActivationCase{"GainedWhileActive", kActive, 1, SDL_APPACTIVE, true},
                    ActivationCase{"FocusLostWhileVisible", kActive, 0, SDL_APPINPUTFOCUS, true},
                    ActivationCase{"VisibleWithoutFocus", SDL_APPACTIVE, 0, SDL_APPMOUSEFOCUS, true},
                    ActivationCase{"LostIntoBackground", kBackground, 0, SDL_APPACTIVE, false},
                    ActivationCase{"GainReportedWhileInBackground", kBackground, 1, SDL_APPACTIVE, false},
                    ActivationCase{"FocusedButNotVisible", SDL_APPINPUTFOCUS | SDL_APPMOUSEFOCUS, 1, SDL_APPINPUTFOCUS,
                                   false}),
    [](const testing::TestParamInfo<ActivationCase>& info) { return std::string(info.param.name); });

// One long run (25 s of the loop's waits, on the driven clock) through five
// banner rotations, checked at every pass against a model of the count: a key that
// edits restarts it, ten passes in the background neither count nor draw,
// and the lines follow 1, 2, 3, 4, 0 in black. Only a pass whose frame
// differs from the one on the screen draws: Run's first frame, the key's
// line and each new banner line; every other idle frame is already there.
TEST_F(MainLoop, BannerRotatesEvery301ActivePasses) {
    constexpr int kKeyPushedAt = 5;  // the key is handled in pass 6
    constexpr int kBackgroundFrom = 100, kBackgroundTo = 109;
    constexpr int kRotations = 5;

    int frames = 0;  // the model: bannerFrames and bannerIndex as they should stand
    int index = 0;
    bool lastPassDrew = true;  // Run's own first frame
    int shownIndex = 0;        // bannerIndex as the previous pass left it
    std::vector<int> rotatedIn;
    std::vector<std::string> problems;
    auto problem = [&](int call, const std::string& what) {
        if (problems.size() < 10) {
            problems.push_back("pass " + std::to_string(call) + ": " + what);
        }
    };

    stateScript = [&](int call) {
        bool drew = lastPassDrew;
        if (call == kKeyPushedAt + 1) {
            frames = 0;
            drew = true;
        }
        if (bannerFrames != frames || bannerIndex != index) {
            problem(call, "bannerFrames " + std::to_string(bannerFrames) + " and bannerIndex " +
                              std::to_string(bannerIndex) + ", expected " + std::to_string(frames) + " and " +
                              std::to_string(index));
            frames = bannerFrames;
            index = bannerIndex;
        }
        if (ScreenRedrawn() != drew) {
            problem(call, drew ? "not drawn" : "drawn again with nothing new to show");
        }
        // Whenever the line changes, at the model's time or not, it shows in black.
        if (bannerIndex != shownIndex) {
            shownIndex = bannerIndex;
            const testing::AssertionResult shown = StatusShows(bannerLines[shownIndex], kBlack);
            if (!shown) {
                problem(call, "banner line " + std::to_string(shownIndex) + ": " + shown.message());
            }
        }
        if (call == kKeyPushedAt) {
            pushKey(SDL_KEYDOWN, 'a', 'a');
        }
        MarkScreen();

        const bool active = call < kBackgroundFrom || call > kBackgroundTo;
        lastPassDrew = false;
        if (active && ++frames > kBannerPasses) {
            frames = 0;
            index = (index + 1) % kBannerLines;
            rotatedIn.push_back(call);
            lastPassDrew = true;  // the new line, in this pass's DrawScreen
            if (static_cast<int>(rotatedIn.size()) == kRotations) {
                pushQuit();
            }
        }
        return active ? kActive : kBackground;
    };

    drivenNowMs = 0;
    setClock(drivenNow, drivenWait);
    MarkScreen();
    const std::string log = runLoop();
    setClock(nullptr, nullptr);
    EXPECT_EQ(kEntry + "key 97\n" + kQuit + kStopped, log);
    // Each active pass waits 16 ms, each of the ten in the background 100 ms.
    EXPECT_EQ((1521 - 10) * 16 + 10 * 100, drivenNowMs) << "ms the passes waited";
    EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
    // 301 active passes from the key's pass on, the ten in the background not counted.
    EXPECT_EQ((std::vector<int>{316, 617, 918, 1219, 1520}), rotatedIn);
    EXPECT_EQ(1521, stateCalls);
    EXPECT_EQ(0, index) << "five rotations come back to the title";
    EXPECT_EQ(1, bannerFrames);
    EXPECT_TRUE(StatusShows(bannerLines[0], kBlack));
}

}  // namespace
