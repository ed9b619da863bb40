// The first argument's two questions, --help and --version, answered on the
// standard output before anything opens; every other first argument is a
// text to send, so that scripts that send any text keep working.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app.h"
#include "console.h"
#include "net.h"

namespace {

// Whether the standard output was closed when the process started: main's
// first step opens a closed one on /dev/null (guardStandardStreams), where
// the answer would vanish and be reported as written. Taken during static
// initialisation, before main and before anything could open a file.
const bool stdoutClosedAtStart = fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF;

// A written answer counts only where it could be read: never on a standard
// output that was closed, as a full one is not either.
bool answerWritten() { return !stdoutClosedAtStart && std::fflush(stdout) == 0 && std::ferror(stdout) == 0; }

// Every TAVROLINE_* variable the program reads, as it is set and what it
// does; the graphical mode reads them, the command-line mode none.
constexpr const char* kSettingLines[][2] = {
    {"TAVROLINE_SERVER=HOST[:PORT]", "this run's server; PORT 9998 if left out"},
    {"TAVROLINE_RECONNECT=SECONDS", "retry a lost server every SECONDS, 1 to 3600"},
    {"TAVROLINE_QUEUE=1", "play every byte in turn, none replaced; 0 or unset: replace"},
    {"TAVROLINE_FONT=PATH", "the status line's TrueType font file"},
};

// The usage, naming every setting and the server built in; false when the
// standard output did not take it all.
bool printUsage() {
    std::printf("Usage: tavroline             relay a TCP server's bytes to audio, in a window\n"
                "       tavroline TEXT        send TEXT once as audio and exit\n"
                "       tavroline -- TEXT     the same for any TEXT, --help or --version too\n"
                "       tavroline --help      print this and exit\n"
                "       tavroline --version   print the version and exit\n"
                "\n"
                "Settings, in the environment (read by the window's mode only):\n");
    for (const auto& line : kSettingLines) {
        std::printf("  %-30s %s\n", line[0], line[1]);
    }
    // The card is the sound server's or SDL's own setting, read in both modes.
    std::printf("\n"
                "The sound card, in the environment (both modes; the default output without):\n"
                "  PULSE_SINK=SINK                a PulseAudio or PipeWire sink, listed by\n"
                "                                 pactl list short sinks\n"
                "  AUDIODEV=DEVICE                with SDL_AUDIODRIVER=alsa, an ALSA device such as\n"
                "                                 plughw:CARD=Device,DEV=0, listed by aplay -L\n");
    char shownHost[kHostTextSize];
    std::printf("\n"
                "Without TAVROLINE_SERVER the server is %s:%d. The signal is FSK at\n"
                "1225 bit/s, mark 7350 Hz, space 4900 Hz, 8N1, which a receiver decodes with\n"
                "  minimodem --rx -M 7350 -S 4900 1225\n"
                "More in the manual page, tavroline(1).\n",
                ShowHost(serverHost, shownHost, sizeof shownHost), serverPort);
    return answerWritten();
}

bool printVersion() {
    std::printf("tavroline %s\n", TAVROLINE_VERSION);
    return answerWritten();
}

}  // namespace

bool AnswerCommandLineQuery(int argc, char** argv, int* status) {
    if (argc < 2) {
        return false;
    }
    bool written = false;
    if (std::strcmp(argv[1], "--help") == 0) {
        written = printUsage();
    } else if (std::strcmp(argv[1], "--version") == 0) {
        written = printVersion();
    } else {
        return false;
    }
    if (!written) {
        ConsoleLog("tavroline: could not write the answer to %s on the standard output\n", argv[1]);
    }
    *status = written ? 0 : 1;
    return true;
}

const char* CommandLineText(int argc, char** argv) {
    const char* text = argc > 1 ? argv[1] : nullptr;
    // "--" ends the options: the argument after it is the text, whatever it
    // looks like; "--" alone is a text of its own, as it always was.
    if (argc > 2 && std::strcmp(argv[1], "--") == 0) {
        text = argv[2];
    }
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}
