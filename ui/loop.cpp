// The main loop: events first, then the receiver, then a frame, paced so an
// active window redraws at about 60 frames a second and one in the
// background costs next to nothing.

#include "banner.h"
#include "clock.h"
#include "console.h"
#include "modulator.h"
#include "net.h"
#include "ui.h"

int32_t bannerFrames = 0;
int32_t bannerIndex = 0;
Uint8 (*appStateSource)() = SDL_GetAppState;

namespace {

// The pause of each pass of the main loop: an active window's (a frame about
// every 16 ms) and one in the background's, which draws nothing.
constexpr int64_t kActivePassMs = 16;
constexpr int64_t kBackgroundPassMs = 100;

bool isActive() { return (appStateSource() & SDL_APPACTIVE) != 0; }

void activationChanged() {
    ConsoleLog("SDL_ACTIVEEVENT\n");
    if (isActive()) {
        SDL_PauseAudio(0);
        SetStatusText(&statusSurface, "Welcome back!", kTextWhite);
    } else {
        // The queue mode promises every byte: a transmission cut in two is
        // lost to a receiver, so its pause waits for the one playing to end
        // (idleStep).
        if (!queueMode) {
            SDL_PauseAudio(1);
        }
        SetStatusText(&statusSurface, "PAUSE - PAUSE - PAUSE - PAUSE", kTextBlack);
    }
    // Unmapped and mapped again, the window may have lost its picture.
    InvalidateScreen();
    DrawScreen();
}

// Everything of a pass after its events: the receiver, the queue, and then
// the banner, the wait and the frame of an active window, or the longer
// wait of one in the background.
void finishPass() {
    ServerUpdate();
    if (!isActive()) {
        // In the background the queue starts nothing new, and its pause
        // comes a pass after the transmission playing has gone to the device
        // whole, so that what SDL still holds of it (sdl12-compat's stream
        // and resampler) plays out first.
        const bool playedOut = queueMode && !tavroline_isPlaying();
        waitMs(kBackgroundPassMs);
        if (playedOut) {
            SDL_PauseAudio(1);
        }
        return;
    }
    // What the queue mode holds starts once the last has played.
    tavroline_playBacklog(nowMs());
    if (++bannerFrames > kBannerPasses) {
        bannerFrames = 0;
        bannerIndex = (bannerIndex + 1) % kBannerLines;
        SetStatusText(&statusSurface, bannerLines[bannerIndex], kTextBlack);
    }
    waitMs(kActivePassMs);
    DrawScreen();
}

}  // namespace

void Run(SDL_Surface* /*target*/) {
    ConsoleLog("Run()...\n");
    bool running = true;
    ConsoleLog("Run(): Entering Loop...\n");
    InvalidateScreen();
    DrawScreen();
    SDL_Event event;
    while (running) {
        // Everything already queued is handled, also what stands behind a quit.
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
                case SDL_ACTIVEEVENT:
                    activationChanged();
                    break;
                case SDL_KEYDOWN:
                    HandleKey(event.key.keysym.sym, event.key.keysym.unicode);
                    break;
                case SDL_VIDEOEXPOSE:
                    // The window system asks for the picture again: this pass presents it.
                    InvalidateScreen();
                    break;
                case SDL_QUIT:
                    ConsoleLog("SDL_QUIT received, exiting loop...\n");
                    running = false;
                    break;
                default:
                    break;
            }
        }
        finishPass();
    }
    ConsoleLog("Run(): Stopped...\n");
}
