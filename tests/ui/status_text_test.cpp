// The status text with a real TrueType font: where it lands in the frame,
// in which colour, cut at the right edge, and replaced or dropped.
//
// The font is DejaVu Sans, copied under the name the program opens into a
// directory of this test's own (tests run in parallel in one build tree).

#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "frame.h"
#include "modulator.h"
#include "ui.h"

namespace {

namespace fs = std::filesystem;

// Every pixel of `text` (the rendered status surface, 8 bits with a colour
// key) that is not transparent shows `colour` on the screen at (8, 8) plus
// its place; everything else is what `under` says.
std::function<uint32_t(int, int)> withText(const SDL_Surface* text, uint32_t colour,
                                           std::function<uint32_t(int, int)> under) {
    return [=](int x, int y) {
        const int tx = x - 8;
        const int ty = y - 8;
        if (tx >= 0 && ty >= 0 && tx < text->w && ty < text->h && pixelAt(text, tx, ty) != text->format->colorkey) {
            return colour;
        }
        return under(x, y);
    };
}

class StatusText : public ScreenTest {
protected:
    static void SetUpTestSuite() {
        ScreenTest::SetUpTestSuite();
        ASSERT_EQ(0, TTF_Init()) << TTF_GetError();
    }
    static void TearDownTestSuite() {
        TTF_Quit();
        ScreenTest::TearDownTestSuite();
    }

    void SetUp() override {
        ScreenTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(fs::exists(TAVROLINE_FIXTURE_FONT)) << "the font fixture comes from fonts-dejavu-core";
        char pattern[] = "/tmp/tavroline-status-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        directory = pattern;
        previous = fs::current_path();
        fs::current_path(directory);
        fs::copy_file(TAVROLINE_FIXTURE_FONT, kFontFile);
        font = TTF_OpenFont(kFontFile, kFontPoints);
        ASSERT_NE(nullptr, font) << TTF_GetError();
    }
    void TearDown() override {
        ScreenTest::TearDown();
        if (font != nullptr) {
            TTF_CloseFont(font);
            font = nullptr;
        }
        if (!directory.empty()) {
            fs::current_path(previous);
            fs::remove_all(directory);
        }
    }

    fs::path directory;
    fs::path previous;
};

uint32_t idle(int, int) { return kIdleColor; }

TEST_F(StatusText, IsBlittedAtEightEightInItsColour) {
    SetStatusText(&statusSurface, "Hello, world", kTextBlack);
    ASSERT_NE(nullptr, statusSurface);
    DrawScreen();
    EXPECT_EQ(8, statusRect.x);
    EXPECT_EQ(8, statusRect.y);
    EXPECT_EQ(statusSurface->w, statusRect.w);
    EXPECT_EQ(statusSurface->h, statusRect.h);
    EXPECT_EQ("", frameDifferences(screen, withText(statusSurface, 0x000000, idle)));
}

TEST_F(StatusText, CoversTheTraceOnlyWhereItsLettersAre) {
    // -120 puts the trace on row 13, through the middle of the text line.
    std::memset(scopeRing, static_cast<uint8_t>(int8_t{-120}), sizeof scopeRing);
    makeBusy();
    SetStatusText(&statusSurface, "Hello, world", kTextBlack);
    ASSERT_NE(nullptr, statusSurface);
    ASSERT_GT(statusSurface->h, 6);
    DrawScreen();
    EXPECT_EQ("", frameDifferences(screen, withText(statusSurface, 0x000000,
                                                    [](int, int y) { return y == 13 ? kTraceColor : kBusyColor; })));
}

TEST_F(StatusText, AWideTextIsCutAtTheRightEdgeAndNeverWraps) {
    const std::string text(120, 'W');
    SetStatusText(&statusSurface, text.c_str(), kTextYellow);
    ASSERT_NE(nullptr, statusSurface);
    ASSERT_GT(statusSurface->w, kScreenWidth - 8);
    DrawScreen();
    EXPECT_EQ("", frameDifferences(screen, withText(statusSurface, 0xFFFF00, idle)));

    int nearEdge = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = kScreenWidth - 6; x < kScreenWidth; ++x) {
            nearEdge += pixelAt(screen, x, y) == 0xFFFF00;
        }
    }
    EXPECT_GT(nearEdge, 0) << "the text reaches the last columns";
    for (int y = 8 + statusSurface->h; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            ASSERT_EQ(kIdleColor, pixelAt(screen, x, y)) << "text on a second line at (" << x << ", " << y << ")";
        }
    }
}

TEST_F(StatusText, TheSecondOfTwoTextsIsInItsColourAndTheTopByteIsIgnored) {
    SetStatusText(&statusSurface, "first of two", kTextWhite);
    ASSERT_NE(nullptr, statusSurface);
    std::string second = "OK!";
    SetStatusText(&statusSurface, second.c_str(), 0x0100FF00);
    second.assign(second.size(), 'X');  // the text is not kept
    ASSERT_NE(nullptr, statusSurface);
    int width = 0;
    int height = 0;
    ASSERT_EQ(0, TTF_SizeText(font, "OK!", &width, &height));
    EXPECT_EQ(width, statusSurface->w);
    DrawScreen();
    EXPECT_EQ("", frameDifferences(screen, withText(statusSurface, 0x00FF00, idle)));
}

