// Audio output: the device plays the sample buffer and feeds the scope ring.

#include "modulator.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "clock.h"
#include "console.h"

namespace {

// How much sound a PulseAudio server holds ahead of playback, in ms: enough
// for a busy machine, a small part of even a 1-byte transmission's 69 ms.
constexpr const char* kPulseLatencyMs = "50";

// Classic SDL's pulse backend writes whole blocks of half the samples asked
// for, and only once that much is writable. The server asks for more in
// units of a quarter of PULSE_LATENCY_MSEC and starts playing only once all
// but one such unit is queued; below four of the backend's blocks (34.8 ms)
// the stream can take one block but not a second, never starts, and the
// backend waits in pa_mainloop_iterate for ever, closing the device too.
constexpr unsigned long kPulseBackendMinimumMs =
    (4UL * (kBlockSamples / 2) * 1000UL + kSampleRateHz - 1) / kSampleRateHz;

// The backend keeps the stream as full as PULSE_LATENCY_MSEC lets it, and
// its SDL_CloseAudio drains it: the close takes about that long (4 s and more
// ran past the 3 s bound on stopping). A third of the bound leaves room for a
// busy machine.
constexpr unsigned long kPulseBackendMaximumMs = 1000;

// Brings a PULSE_LATENCY_MSEC that classic SDL's pulse backend cannot serve
// to the least or the most it can, in one line. libpulse reads the value as strtoul
// with base 0 does and ignores one that does not parse or is 0; so does this.
void servePulseLatency() {
    char driver[32] = "";
    if (SDL_AudioDriverName(driver, sizeof driver) == nullptr || std::strcmp(driver, "pulse") != 0) {
        return;
    }
    const char* value = std::getenv("PULSE_LATENCY_MSEC");
    if (value == nullptr) {
        return;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long ms = std::strtoul(value, &end, 0);
    if (end == value || *end != '\0' || errno != 0 || ms == 0) {
        return;
    }
    char shown[kShownValueSize];
    char served[16];
    ShowValue(value, shown, sizeof shown);
    if (ms < kPulseBackendMinimumMs) {
        std::snprintf(served, sizeof served, "%lu", kPulseBackendMinimumMs);
        ConsoleLog("PULSE_LATENCY_MSEC=%s is too short for SDL's pulse output, which would play nothing and hang; "
                   "using %s\n",
                   shown, served);
    } else if (ms > kPulseBackendMaximumMs) {
        std::snprintf(served, sizeof served, "%lu", kPulseBackendMaximumMs);
        ConsoleLog("PULSE_LATENCY_MSEC=%s is too long for SDL's pulse output, whose close waits for all of it; "
                   "using %s\n",
                   shown, served);
    } else {
        return;
    }
    setenv("PULSE_LATENCY_MSEC", served, 1);
}

// Whether `driver` is `name`, as SDL compares driver names (SDL_AUDIODRIVER
// may spell one in capitals).
bool isDriver(const char* driver, const char* name) { return strcasecmp(driver, name) == 0; }

// `name`'s value when it is set and not empty, else nullptr.
const char* setValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The card a user asks for is named in the sound server's or SDL's own
// variable, which the driver reads when it opens: the PulseAudio drivers
// (PipeWire's PulseAudio service too) the sink in PULSE_SINK, the ALSA
// driver the device in AUDIODEV, and with none there ALSA's default, which
// on a desktop is the pulse plugin and reads PULSE_SINK in turn; the OSS
// driver (classic SDL's dsp) the device file in AUDIODEV, the disk device
// the file in SDL_DISKAUDIOFILE. `driver` is the driver SDL had chosen
// before the open, or else the one SDL_AUDIODRIVER asked for ("" where
// neither was known: a pulse driver that found no sink did not start).
// Returns the variable the open read, with what to check and the tool that
// shows it in *check and *lister, or nullptr where no card was asked for or
// the path reads none (SDL 2's pipewire driver plays a node that is not
// there on the default sink, so its PIPEWIRE_NODE is never why).
const char* askedCard(const char* driver, const char** check, const char** lister) {
    const bool alsa = isDriver(driver, "alsa");
    if (alsa && setValue("AUDIODEV") != nullptr) {
        *check = "ALSA has a device of that name";
        *lister = "aplay -L";
        return "AUDIODEV";
    }
    if (isDriver(driver, "dsp") && setValue("AUDIODEV") != nullptr) {
        *check = "an OSS device of that path is there and may be opened";
        *lister = "ls -l /dev/dsp*";
        return "AUDIODEV";
    }
    if (isDriver(driver, "disk") && setValue("SDL_DISKAUDIOFILE") != nullptr) {
        *check = "the file can be created and written";
        *lister = "ls -ld on its folder";
        return "SDL_DISKAUDIOFILE";
    }
    const bool pulse = isDriver(driver, "pulse") || isDriver(driver, "pulseaudio") || driver[0] == '\0';
    if ((pulse || alsa) && setValue("PULSE_SINK") != nullptr) {
        *check = "the sound server runs and has a sink of that name";
        *lister = "pactl list short sinks";
        return "PULSE_SINK";
    }
    return nullptr;
}

// After a failed open: one line naming the card asked for, its value as it
// came and where to look for the cards there are. Nothing where none was
// asked for: SDL's own line has said all there is.
void nameAskedCard(const char* driver) {
    const char* check = nullptr;
    const char* lister = nullptr;
    const char* variable = askedCard(driver, &check, &lister);
    if (variable == nullptr) {
        return;
    }
    char shown[kShownValueSize];
    ConsoleLog("tavroline: the sound card asked for could not be opened: %s=\"%s\"; check that %s (%s)\n", variable,
               ShowValue(std::getenv(variable), shown, sizeof shown), check, lister);
}

// The variables that name a device, which SDL, ALSA, libpulse or PipeWire
// read and print as they are.
constexpr const char* kDeviceVariables[] = {"AUDIODEV", "PULSE_SINK", "PIPEWIRE_NODE"};

// Blocks the device is to have taken before AudioStart returns, and the most
// it waits for them, in ms. A new stream's first cycles can go unheard on a
// PipeWire server (docs/sound.md): SDL 2's pipewire driver drops one cycle,
// now and then three (11 to 32 ms), and pipewire-pulse, on a busy machine,
// one of the 50 ms that SDL's pulseaudio driver writes at once when the
// stream opens. The command-line mode queues at once, so its lead-in would
// start in them. Five blocks (87 ms) are that first write and two blocks
// more, taken only once the stream plays.
constexpr int kStartBlocks = 5;
constexpr int kStartWaitMs = 300;

// Blocks AudioCallback has filled since the device opened, up to
// kStartBlocks; under the audio lock.
int32_t blocksFilled = 0;

}  // namespace

bool CheckDeviceNames() {
    for (const char* variable : kDeviceVariables) {
        const char* value = std::getenv(variable);
        if (value == nullptr) {
            continue;
        }
        // Empty is unset: SDL's ALSA driver would open a device named "".
        if (value[0] == '\0') {
            unsetenv(variable);
            continue;
        }
        const char* problem = std::strlen(value) > kMaxDeviceNameBytes ? "it is longer than 255 bytes" : nullptr;
        for (const char* c = value; *c != '\0'; ++c) {
            const unsigned char byte = static_cast<unsigned char>(*c);
            if (byte < 0x20 || byte == 0x7f) {
                problem = "it holds a control character";
                break;
            }
        }
        if (problem != nullptr) {
            char shown[kShownValueSize];
            ConsoleLog("tavroline: %s=\"%s\" is not a device name: %s\n", variable,
                       ShowValue(value, shown, sizeof shown), problem);
            return false;
        }
    }
    return true;
}

int8_t scopeRing[kScopeEntries];
int32_t scopeWritePos = 0;
int32_t scopeStartPos = 0;

bool AudioStart() {
    ConsoleLog("AudioSpec...\n");
    SDL_AudioSpec desired = {};
    desired.freq = kSampleRateHz;
    desired.format = AUDIO_S16LSB;
    desired.channels = 1;
    desired.samples = kBlockSamples;
    desired.callback = AudioCallback;
    desired.userdata = nullptr;
    ConsoleLog("AudioSpecs (desired): %i Hz, %i BitMode, %i Channels, %i Samples\n", desired.freq,
               static_cast<int>(desired.format), static_cast<int>(desired.channels), static_cast<int>(desired.samples));

    ConsoleLog("OpenAudio...\n");
    // Through a PulseAudio server (PipeWire's too) SDL asks for a buffer of
    // one block or less: 9 ms on sdl12-compat, 18 ms on classic SDL. A busy
    // machine then lets it run dry in mid-transmission, and a dropout of a
    // few ms loses a byte. libpulse reads this variable when the stream is
    // made, so it holds for every PulseAudio client of the process; a
    // user's own value wins.
    setenv("PULSE_LATENCY_MSEC", kPulseLatencyMs, 0);
    servePulseLatency();
    SDL_AudioSpec obtained = {};
    // A failed open shuts SDL's audio down, and its driver's name with it.
    // Classic SDL's pulse driver that finds no sink of PULSE_SINK's name
    // does not even start, so with none the driver asked for stands in.
    char openingDriver[32] = "";
    if (SDL_AudioDriverName(openingDriver, sizeof openingDriver) == nullptr) {
        const char* asked = std::getenv("SDL_AUDIODRIVER");
        std::snprintf(openingDriver, sizeof openingDriver, "%s", asked == nullptr ? "" : asked);
    }
    // An error left by an earlier call (a font that did not load) would
    // otherwise stand in for a device that failed without saying why.
    SDL_ClearError();
    if (SDL_OpenAudio(&desired, &obtained) != 0) {
        // Where SDL_Init could start no driver it said so then, and the
        // open fails without a word of its own.
        char driver[32];
        ConsoleLog("SDL_OpenAudio failed: %s\n",
                   reasonOr(SDL_GetError(), SDL_AudioDriverName(driver, sizeof driver) == nullptr
                                                ? "No available audio device"
                                                : "the audio driver gave no reason"));
        nameAskedCard(openingDriver);
        return false;
    }
    ConsoleLog("AudioSpecs (obtained): %i Hz, %i BitMode, %i Channels, %i Samples\n", obtained.freq,
               static_cast<int>(obtained.format), static_cast<int>(obtained.channels),
               static_cast<int>(obtained.samples));

    ConsoleLog("Play...\n");
    SDL_LockAudio();
    blocksFilled = 0;
    SDL_UnlockAudio();
    SDL_PauseAudio(0);
    // Counted in running time: a busy machine sleeps longer than the 1 ms
    // asked, and a look that comes late counts whole.
    pollFor(kStartWaitMs, 1, [](int64_t) {
        SDL_LockAudio();
        const bool started = blocksFilled >= kStartBlocks;
        SDL_UnlockAudio();
        return started;
    });
    return true;
}

void tavroline_fillAudio(int16_t* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        out[i] = playPosition < queuedSamples ? sampleBuffer[playPosition++] : 0;
    }
}

