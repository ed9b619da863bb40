// The keyboard line editor, key by key: for every key of a sequence, what it
// queued (the exact transmission), what the status shows (glyphs and colour),
// whether the screen was redrawn, what was logged, and bannerFrames.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "modulator.h"
#include "ui.h"
#include "ui_fixture.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

const std::string kSentence = "The quick brown fox jumps over the lazy dog";

struct Step {
    int32_t key;
    // The status text and its colour after the key; none: the key leaves the
    // status, the screen and bannerFrames alone.
    std::optional<std::string> status;
    Rgb colour;
    std::optional<std::string> sends;  // the bytes of the transmission the key queues
    std::string log;                   // the editor's own lines
};

Step typed(int32_t key, const std::string& line) {
    return {key, line, kWhite, std::nullopt, "key " + std::to_string(key) + "\n"};
}
Step backspace(const std::string& shown) { return {SDLK_BACKSPACE, shown, kYellow, std::nullopt, ""}; }
Step enter(const std::string& sent, int32_t key = SDLK_RETURN) { return {key, std::string("OK!"), kGreen, sent, ""}; }
Step testSentence() { return {SDLK_AT, std::nullopt, kWhite, kSentence, ""}; }
Step ignored(int32_t key) { return {key, std::nullopt, kWhite, std::nullopt, ""}; }

struct KeyCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// 256 characters fill the line; the 257th is logged but not kept.
KeyCase fullLine() {
    KeyCase c{"FullLineKeepsTwoHundredFiftySixCharacters", {}};
    std::string line;
    for (int i = 0; i < kLineCharacters; ++i) {
        const int32_t key = 'a' + i % 26;
        line += static_cast<char>(key);
        c.steps.push_back(typed(key, line));
    }
    c.steps.push_back(typed('z', line));
    c.steps.push_back(typed(SDLK_UP, line));
    c.steps.push_back(enter(line + "\n"));
    c.steps.push_back(typed('q', "q"));
    return c;
}

std::vector<KeyCase> keyCases() {
    return {
        {"TypedLineIsSentWithLineFeed", {typed('a', "a"), typed('b', "ab"), enter("ab\n")}},
        {"EnterOnEmptyLineSendsLineFeedOnly", {enter("\n")}},
        {"LineFeedKeyActsAsEnter", {typed('a', "a"), enter("a\n", '\n'), enter("\n", '\n')}},
        {"BackspaceToEmptyShowsSpaceAndTypingRestarts",
         {typed('a', "a"), backspace(" "), typed('b', "b"), enter("b\n")}},
        {"BackspaceOnEmptyLineStaysEmpty", {backspace(" "), backspace(" "), typed('c', "c"), enter("c\n")}},
        {"BackspaceShowsRestInYellow",
         {typed('a', "a"), typed('b', "ab"), typed('c', "abc"), backspace("ab"), backspace("a"), typed('d', "ad"),
          enter("ad\n")}},
        // The sent bytes stay in the buffer; the next line must not show them.
        {"NextLineStartsAfresh",
         {typed('a', "a"), typed('b', "ab"), typed('c', "abc"), enter("abc\n"), typed('x', "x"), enter("x\n"),
          backspace(" "), typed('y', "y")}},
        {"AtSendsTestSentenceAndTypingGoesOn",
         {typed('a', "a"), testSentence(), typed('b', "ab"), testSentence(), enter("ab\n")}},
        {"AtOnEmptyLine", {testSentence(), enter("\n")}},
        {"SymbolsAbove255KeepTheirLowByte",
         {typed(SDLK_UP, "\x11"), typed(SDLK_RSHIFT, "\x11/"), typed(SDLK_KP1, "\x11/\x01"),
          enter("\x11/\x01\n")}},
        {"LatinOneBytesAreKeptRaw", {typed(233, "\xe9"), typed(255, "\xe9\xff"), enter("\xe9\xff\n")}},
        {"ZeroByteEndsTheStatusButIsSent",
         {typed('a', "a"), typed(0, "a"), typed('b', "a"), enter(std::string("a\0b\n", 4))}},
        {"ZeroByteOnEmptyLineLeavesNoStatus",
         {typed(SDLK_KP0, ""), typed('c', ""), enter(std::string("\0c\n", 3)), typed(0, ""), backspace(" ")}},
        {"IgnoredKeysChangeNothing",
         {typed('a', "a"), ignored(SDLK_ESCAPE), ignored(SDLK_WORLD_69), ignored(SDLK_WORLD_71), ignored(SDLK_LSHIFT),
          ignored(SDLK_RCTRL), ignored(SDLK_RALT), typed('b', "ab"), enter("ab\n")}},
        {"IgnoredKeysOnEmptyLine", {ignored(SDLK_ESCAPE), ignored(SDLK_LSHIFT), enter("\n")}},
        fullLine(),
    };
}

class LineEditor : public testing::TestWithParam<KeyCase> {
protected:
    void SetUp() override {
        std::memset(lineBuffer, 0, sizeof lineBuffer);
        lineLength = 0;
        bannerFrames = 0;
        if (statusSurface != nullptr) {
            SDL_FreeSurface(statusSurface);
            statusSurface = nullptr;
        }
    }
};

TEST_P(LineEditor, EachKey) {
    constexpr int32_t kFramesBefore = 77;
    const std::vector<Step>& steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("key " + std::to_string(i + 1) + " of " + std::to_string(steps.size()) + ": symbol " +
                     std::to_string(step.key));
        InstallStandInStatus();
        MarkScreen();
        ClearQueued();
        bannerFrames = kFramesBefore;

        CaptureStderr();
        HandleKey(step.key);
        const std::string log = GetCapturedStderr();

        EXPECT_EQ(step.log + (step.sends ? QueueLog(step.sends->size()) : ""), log);
        if (step.status) {
            EXPECT_TRUE(StatusShows(*step.status, step.colour));
            EXPECT_TRUE(ScreenRedrawn()) << "an editing key draws at once";
            EXPECT_EQ(0, bannerFrames);
        } else {
            EXPECT_TRUE(StatusIsStandIn()) << "the status text was replaced";
            EXPECT_FALSE(ScreenRedrawn());
            EXPECT_EQ(kFramesBefore, bannerFrames);
        }
        if (step.sends) {
            EXPECT_TRUE(QueuedTransmissionOf(*step.sends));
        } else {
            EXPECT_EQ(0, Queued()) << "queued a transmission";
        }
        EXPECT_GE(lineLength, 0);
        EXPECT_LE(lineLength, kLineCharacters);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, LineEditor, testing::ValuesIn(keyCases()),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

}  // namespace
