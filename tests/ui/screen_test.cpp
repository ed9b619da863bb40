// Pixels, colours and the frame: PutPixel at every depth on real SDL
// surfaces, and DrawScreen's background and scope trace read back from the
// screen.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frame.h"
#include "modulator.h"
#include "ui.h"

namespace {

constexpr uint32_t kBusy = kBusyColor;
constexpr uint32_t kIdle = kIdleColor;
constexpr uint32_t kWhite = kTraceColor;

// Ring value -> the row its point lands on: (v + 127) * 480 / 254 in single
// precision, truncated; the two values past either edge stay on the edge row.
const std::map<int, int> kRowOf = {
    {-128, 0}, {-127, 0}, {-126, 1}, {-64, 119}, {-1, 238}, {0, 240}, {1, 241}, {64, 360}, {126, 478}, {127, 479},
};

// The frame of a trace: one white point per column on row rowOfColumn[x].
std::function<uint32_t(int, int)> traceFrame(const std::vector<int>& rowOfColumn) {
    return [rowOfColumn](int x, int y) { return y == rowOfColumn[static_cast<size_t>(x)] ? kWhite : kBusy; };
}

struct DepthCase {
    int bytesPerPixel;
    uint32_t rmask, gmask, bmask;
    std::vector<uint8_t> written;  // the pixel 0xAA112233 as it lands in memory
};

std::vector<uint8_t> nativeBytes(uint32_t value, size_t size) {
    std::vector<uint8_t> bytes(size);
    if (size == 2) {
        const uint16_t word = static_cast<uint16_t>(value);
        std::memcpy(bytes.data(), &word, size);
    } else {
        std::memcpy(bytes.data(), &value, size);
    }
    return bytes;
}

class PutPixelDepth : public ::testing::TestWithParam<DepthCase> {};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.bytesPerPixel << " bytes per pixel"; }

// Five pixels wide, so that every depth but 4 pads its rows: the row offset
// must come from the pitch, not from the width.
TEST_P(PutPixelDepth, WritesOnePixelAtItsPlaceAndNothingElse) {
    const DepthCase& c = GetParam();
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 5, 3, 8 * c.bytesPerPixel, c.rmask, c.gmask, c.bmask, 0);
    ASSERT_NE(nullptr, s) << SDL_GetError();
    ASSERT_EQ(c.bytesPerPixel, s->format->BytesPerPixel);
    uint8_t* bytes = static_cast<uint8_t*>(s->pixels);
    const size_t size = static_cast<size_t>(s->pitch) * s->h;
    std::memset(bytes, 0x5A, size);

    PutPixel(s, 3, 2, 0xAA112233);

    const size_t at = static_cast<size_t>(2 * s->pitch + 3 * c.bytesPerPixel);
    for (size_t i = 0; i < size; ++i) {
        const bool inPixel = i >= at && i < at + c.written.size();
        const uint8_t want = inPixel ? c.written[i - at] : 0x5A;
        EXPECT_EQ(want, bytes[i]) << "byte " << i << " (the pixel starts at " << at << ", pitch " << s->pitch << ")";
    }
    SDL_FreeSurface(s);
}

INSTANTIATE_TEST_SUITE_P(Depths, PutPixelDepth,
                         ::testing::Values(DepthCase{1, 0, 0, 0, {0x33}},
                                           DepthCase{2, 0xF800, 0x07E0, 0x001F, nativeBytes(0x2233, 2)},
                                           DepthCase{3, 0xFF0000, 0x00FF00, 0x0000FF, {0x33, 0x22, 0x11}},
                                           DepthCase{4, 0xFF0000, 0x00FF00, 0x0000FF, nativeBytes(0xAA112233, 4)}),
                         [](const ::testing::TestParamInfo<DepthCase>& info) {
                             return std::to_string(info.param.bytesPerPixel) + "BytesPerPixel";
                         });

TEST(PutPixel, AFormatOfNoneOrMoreThanFourBytesPerPixelWritesNothing) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    ASSERT_NE(nullptr, s);
    const size_t size = static_cast<size_t>(s->pitch) * s->h;
    std::memset(s->pixels, 0x5A, size);
    const std::vector<uint8_t> before(static_cast<uint8_t*>(s->pixels), static_cast<uint8_t*>(s->pixels) + size);
    const Uint8 real = s->format->BytesPerPixel;
    for (const Uint8 claimed : {Uint8{0}, Uint8{5}, Uint8{8}}) {
        s->format->BytesPerPixel = claimed;
        PutPixel(s, 0, 0, 0xFFFFFFFF);
        PutPixel(s, 1, 1, 0xFFFFFFFF);
        s->format->BytesPerPixel = real;
        EXPECT_EQ(0, std::memcmp(before.data(), s->pixels, size))
            << "a write at " << int{claimed} << " bytes per pixel";
    }
    SDL_FreeSurface(s);
}

