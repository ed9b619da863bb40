// The line editor: what each key does to the typed line, and the line (or
// the test sentence) queued as a transmission.

#include <cstring>

#include "console.h"
#include "modulator.h"
#include "ui.h"

uint8_t lineBuffer[kLineCharacters + 1];
int32_t lineLength = 0;

namespace {

constexpr char kTestSentence[] = "The quick brown fox jumps over the lazy dog";

void showLine(uint32_t rgb) { SetStatusText(&statusSurface, reinterpret_cast<const char*>(lineBuffer), rgb); }

// The queue mode's answer when the bytes do not fit: the queue holds
// one whole transmission and a typed line besides, never more.
constexpr char kQueueFull[] = "Still sending: press Enter again";

void queueTestSentence() {
    if (!tavroline_sendData(reinterpret_cast<const uint8_t*>(kTestSentence), sizeof kTestSentence - 1)) {
        SetStatusText(&statusSurface, kQueueFull, kTextRed);
        DrawScreen();
    }
}

// The status text now shows the line or the answer to it: drawn at once,
// and the banner's count starts again, so it stays its full time.
void drawAndRestartBanner() {
    DrawScreen();
    bannerFrames = 0;
}

void backspace() {
    if (lineLength > 0) {
        --lineLength;
    }
    if (lineLength > 0) {
        lineBuffer[lineLength] = 0;
        showLine(kTextYellow);
    } else {
        SetStatusText(&statusSurface, " ", kTextYellow);
    }
    drawAndRestartBanner();
}

void enter() {
    lineBuffer[lineLength++] = '\n';
    if (tavroline_sendData(lineBuffer, lineLength)) {
        lineLength = 0;
        SetStatusText(&statusSurface, "OK!", kTextGreen);
    } else {
        // The line stays as typed, to go once the queue has room.
        lineBuffer[--lineLength] = 0;
        SetStatusText(&statusSurface, kQueueFull, kTextRed);
    }
    drawAndRestartBanner();
}

// The line goes out as bytes, one per character, and the status font renders
// Latin-1: a character beyond it has no byte that would mean it, and C0/C1
// control characters would go out unseen on the screen.
bool printable(uint16_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF); }

// Logs the key as `shown` and appends `byte` while the line has room.
void append(int32_t shown, uint8_t byte) {
    ConsoleLog("key %d\n", static_cast<int>(shown));
    if (lineLength < kLineCharacters) {
        lineBuffer[lineLength++] = byte;
    }
    lineBuffer[lineLength] = 0;
    showLine(kTextWhite);
    drawAndRestartBanner();
}

// The keys that mean themselves, whatever the layout makes them type; false
// for every other key.
bool handledBySymbol(int32_t symbol) {
    switch (symbol) {
        case SDLK_BACKSPACE:
            backspace();
            return true;
        case SDLK_RETURN:
        case '\n':
            enter();
            return true;
        case SDLK_ESCAPE:
        case SDLK_LSHIFT:
        case SDLK_RCTRL:
        case SDLK_RALT:
            return true;
        default:
            return false;
    }
}

// A key that typed nothing is what its symbol says, as on a keyboard whose
// keys SDL translates to no character: "@" by its own symbol, the platform's
// two modifier keys ignored, any other key its symbol's low byte.
void untypedKey(int32_t symbol) {
    switch (symbol) {
        case SDLK_AT:
            queueTestSentence();
            return;
        case SDLK_WORLD_69:
        case SDLK_WORLD_71:
            return;
        default:
            append(symbol, static_cast<uint8_t>(symbol));
            return;
    }
}

}  // namespace

void HandleKey(int32_t symbol, uint16_t typed) {
    if (handledBySymbol(symbol)) {
        return;
    }
    if (typed == 0) {
        untypedKey(symbol);
        return;
    }
    // On a desktop the symbol is the unshifted key ("2" for Shift+2): what
    // the user meant is the character the layout typed.
    switch (typed) {
        case '@':
            queueTestSentence();
            return;
        case '\b':
            backspace();  // Ctrl+H where SDL gives it
            return;
        case '\r':
        case '\n':
            enter();  // the keypad's Enter, Ctrl+M
            return;
        default:
            if (printable(typed)) {
                append(typed, static_cast<uint8_t>(typed));
            }
            return;
    }
}