TEST_F(StatusText, AnEmptyTextLeavesNoSurfaceAndTheFrameStillDraws) {
    SetStatusText(&statusSurface, "Hello", kTextWhite);
    ASSERT_NE(nullptr, statusSurface);
    SetStatusText(&statusSurface, "", kTextWhite);
    EXPECT_EQ(nullptr, statusSurface);
    makeBusy();
    DrawScreen();
    EXPECT_EQ("", frameDifferences(screen, [](int, int y) { return y == 240 ? kTraceColor : kBusyColor; }));
}

// As when the font file is missing: the text library is up, the font is not.
TEST_F(StatusText, WithoutAFontTheTextIsDroppedAndNeverRendered) {
    SetStatusText(&statusSurface, "Hello", kTextWhite);
    ASSERT_NE(nullptr, statusSurface);
    TTF_CloseFont(font);
    font = nullptr;
    // The renderer would crash on the missing font; the old surface is
    // released (LeakSanitizer sees it otherwise).
    SetStatusText(&statusSurface, "Welcome back!", kTextWhite);
    EXPECT_EQ(nullptr, statusSurface);
    DrawScreen();
    EXPECT_EQ("", frameDifferences(screen, idle));
}

// An idle frame the same as the one on the screen is neither drawn nor
// presented; whatever makes the next frame differ, or asks for the picture
// again, draws it whole. Each case starts from an idle frame with a status
// text on the screen, makes its change, marks a pixel that every frame
// paints over and asks for one more frame.
struct PresentCase {
    const char* name;
    std::function<void()> change;
    bool draws;
};

void PrintTo(const PresentCase& c, std::ostream* os) { *os << c.name; }

class Present : public StatusText, public testing::WithParamInterface<PresentCase> {};

constexpr uint32_t kMark = 0xFF0000;  // neither background, trace nor the text's colour

SDL_Surface* otherScreen = nullptr;

TEST_P(Present, DrawsOnlyAFrameThatDiffersFromTheOneOnTheScreen) {
    SetStatusText(&statusSurface, "Hello", kTextWhite);
    ASSERT_NE(nullptr, statusSurface);
    DrawScreen();
    GetParam().change();
    PutPixel(screen, kScreenWidth - 1, kScreenHeight - 1, kMark);
    DrawScreen();
    const bool drawn = pixelAt(screen, kScreenWidth - 1, kScreenHeight - 1) != kMark;
    EXPECT_EQ(GetParam().draws, drawn);
    if (drawn) {
        const uint32_t background = tavroline_isPlaying() ? kBusyColor : kIdleColor;
        EXPECT_EQ("", frameDifferences(screen, withText(statusSurface, 0xFFFFFF, [=](int, int y) {
                                           return tavroline_isPlaying() && y == 240 ? kTraceColor : background;
                                       })));
    }
    screen = target.surface;
    if (otherScreen != nullptr) {
        SDL_FreeSurface(otherScreen);
        otherScreen = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Present,
    testing::Values(PresentCase{"NothingChanged", [] {}, false},
                    PresentCase{"NothingChangedForAWhile", [] { DrawScreen(), DrawScreen(); }, false},
                    PresentCase{"ATransmissionStarts", [] { makeBusy(); }, true},
                    PresentCase{"ItPlaysOn", [] { makeBusy(), DrawScreen(); }, true},
                    PresentCase{"ItHasPlayed", [] { makeBusy(), DrawScreen(), makeIdle(); }, true},
                    // The new surface may take the freed one's address.
                    PresentCase{"TheSameTextSetAgain", [] { SetStatusText(&statusSurface, "Hello", kTextWhite); },
                                true},
                    PresentCase{"AnotherText", [] { SetStatusText(&statusSurface, "Hi", kTextWhite); }, true},
                    PresentCase{"TheWindowLostItsPicture", [] { InvalidateScreen(); }, true},
                    // Put in place without SetStatusText; made before the old
                    // one is freed, so it cannot take its address.
                    PresentCase{"AnotherStatusSurfaceInPlace",
                                [] {
                                    SDL_Surface* other = TTF_RenderText_Solid(font, "Hi", SDL_Color{255, 255, 255, 0});
                                    ASSERT_NE(nullptr, other);
                                    SDL_FreeSurface(statusSurface);
                                    statusSurface = other;
                                },
                                true},
                    PresentCase{"AnotherScreen",
                                [] {
                                    otherScreen = SDL_CreateRGBSurface(SDL_SWSURFACE, kScreenWidth, kScreenHeight, 32,
                                                                       0xFF0000, 0x00FF00, 0x0000FF, 0);
                                    ASSERT_NE(nullptr, otherScreen);
                                    screen = otherScreen;
                                },
                                true}),
    [](const testing::TestParamInfo<PresentCase>& info) { return std::string(info.param.name); });

}  // namespace
