#include <cstring>

#include "console.h"
#include "modulator.h"
#include "ui.h"

uint8_t lineBuffer[kLineCharacters + 1];
int32_t lineLength = 0;

namespace {

constexpr char kTestSentence[] = "The quick brown fox jumps over the lazy dog";

void showLine(int red, int green, int blue) {
    SetStatusText(&statusSurface, reinterpret_cast<const char*>(lineBuffer), red, green, blue);
}

void edited() {
    DrawScreen();
    bannerFrames = 0;
}

}  // namespace

void HandleKey(int32_t symbol) {
    switch (symbol) {
        case SDLK_AT:
            tavroline_queueData(reinterpret_cast<const uint8_t*>(kTestSentence), sizeof kTestSentence - 1);
            return;
        case SDLK_BACKSPACE:
            if (lineLength > 0) {
                --lineLength;
            }
            if (lineLength > 0) {
                lineBuffer[lineLength] = 0;
                showLine(255, 255, 0);
            } else {
                SetStatusText(&statusSurface, " ", 255, 255, 0);
            }
            edited();
            return;
        case SDLK_RETURN:
        case '\n':
            lineBuffer[lineLength++] = '\n';
            tavroline_queueData(lineBuffer, lineLength);
            lineLength = 0;
            SetStatusText(&statusSurface, "OK!", 0, 255, 0);
            edited();
            return;
        case SDLK_ESCAPE:
        case SDLK_WORLD_69:
        case SDLK_WORLD_71:
        case SDLK_LSHIFT:
        case SDLK_RCTRL:
        case SDLK_RALT:
            return;
        default:
            ConsoleLog("key %d\n", static_cast<int>(symbol));
            if (lineLength < kLineCharacters) {
                lineBuffer[lineLength++] = static_cast<uint8_t>(symbol);
            }
            lineBuffer[lineLength] = 0;
            showLine(255, 255, 255);
            edited();
            return;
    }
}
