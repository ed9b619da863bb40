// The command-line mode's transmission: the text queued once, then a wait
// that ends when the device has played it, a stop signal is taken or the
// device is given up on, so the process neither outlives the sound nor cuts
// it short.

#include <SDL.h>

#include <csignal>
#include <cstdint>
#include <cstring>

#include "app.h"
#include "clock.h"
#include "console.h"
#include "modulator.h"

namespace {

// How long the device may still hold the last block it took before it is
// closed: the margin that the clock's wait gives beyond the playing time.
constexpr int64_t kDeviceMarginMs = 100;
// How often the command-line mode looks at the device's progress.
constexpr uint32_t kDevicePollMs = 5;
// What a device that takes the samples at half the rate is given beyond the
// clock's wait and the playing time, in ms, before it is given up on.
constexpr uint32_t kStuckSlackMs = 1000;

// Whether the open device plays in real time, so that a stop of the
// process leaves a hole of silence in the signal: all but SDL's disk
// device, which writes a file and waits for the program.
bool deviceKeepsTime() {
    char driver[32];
    return SDL_AudioDriverName(driver, sizeof driver) == nullptr || std::strcmp(driver, "disk") != 0;
}

}  // namespace

uint32_t commandLineWaitMs(int32_t samples) { return static_cast<uint32_t>(playingMs(samples)) + kDeviceMarginMs; }

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    const int numbers[] = {SIGINT, SIGTERM};
    for (const int number : numbers) {
        // A disposition that cannot be read is taken as not ignored: the
        // signal then still stops the program.
        struct sigaction current;
        if (sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_IGN) {
            sigaddset(&set, number);
        }
    }
    return set;
}

int waitForDevice(uint32_t clockMs, uint32_t boundMs, bool realTime, bool* stuck, int64_t* cutMs) {
    int64_t stopped = stoppedMsSoFar();
    // A stop seen since the last look, while the device still had samples
    // of the transmission to take, or its last ones to play (`playing`).
    const auto noteStop = [&](bool playing) {
        const int64_t stop = stoppedMsSoFar() - stopped;
        stopped += stop;
        if (realTime && stop > kDeviceHeldMs && playing) {
            *cutMs += stop;
        }
    };
    int caught = 0;
    // Running time until the device had taken the last sample: 0 with no
    // device open, where the clock alone counts.
    int64_t takenAt = 0;
    if (SDL_GetAudioStatus() != SDL_AUDIO_STOPPED) {
        const bool taken = pollFor(boundMs, kDevicePollMs, [&](int64_t ranMs) {
            noteStop(true);
            if (!tavroline_isPlaying()) {
                takenAt = ranMs;
                return true;
            }
            if (ranMs >= boundMs) {
                return false;
            }
            caught = stopSignalTaken();
            return caught != 0;
        });
        if (!taken) {
            *stuck = true;
            return 0;
        }
        if (caught != 0) {
            return caught;
        }
    }
    // Then the margin to play the last block, and the clock's wait in all.
    const int64_t end = takenAt + kDeviceMarginMs > clockMs ? takenAt + kDeviceMarginMs : clockMs;
    int64_t lastRanMs = 0;
    pollFor(end - takenAt, kDevicePollMs, [&](int64_t ranMs) {
        noteStop(lastRanMs < kDeviceMarginMs);
        lastRanMs = ranMs;
        if (takenAt + ranMs >= end) {
            return false;
        }
        caught = stopSignalTaken();
        return caught != 0;
    });
    return caught;
}

int sendCommandLine(const char* text, bool audioOpen) {
    startUpDone();
    if (!audioOpen) {
        // Nothing can be sent: saying so at once beats a wait that plays
        // nothing and a status that tells a script all went well.
        ConsoleLog("tavroline: no audio device could be opened; nothing was sent\n");
        return 1;
    }
    const size_t length = std::strlen(text);
    tavroline_queueData(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(length));
    // The times go by what was queued: only what fitted one transmission
    // plays, and waiting for the rest would keep a silent process alive.
    const uint32_t clockMs = commandLineWaitMs(queuedSamples);
    // A device that takes the samples at half the rate still finishes.
    const uint32_t playMs = static_cast<uint32_t>(playingMs(queuedSamples));
    const uint32_t boundMs = clockMs + playMs + kStuckSlackMs;
    bool stuck = false;
    int64_t cutMs = 0;
    const int stoppedBy = waitForDevice(clockMs, boundMs, deviceKeepsTime(), &stuck, &cutMs);
    if (stoppedBy != 0) {
        ConsoleLog("Interrupted by %s: the transmission was cut short\n", stoppedBy == SIGINT ? "SIGINT" : "SIGTERM");
        return kSignalExitBase + stoppedBy;
    }
    if (stuck) {
        ConsoleLog("tavroline: the audio device took %d of %d samples in %u ms; the transmission was cut short\n",
                   static_cast<int>(tavroline_takenSamples()), static_cast<int>(queuedSamples),
                   static_cast<unsigned>(boundMs));
        return 1;
    }
    if (cutMs > 0) {
        // The receiver cannot have read the text whole.
        ConsoleLog("tavroline: the program was stopped for %lld ms while the device played, which played silence "
                   "meanwhile; the signal was cut and the text was not sent whole\n",
                   static_cast<long long>(cutMs));
        return 1;
    }
    return 0;
}
