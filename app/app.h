// The application shell above the modules: the settings that the graphical
// mode reads from the environment and applies to the receiver and the font
// lookup, the status font, the video driver and presentation defaults, the
// command-line mode's transmission and the bound on stopping. Main thread
// only, but for the signal handlers of the bound.
#pragma once

#include <SDL_ttf.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>

// --help or --version as the first argument: prints the usage (naming every
// TAVROLINE_* setting) or "tavroline VERSION" on the standard output, opening
// nothing, and returns true with the exit status in *status (0; 1, after one
// console line, when the standard output did not take it). False, changing
// nothing, for any other command line.
bool AnswerCommandLineQuery(int argc, char** argv, int* status);

// The text the command-line mode sends, or null for the graphical mode: the
// first argument when it is not empty; after a first argument "--" the next
// one, so that "tavroline -- --help" sends "--help" ("--" alone is sent as
// it is). Further arguments are ignored.
const char* CommandLineText(int argc, char** argv);

// The exit status of a process that a signal ended is this plus the signal's
// number, as a shell reports it.
constexpr int kSignalExitBase = 128;

// Where the graphical mode connects, from TAVROLINE_SERVER=HOST[:PORT]: an
// IPv4 address (four decimal parts of 0 to 255, no leading zeros), an IPv6
// address in brackets ([2001:db8::1]) or a host name (letters, digits, '-'
// and '.', at most 253 characters, its last label no number: EndsInNumber)
// and a port of 1 to 65535, defaultPort when left out. Writes the host
// (with its terminating zero; an IPv6 address without its brackets) into
// `host` of `hostSize` bytes and returns true; returns false, changing
// nothing, for a value that does not parse or a host that does not fit.
bool ParseServerSetting(const char* value, int defaultPort, char* host, size_t hostSize, int* port);

// TAVROLINE_RECONNECT=SECONDS: a whole number of 1 to 3600, written without
// sign, spaces or leading zeros, into *seconds; false, changing nothing, for
// anything else.
bool ParseRetrySetting(const char* value, int* seconds);

// TAVROLINE_QUEUE: "1" (true into *queue) plays every byte in turn, "0"
// (false) lets each transmission replace the one playing; false, changing
// nothing, for anything else.
bool ParseQueueSetting(const char* value, bool* queue);

// Reads TAVROLINE_SERVER, TAVROLINE_RECONNECT, TAVROLINE_QUEUE and
// TAVROLINE_FONT and applies them to the receiver, the modulator's queue
// mode and the font lookup; the first that cannot be used
// gets one console line naming it, and the result is false. Call it before
// anything opens.
bool ApplyGraphicalSettings();

// The status font that TAVROLINE_FONT chose (checked to open), or null.
const char* StatusFontSetting();

// Opens the font file `path` at `points` without ever waiting on it: only a
// regular file is read (a FIFO, a device or a folder is refused at once, as
// the open does not block). SDL_ttf gets the open file, never the path, so
// neither the path nor an error text holding it is used as a format string
// (SDL_ttf passes SDL's "Couldn't open PATH" to SDL_SetError as one). Returns
// the font, or null with *problem set to why: the system's word when the
// file cannot be opened, "not a regular file", or SDL_ttf's reason. The text
// stays valid until the next call.
TTF_Font* OpenFontFile(const char* path, int points, const char** problem);

// Opens the status font: the user's choice (TAVROLINE_FONT), else
// kFontFile in the working directory, else kFallbackFontFile. Says in one
// console line which file it used, and why, unless that is kFontFile, which
// opens silently; a choice or a fallback that cannot be read gets its line
// too. Each is opened by OpenFontFile, so no file of the lookup is waited
// on. Returns the font, or null (running without status text, which the
// line says). After startTextLibrary.
TTF_Font* openStatusFont();

// TTF_Init: true once SDL_ttf has started (TTF_Quit takes it down again);
// false after one console line, "Unable to initialize SDL_ttf: " and SDL's
// error text.
bool startTextLibrary();

// The graphical mode on classic SDL: unless SDL_VIDEODRIVER names a driver,
// the window goes to the display the session names (DISPLAY: x11, else
// WAYLAND_DISPLAY: wayland), never to one of SDL's text-terminal drivers
// (aalib, caca, fbcon), which SDL would otherwise try next and which take the
// user's terminal over. False, after one console line, when there is no
// display to go to, or when only WAYLAND_DISPLAY is set on classic SDL 1.2,
// which has no Wayland driver. Before SDL_Init.
bool chooseDisplay();

// The graphical mode, after SDL_Init failed (and its "SDL Error" line): when
// its video did not start, one console line naming what could not be opened, the display of the X or
// Wayland driver (DISPLAY or WAYLAND_DISPLAY, shown as ShowValue does) or
// else the video driver of SDL_VIDEODRIVER.
void explainDisplayFailure();

// On sdl12-compat, SDL 2 beneath presents the 320 x 480 surface through
// OpenGL by default: without a GPU (Xvfb, a small board) that is Mesa's
// llvmpipe, a thread per core, about a quarter of a core and 90 MB more
// resident memory for a surface that a plain blit shows. This makes SDL 2's
// software path the default (SDL_RENDER_DRIVER, SDL_FRAMEBUFFER_ACCELERATION);
// a user's own setting wins, and classic SDL reads neither variable. Before
// SDL_Init.
void preferSoftwarePresentation();

