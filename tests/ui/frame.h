// What the screen tests draw on and how they read a frame back: a 32-bit
// 320 x 480 surface with exact colours, made inside a larger buffer so that
// rows just above and below it show any write outside its pixels.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "modulator.h"
#include "ui.h"

constexpr int kGuardRows = 2;
constexpr uint32_t kGuardValue = 0xDEADBEEF;

// Owns the buffer behind `surface`; the surface is freed before the buffer.
struct GuardedSurface {
    std::vector<uint32_t> memory;
    SDL_Surface* surface = nullptr;

    GuardedSurface(uint32_t rmask = 0xFF0000, uint32_t gmask = 0x00FF00, uint32_t bmask = 0x0000FF)
        : memory(static_cast<size_t>(kScreenWidth) * (kScreenHeight + 2 * kGuardRows), kGuardValue) {
        surface = SDL_CreateRGBSurfaceFrom(memory.data() + kGuardRows * kScreenWidth, kScreenWidth, kScreenHeight, 32,
                                           kScreenWidth * 4, rmask, gmask, bmask, 0);
    }
    ~GuardedSurface() { SDL_FreeSurface(surface); }
    GuardedSurface(const GuardedSurface&) = delete;
    GuardedSurface& operator=(const GuardedSurface&) = delete;

    bool guardsIntact() const {
        const size_t guard = static_cast<size_t>(kGuardRows) * kScreenWidth;
        for (size_t i = 0; i < guard; ++i) {
            if (memory[i] != kGuardValue || memory[memory.size() - 1 - i] != kGuardValue) {
                return false;
            }
        }
        return true;
    }
};

// The pixel value at (x, y) of a surface of 1 to 4 bytes per pixel.
inline uint32_t pixelAt(const SDL_Surface* s, int x, int y) {
    const int bpp = s->format->BytesPerPixel;
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * bpp;
    switch (bpp) {
        case 1:
            return p[0];
        case 2: {
            uint16_t word = 0;
            std::memcpy(&word, p, sizeof word);
            return word;
        }
        case 3:
            return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
        default: {
            uint32_t word = 0;
            std::memcpy(&word, p, sizeof word);
            return word;
        }
    }
}

// Compares the whole of `s` with what `expected` says of each pixel and
// describes the first few differences ("" when there are none).
inline std::string frameDifferences(const SDL_Surface* s, const std::function<uint32_t(int, int)>& expected) {
    std::ostringstream out;
    int differences = 0;
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x) {
            const uint32_t want = expected(x, y);
            const uint32_t got = pixelAt(s, x, y);
            if (want != got && differences++ < 5) {
                out << "(" << x << ", " << y << ") is 0x" << std::hex << got << ", not 0x" << want << std::dec << "\n";
            }
        }
    }
    if (differences > 5) {
        out << "... " << differences << " pixels differ\n";
    }
    return out.str();
}

// A transmission is playing from here on: no device is open, so nothing
// advances the playback position.
inline void makeBusy() {
    testing::internal::CaptureStderr();
    const uint8_t byte = 'x';
    tavroline_queueData(&byte, 1);
    testing::internal::GetCapturedStderr();
}

inline void makeIdle() {
    queuedSamples = 0;
    playPosition = 0;
}

// Video (the dummy driver) for SDL_Flip and the modulator for the busy look.
class ScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // CTest sets it; a direct run of the program would get a real driver.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        testing::internal::CaptureStderr();
        tavroline_init();
        testing::internal::GetCapturedStderr();
    }
    static void TearDownTestSuite() {
        testing::internal::CaptureStderr();
        tavroline_stop();
        testing::internal::GetCapturedStderr();
        SDL_Quit();
    }
    void SetUp() override {
        screen = target.surface;
        ASSERT_NE(nullptr, screen);
        // A new surface, maybe at the address of the last test's: DrawScreen
        // cannot know that it shows nothing yet.
        InvalidateScreen();
        makeIdle();
        scopeStartPos = 0;
        std::memset(scopeRing, 0, sizeof scopeRing);
    }
    void TearDown() override {
        SDL_FreeSurface(statusSurface);
        statusSurface = nullptr;
        screen = nullptr;
        EXPECT_TRUE(target.guardsIntact()) << "a write outside the screen's pixels";
    }

    GuardedSurface target;
};
