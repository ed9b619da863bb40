// The audio modulator: one sample buffer, the FSK encoder that fills it and
// the audio device that plays it and feeds the scope ring.
//
// Threads: everything here runs on the main thread except AudioCallback and
// tavroline_fillAudio, which run on SDL's audio thread. The playback counters
// and the scope ring are shared between the two and touched under SDL's
// audio lock, but for one read: the main thread reads queuedSamples without
// it (the command-line mode's wait), which is safe as the main thread is its
// only writer (tavroline_queueData) and the audio thread only reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fsk_format.h"

// Playback state. queuedSamples is the length of the current transmission
// (samples, from the buffer's start), playPosition how many of them went to
// the device; 0 <= playPosition <= queuedSamples <= kBufferSamples.
extern int16_t* sampleBuffer;
extern int32_t queuedSamples;
extern int32_t playPosition;

// The playing time of `samples` samples at kSampleRateHz in whole ms,
// truncated (1000 ms to a second): the one place it is worked out.
constexpr int64_t playingMs(int64_t samples) { return samples * 1000 / kSampleRateHz; }

// Scope ring: the high byte of each recent output sample. scopeWritePos is the
// next entry to write, scopeStartPos where the latest block began (0..319).
constexpr int kScopeEntries = 320;
extern int8_t scopeRing[kScopeEntries];
extern int32_t scopeWritePos;
extern int32_t scopeStartPos;

// Allocates the sample buffer (kBufferSamples samples) and computes the tone
// runs every transmission is assembled from. Ends the process with status 1
// if the buffer cannot be had.
void tavroline_init();

// Writes `count` samples of a sine of `frequencyHz` starting at phase 0 and
// returns out + count (nothing written for count <= 0). The one place a tone
// is computed; its exact arithmetic is part of the signal format.
int16_t* tavroline_queueTone(int16_t* out, int32_t frequencyHz, int32_t count);

// Encodes `count` bytes as one transmission (lead-in, one 8N1 frame per byte,
// tail) and restarts playback at its first sample, replacing whatever played.
// At most kMaxBytes are sent; a negative count sends none. `data` is not kept.
void tavroline_queueData(const uint8_t* data, int32_t count);

// The queue mode (TAVROLINE_QUEUE=1): false, the default, and each
// transmission replaces the one playing; true, and what the receiver and
// the line editor hand over waits in the queue below and plays in turn.
// Set before the main loop.
extern bool queueMode;

// The queue mode's backlog: bytes waiting for the next transmission, in the
// order they came, in a fixed buffer of kBacklogBytes. Its names say
// "backlog", not "queue": tavroline_queueData, whose name is fixed, plays
// at once, replacing. The receiver may fill it to kMaxBytes, one whole
// transmission; the rest is room that a typed line always finds beside a
// full one, so a flood from the server cannot keep a line from the keyboard
// out.
constexpr int32_t kBacklogBytes = 1024;
// A typed line is at most 256 characters and its line end.
static_assert(kBacklogBytes >= kMaxBytes + 257, "a full transmission and a typed line");

// How many bytes the receiver may take from its socket now:
// kMaxBytes less those waiting, never below 0.
int32_t tavroline_backlogRoom();

// Appends all `count` bytes of `data` to the backlog and returns true, or
// returns false and changes nothing when they do not fit in kBacklogBytes.
// `data` is not kept.
bool tavroline_addToBacklog(const uint8_t* data, int32_t count);

// Sends `count` bytes as the mode asks: now, replacing what plays
// (tavroline_queueData), or in the queue mode after everything waiting
// (tavroline_addToBacklog); false only when the backlog has no room for
// them all.
bool tavroline_sendData(const uint8_t* data, int32_t count);

// A test's hook, never used by the program: bytes waiting in the backlog
// (0 to kBacklogBytes).
int32_t tavroline_backlogBytes();

// Silence between two transmissions of the queue, in milliseconds: a receiver
// reads a break of a bit cell or two inside the carrier as a start bit and
// a stray byte, and sees a clean end and a fresh lead-in after this long.
constexpr int64_t kBacklogGapMs = 20;

// Once the transmission playing has gone to the device whole, and a call
// first found it so at least kBacklogGapMs before `atMs` (ms on the clock of
// nowMs), encodes up to kMaxBytes of the waiting bytes as the next one
// (tavroline_queueData) and drops them from the backlog; does nothing
// otherwise. Never waits.
void tavroline_playBacklog(int64_t atMs);

// Releases the sample buffer. Only after AudioStop.
void tavroline_stop();

// The longest device name taken, in bytes: ALSA's, PulseAudio's and
// PipeWire's names are far shorter, and a longer value is a mistake that
// the sound libraries would print whole.
constexpr size_t kMaxDeviceNameBytes = 255;

// Checks the variables that name a device (AUDIODEV, PULSE_SINK,
// PIPEWIRE_NODE) before SDL or a sound library reads them, since those
// print a name they cannot open as it is: a value with a control character
// (a byte below 0x20, or 0x7f) or longer than kMaxDeviceNameBytes gets one
// console line naming the variable, its value escaped (ShowValue), and why,
// and the result is false. An empty one is unset here, as if never set.
// Before SDL_Init.
bool CheckDeviceNames();

// Opens the device (29400 Hz, signed 16-bit LE, mono, 512-sample blocks) and
// starts it. A failure is logged and the program carries on without sound;
// where the user had asked for a card one more line names the variable the
// path used (PULSE_SINK through PulseAudio or ALSA's default, AUDIODEV on
// ALSA or OSS, SDL_DISKAUDIOFILE on the disk device), its value (escaped),
// what to check and how to list the cards.
// Through a PulseAudio server the stream buffers 50 ms (PULSE_LATENCY_MSEC,
// unless the user set it); on classic SDL's pulse backend a value below the
// 35 ms that backend can serve is raised to it, in one console line. Then
// it waits, before it returns, until the device has taken its first five
// blocks (87 ms of silence), or for at most 300 ms of running time, so that
// what is queued next is heard whole: true, or false at once when the device
// could not be opened.
bool AudioStart();

// SDL's fill function: copies the next `lengthBytes / 2` samples (or silence)
// into `stream` and records them in the scope ring. Copies only.
void AudioCallback(void* userData, uint8_t* stream, int32_t lengthBytes);

// Copies `count` queued samples into `out`, advancing playPosition, and
// fills with 0 once the transmission has run out. The caller holds SDL's
// audio lock (AudioCallback does): playPosition and queuedSamples are the
// main thread's too. Copies only.
void tavroline_fillAudio(int16_t* out, int32_t count);

// True while a transmission is still being handed to the device.
bool tavroline_isPlaying();

// How many samples of the current transmission the device has taken so far
// (playPosition, read under the audio lock).
int32_t tavroline_takenSamples();

// Closes the device; no AudioCallback runs after it returns.
void AudioStop();