// The command-line mode, which never draws: SDL_VIDEODRIVER=dummy unless the
// user chose a driver, as SDL would otherwise fall back to its text-terminal
// one, which takes over the terminal (or fails where there is none, as under
// cron). Before SDL_Init.
void chooseNoDisplay();

// What the command-line mode's clock waits for a transmission of `samples`
// samples (queuedSamples): its playing time in whole ms (playingMs), plus a
// 100 ms margin for the device's last block.
uint32_t commandLineWaitMs(int32_t samples);

// The stop signals: SIGINT and SIGTERM, less any that the caller ignores
// (SIGINT in a script's background job, under nohup), which stays ignored as
// it would for any other command. Taken before SDL installs handlers of its
// own, which would hide what the caller chose.
sigset_t stopSignals();

// The command-line mode's wait: at least `clockMs` from now, and until the
// device has taken the last queued sample and had 100 ms more to play it,
// however slowly it takes them; a device that has not taken them all by
// `boundMs` is given up on (*stuck set). Every time here is time in which
// the program ran: it looks at the device every 5 ms (pollFor, clock.h),
// and a gap between two looks counts as at most 50 ms, so a process stopped
// by Ctrl+Z and continued by fg plays the rest, while a device that takes nothing as
// the program runs is still given up on. With no device open the clock
// alone counts. A stop (stoppedMsSoFar grew) longer than kDeviceHeldMs while
// the transmission played adds its length to *cutMs (0 on entry) when
// `realTime`: a device that plays in real time (a sound server, a card)
// played silence meanwhile, so the signal has a hole, where SDL's disk
// device waits for the program. Returns 0, or the stop signal taken
// (stopSignalTaken) that ended the wait first, at once if one came before
// it.
int waitForDevice(uint32_t clockMs, uint32_t boundMs, bool realTime, bool* stuck, int64_t* cutMs);

// What a real-time device holds beyond the program, ms: a stop shorter than
// this is not heard (a sound server's 50 ms and SDL's block of 17 ms, with
// room to spare).
constexpr int64_t kDeviceHeldMs = 100;

// The command-line mode's transmission, after AudioStart (`audioOpen` what
// it said): ends the start-up's bound (startUpDone), and with no device says
// in one line that nothing was sent; else queues `text` (at most kMaxBytes
// of it play) and waits for it with waitForDevice, a device that takes the
// samples at half the rate still finishing. A transmission cut short gets
// one console line saying by what; so does one that a stop cut (a real-time
// device played silence while the process was stopped): the receiver cannot
// have read the text whole. Returns the exit status: 0 when it played whole,
// 128 + the number of the stop signal that ended the wait, 1 when there was
// no device, the device was given up on or the signal was cut.
int sendCommandLine(const char* text, bool audioOpen);

// What the program is doing: a constant text (never freed), set by main
// before each step that a library could hold up, and named by the bound's
// line.
extern std::atomic<const char*> currentStep;

// Before the first library call, on the main thread with no other thread
// started: blocks the signals of `stopSet` (stopSignals) and SIGCONT in the
// calling thread, so that every thread started later inherits the mask,
// and starts the thread that alone takes them. The first stop signal asks
// the program to stop (stopSignalTaken, and a quit event once
// sendQuitOnStop) and arms the bound: 3 s later a step that has not
// returned ends the process with status 1 and one line naming currentStep.
// Each bound counts only time in which the process ran: the thread looks
// every 50 ms, a gap between two looks counts at most 100 ms, and the gap
// that SIGCONT ends (the process stopped by Ctrl+Z or SIGSTOP until then)
// not at all, and adds to stoppedMsSoFar. The bounds' lines are given
// 200 ms to reach standard error: one that is not read never holds the
// exit.
// The same signal again within 250 ms of the first is that first one (GNU
// timeout sends its SIGTERM twice in the same instant); any other, or the
// same one later, ends the process at once with 128 + its number, in one
// line.
// A child forked from then on starts with those signals unblocked. False
// when the thread cannot be started.
bool watchStopSignals(const sigset_t& stopSet);

// The number of the first stop signal taken, or 0.
int stopSignalTaken();

// How long the process has been stopped (Ctrl+Z or SIGSTOP, then SIGCONT)
// since watchStopSignals, in ms, as the watcher measured it: each stop's
// length, up to 50 ms more. Any thread.
int64_t stoppedMsSoFar();

// The shutdown is over: no bound ends the process from now on. Main thread.
void stoppingDone();

// The command-line mode, which may run with nobody there to stop it (under
// cron): unless a stop signal came first, from now on a start-up that has
// not called startUpDone within 10 s ends the process with status 1 and one
// line naming currentStep, as the bound on stopping does. A stop signal in
// the meantime puts the 3 s bound on stopping in its place. After
// watchStopSignals.
void startUpBound();

// The start-up is over (the device is open and running): its bound, if
// armed, is lifted. Main thread.
void startUpDone();

// The graphical mode, once SDL_Init has returned: a first stop signal from
// now until beginStopping puts an SDL_QUIT event in SDL's queue, which ends
// the main loop as closing the window does; one taken before is put there now.
void sendQuitOnStop();

// Stopping begins (the main loop has returned, the command-line mode's wait
// is over): arms the bound unless a signal did; no quit event is sent from
// here on, so SDL_Quit may run. Main thread.
void beginStopping();