TEST(MapColor, SplitsRedGreenBlueAndIgnoresTheTopByte) {
    SDL_Surface* rgb = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    SDL_Surface* bgr = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 32, 0x0000FF, 0x00FF00, 0xFF0000, 0);
    SDL_Surface* rgb565 = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 16, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_TRUE(rgb && bgr && rgb565);
    EXPECT_EQ(0x123456u, MapColor(rgb, 0x123456));
    EXPECT_EQ(0x123456u, MapColor(rgb, 0xFF123456));
    EXPECT_EQ(0x563412u, MapColor(bgr, 0x123456));
    // 0xCC >> 3, 0x99 >> 2, 0x33 >> 3 packed as 5, 6 and 5 bits.
    EXPECT_EQ((25u << 11) | (38u << 5) | 6u, MapColor(rgb565, kBusyColor));
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(bgr);
    SDL_FreeSurface(rgb565);
}

using DrawScreenTest = ScreenTest;

TEST_F(DrawScreenTest, BusyWithASilentRingDrawsAWhiteLineOnRow240) {
    makeBusy();
    DrawScreen();
    EXPECT_EQ("", frameDifferences(screen, traceFrame(std::vector<int>(kScreenWidth, 240))));
}

TEST_F(DrawScreenTest, EachRingValueLandsOnItsRowAndTheExtremesOnTheEdgeRows) {
    std::vector<int> values;
    for (const auto& entry : kRowOf) {
        values.push_back(entry.first);
    }
    std::vector<int> rows(kScreenWidth);
    for (int i = 0; i < kScopeEntries; ++i) {
        const int v = values[static_cast<size_t>(i) % values.size()];
        scopeRing[i] = static_cast<int8_t>(v);
        rows[static_cast<size_t>(i)] = kRowOf.at(v);
    }
    makeBusy();
    DrawScreen();
    EXPECT_EQ("", frameDifferences(screen, traceFrame(rows)));
    // The guard rows (checked after every test) catch -128 and 127 written
    // one row past the edge.
}

TEST_F(DrawScreenTest, TheTraceStartsAtScopeStartPosAndWrapsAroundTheRing) {
    scopeStartPos = 300;
    scopeRing[300] = -127;
    scopeRing[319] = 127;
    scopeRing[0] = -64;
    scopeRing[1] = 64;
    std::vector<int> rows(kScreenWidth, 240);
    rows[0] = 0;     // entry 300
    rows[19] = 479;  // entry 319
    rows[20] = 119;  // entry 0
    rows[21] = 360;  // entry 1
    makeBusy();
    DrawScreen();
    EXPECT_EQ("", frameDifferences(screen, traceFrame(rows)));
}

TEST_F(DrawScreenTest, IdleShowsOnlyTheBackgroundWhateverTheRingHolds) {
    for (int i = 0; i < kScopeEntries; ++i) {
        scopeRing[i] = static_cast<int8_t>(i * 37 - 128);
    }
    scopeStartPos = 123;
    DrawScreen();
    EXPECT_EQ("", frameDifferences(screen, [](int, int) { return kIdle; }));
}

TEST_F(DrawScreenTest, ANullStatusSurfaceLeavesTheFrameWhole) {
    makeBusy();
    statusSurface = nullptr;
    DrawScreen();
    EXPECT_EQ("", frameDifferences(screen, traceFrame(std::vector<int>(kScreenWidth, 240))));
}

// The screen the program itself gets from the video driver (the dummy
// driver's is 8 bits per pixel with a palette: colours are the nearest
// entries there).
TEST_F(DrawScreenTest, OnTheVideoModeScreenBusyAndIdleFramesKeepTheirShape) {
    SDL_Surface* video = SDL_SetVideoMode(kScreenWidth, kScreenHeight, 0, 0);
    ASSERT_NE(nullptr, video) << SDL_GetError();
    screen = video;
    ASSERT_EQ(kScreenWidth, screen->w);
    ASSERT_EQ(kScreenHeight, screen->h);
    const uint32_t busy = MapColor(screen, kBusyColor);
    const uint32_t idle = MapColor(screen, kIdleColor);
    const uint32_t white = MapColor(screen, kTraceColor);
    ASSERT_NE(busy, white);
    ASSERT_NE(busy, idle);

    makeBusy();
    DrawScreen();
    EXPECT_EQ("", frameDifferences(screen, [=](int, int y) { return y == 240 ? white : busy; }));

    makeIdle();
    DrawScreen();
    EXPECT_EQ("", frameDifferences(screen, [=](int, int) { return idle; }));
}

}  // namespace
