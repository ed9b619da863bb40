// Drawing the frame: the background, the scope trace of what the device
// plays and the status text, presented only when the picture changed, since
// repeating an idle frame is most of what an idle pass would cost.

#include <cstring>

#include "modulator.h"
#include "ui.h"

SDL_Surface* screen = nullptr;
TTF_Font* font = nullptr;
SDL_Surface* statusSurface = nullptr;
SDL_Rect statusRect = {0, 0, 0, 0};

namespace {

// What the last present left on the screen when it was an idle frame: that
// surface and that status text over the idle background. While it is still
// so, an idle frame would repeat it, and filling and presenting the whole
// screen for nothing is most of what an idle pass costs (on sdl12-compat the
// present converts the surface through SDL 2). A busy frame, a new status
// text or the window system losing the picture clear it.
bool idleShown = false;
SDL_Surface* idleScreen = nullptr;
SDL_Surface* idleStatus = nullptr;

}  // namespace

uint32_t MapColor(SDL_Surface* surface, uint32_t rgb) {
    return SDL_MapRGB(surface->format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                      static_cast<Uint8>(rgb));
}

void PutPixel(SDL_Surface* surface, int x, int y, uint32_t pixel) {
    const int bpp = surface->format->BytesPerPixel;
    uint8_t* p = static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * bpp;
    switch (bpp) {
        case 1:
            *p = static_cast<uint8_t>(pixel);
            break;
        case 2: {
            const uint16_t word = static_cast<uint16_t>(pixel);
            std::memcpy(p, &word, sizeof word);
            break;
        }
        case 3:
            p[0] = static_cast<uint8_t>(pixel);
            p[1] = static_cast<uint8_t>(pixel >> 8);
            p[2] = static_cast<uint8_t>(pixel >> 16);
            break;
        case 4:
            std::memcpy(p, &pixel, sizeof pixel);
            break;
        default:
            break;
    }
}

void SetStatusText(SDL_Surface** target, const char* text, int red, int green, int blue) {
    // A new surface may come back at the address of the one freed here.
    idleShown = false;
    if (*target != nullptr) {
        SDL_FreeSurface(*target);
        *target = nullptr;
    }
    if (font == nullptr) {
        return;
    }
    const SDL_Color colour = {static_cast<Uint8>(red), static_cast<Uint8>(green), static_cast<Uint8>(blue), 0};
    *target = TTF_RenderText_Solid(font, text, colour);
}

namespace {

// The trace draws one scope entry in each column, and takes them all: a ring
// narrower than the screen would repeat its entries across it, a wider one
// would leave some undrawn.
static_assert(kScopeEntries == kScreenWidth, "the scope ring holds one entry for each column of the screen");

// Where the status text's top-left corner stands, in pixels from the
// screen's; the tests look for the text there.
constexpr Sint16 kStatusX = 8;
constexpr Sint16 kStatusY = 8;

// A scope entry is the high byte of a sample: a full-scale one is this far
// from 0 either way, and the trace spans the screen's height from -peak to
// +peak.
constexpr int kScopePeak = static_cast<int>(kAmplitude) >> 8;  // 127
constexpr float kScopeSpan = 2.0f * kScopePeak;                // 254 entry steps

void drawTrace() {
    const uint32_t white = MapColor(screen, kTraceColor);
    const float scale = static_cast<float>(screen->h) / kScopeSpan;

    int8_t ring[kScopeEntries];
    SDL_LockAudio();
    const int32_t start = scopeStartPos;
    std::memcpy(ring, scopeRing, sizeof ring);
    SDL_UnlockAudio();

    const bool lock = SDL_MUSTLOCK(screen);
    if (lock && SDL_LockSurface(screen) != 0) {
        return;
    }
    for (int x = 0; x < screen->w; ++x) {
        const int v = ring[(start + x) % kScopeEntries];
        int row = static_cast<int>(static_cast<float>(v + kScopePeak) * scale);
        // The extreme values map one row past either edge; keep them visible there.
        if (row < 0) {
            row = 0;
        } else if (row >= screen->h) {
            row = screen->h - 1;
        }
        PutPixel(screen, x, row, white);
    }
    if (lock) {
        SDL_UnlockSurface(screen);
    }
}

}  // namespace

void BlitStatusText() {
    if (statusSurface == nullptr) {
        return;
    }
    statusRect.x = kStatusX;
    statusRect.y = kStatusY;
    statusRect.w = static_cast<Uint16>(statusSurface->w);
    statusRect.h = static_cast<Uint16>(statusSurface->h);
    SDL_UpperBlit(statusSurface, nullptr, screen, &statusRect);
}

void InvalidateScreen() { idleShown = false; }

void DrawScreen() {
    const bool busy = tavroline_isPlaying();
    if (!busy && idleShown && idleScreen == screen && idleStatus == statusSurface) {
        return;
    }
    if (busy) {
        SDL_FillRect(screen, nullptr, MapColor(screen, kBusyColor));
        drawTrace();
    } else {
        SDL_FillRect(screen, nullptr, MapColor(screen, kIdleColor));
    }
    BlitStatusText();
    SDL_Flip(screen);
    idleShown = !busy;
    idleScreen = screen;
    idleStatus = statusSurface;
}