void AudioCallback(void* /*userData*/, uint8_t* stream, int32_t lengthBytes) {
    // Both SDL 1.2s call this with the audio lock already held, and it is a
    // lock its holder may take again: on SDL's thread this costs nothing.
    // Taken here all the same so that the counters and the ring are never
    // touched unlocked by a caller on another thread (the tests feed blocks
    // from the main thread, with no device), whatever SDL does.
    SDL_LockAudio();
    int16_t* samples = reinterpret_cast<int16_t*>(stream);
    const int32_t count = lengthBytes >> 1;
    tavroline_fillAudio(samples, count);
    scopeStartPos = scopeWritePos;
    for (int32_t i = 0; i < count; ++i) {
        scopeRing[scopeWritePos] = static_cast<int8_t>(samples[i] >> 8);
        scopeWritePos = (scopeWritePos + 1) % kScopeEntries;
    }
    if (blocksFilled < kStartBlocks) {
        ++blocksFilled;
    }
    SDL_UnlockAudio();
}

bool tavroline_isPlaying() {
    SDL_LockAudio();
    const bool playing = playPosition < queuedSamples;
    SDL_UnlockAudio();
    return playing;
}

int32_t tavroline_takenSamples() {
    SDL_LockAudio();
    const int32_t taken = playPosition;
    SDL_UnlockAudio();
    return taken;
}

void AudioStop() { SDL_CloseAudio(); }
