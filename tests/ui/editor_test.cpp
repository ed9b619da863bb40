// The keyboard line editor, key by key (its symbol and the character it
// typed): for every key of a sequence, what it queued (the exact
// transmission), what the status shows (glyphs and colour), whether the screen
// was redrawn, what was logged, and bannerFrames.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "modulator.h"
#include "reference.h"
#include "ui.h"
#include "ui_fixture.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

const std::string kSentence = "The quick brown fox jumps over the lazy dog";

struct Step {
    int32_t symbol;  // keysym.sym
    Uint16 typed;    // keysym.unicode: what the layout made of the key, 0 for nothing
    // The status text and its colour after the key; none: the key leaves the
    // status, the screen and bannerFrames alone.
    std::optional<std::string> status;
    Rgb colour;
    std::optional<std::string> sends;  // the bytes of the transmission the key queues
    std::string log;                   // the editor's own lines
};

// A key that types `c` and appends it; `line` is the line shown after it.
Step typed(int32_t symbol, Uint16 c, const std::string& line) {
    return {symbol, c, line, kWhite, std::nullopt, "key " + std::to_string(c) + "\n"};
}
Step letter(char c, const std::string& line) { return typed(c, static_cast<Uint8>(c), line); }
Step backspace(const std::string& shown, int32_t symbol = SDLK_BACKSPACE, Uint16 c = '\b') {
    return {symbol, c, shown, kYellow, std::nullopt, ""};
}
Step enter(const std::string& sent, int32_t symbol = SDLK_RETURN, Uint16 c = '\r') {
    return {symbol, c, std::string("OK!"), kGreen, sent, ""};
}
// Shift+2 on a US layout unless told otherwise.
Step testSentence(int32_t symbol = '2', Uint16 c = '@') { return {symbol, c, std::nullopt, kWhite, kSentence, ""}; }
// A key that typed nothing and appends its symbol's low byte.
Step untyped(int32_t symbol, const std::string& line) {
    return {symbol, 0, line, kWhite, std::nullopt, "key " + std::to_string(symbol) + "\n"};
}
Step ignored(int32_t symbol, Uint16 c) { return {symbol, c, std::nullopt, kWhite, std::nullopt, ""}; }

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
        const char key = static_cast<char>('a' + i % 26);
        line += key;
        c.steps.push_back(letter(key, line));
    }
    c.steps.push_back(letter('z', line));
    c.steps.push_back(typed(SDLK_KP1, '1', line));
    c.steps.push_back(enter(line + "\n"));
    c.steps.push_back(letter('q', "q"));
    return c;
}

std::vector<KeyCase> keyCases() {
    return {
        {"TypedLineIsSentWithLineFeed", {letter('a', "a"), letter('b', "ab"), enter("ab\n")}},
        {"EnterOnEmptyLineSendsLineFeedOnly", {enter("\n")}},
        {"LineFeedKeyActsAsEnter", {letter('a', "a"), enter("a\n", '\n', 0), enter("\n", '\n', '\n')}},
        {"BackspaceToEmptyShowsSpaceAndTypingRestarts",
         {letter('a', "a"), backspace(" "), letter('b', "b"), enter("b\n")}},
        {"BackspaceOnEmptyLineStaysEmpty", {backspace(" "), backspace(" "), letter('c', "c"), enter("c\n")}},
        {"BackspaceShowsRestInYellow",
         {letter('a', "a"), letter('b', "ab"), letter('c', "abc"), backspace("ab"), backspace("a"), letter('d', "ad"),
          enter("ad\n")}},
        // The sent bytes stay in the buffer; the next line must not show them.
        {"NextLineStartsAfresh",
         {letter('a', "a"), letter('b', "ab"), letter('c', "abc"), enter("abc\n"), letter('x', "x"), enter("x\n"),
          backspace(" "), letter('y', "y")}},
        {"AtSendsTestSentenceAndTypingGoesOn",
         {letter('a', "a"), testSentence(), letter('b', "ab"), testSentence(), enter("ab\n")}},
        {"AtOnEmptyLine", {testSentence(), enter("\n")}},
        // Symbol and character as a US layout gives them: the symbol is the
        // unshifted key.
        {"ShiftedKeysTypeWhatTheLayoutGives",
         {ignored(SDLK_LSHIFT, 0), typed('h', 'H', "H"), typed('1', '!', "H!"), letter('h', "H!h"), testSentence(),
          typed(SDLK_KP1, '1', "H!h1"), enter("H!h1\n")}},
        {"AtFromAnyKeyThatTypesItAndFromItsOwnKey",
         {letter('a', "a"), testSentence(SDLK_AT, '@'), testSentence('q', '@'), testSentence(SDLK_AT, 0),
          enter("a\n")}},
        // What these keys type does not matter; the symbol says what they are.
        {"ControlKeysGoBySymbol",
         {letter('a', "a"), letter('b', "ab"), backspace("a", SDLK_BACKSPACE, 0), ignored(SDLK_ESCAPE, 27),
          ignored(SDLK_ESCAPE, 'x'), ignored(SDLK_LSHIFT, 0), ignored(SDLK_RCTRL, 0), ignored(SDLK_RCTRL, 'c'),
          ignored(SDLK_RALT, 0), ignored(SDLK_RALT, 'r'), letter('c', "ac"), enter("ac\n", SDLK_RETURN, 0),
          enter("\n", SDLK_RETURN, 'x')}},
        // The keypad's Enter; Ctrl+H and Ctrl+J as classic SDL types them.
        {"TypedControlCharactersActAsTheirKey",
         {letter('a', "a"), letter('b', "ab"), backspace("a", 'h', '\b'), enter("a\n", SDLK_KP_ENTER, '\r'),
          letter('c', "c"), enter("c\n", 'j', '\n')}},
        // A key that types nothing is its symbol, as before translation.
        {"KeysThatTypeNothingKeepTheirSymbolsLowByte",
         {untyped(SDLK_UP, "\x11"), untyped(SDLK_RSHIFT, "\x11/"), untyped('b', "\x11/b"), ignored(SDLK_WORLD_69, 0),
          ignored(SDLK_WORLD_71, 0), enter("\x11/b\n")}},
        {"ZeroByteEndsTheStatusButIsSent",
         {letter('a', "a"), untyped(0, "a"), letter('b', "a"), enter(std::string("a\0b\n", 4))}},
        {"ZeroByteOnEmptyLineLeavesNoStatus",
         {untyped(SDLK_KP0, ""), letter('c', ""), enter(std::string("\0c\n", 3)), untyped(0, ""), backspace(" ")}},
        {"IgnoredKeysOnEmptyLine", {ignored(SDLK_ESCAPE, 27), ignored(SDLK_LSHIFT, 0), enter("\n")}},
        // Tab, Delete, Ctrl+A and Ctrl+[ as classic SDL types them, a C1 control.
        {"OtherControlCharactersAreIgnored",
         {letter('a', "a"), ignored(SDLK_TAB, '\t'), ignored(SDLK_DELETE, 127), ignored('a', 1), ignored('[', 27),
          ignored(0, 0x85), letter('b', "ab"), enter("ab\n")}},
        // One byte a character: symbols 229 and 231 are å and ç on a desktop.
        {"LatinOneCharactersAreStoredAsTheirByte",
         {typed(233, 233, "\xe9"), typed(SDLK_WORLD_69, 0xE5, "\xe9\xe5"), typed(SDLK_WORLD_71, 0xE7, "\xe9\xe5\xe7"),
          typed(0, 0xA0, "\xe9\xe5\xe7\xa0"), typed(255, 0xFF, "\xe9\xe5\xe7\xa0\xff"),
          enter("\xe9\xe5\xe7\xa0\xff\n")}},
        // No byte of the line means them: € (U+20AC), Cyrillic zhe as classic
        // SDL gives it (symbol 214), U+0100, U+FFFF.
        {"BeyondLatinOneIsIgnored",
         {letter('a', "a"), ignored(0, 0x20AC), ignored(214, 0x0436), ignored(0, 0x0100), ignored(0, 0xFFFF),
          letter('b', "ab"), enter("ab\n")}},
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
                     std::to_string(step.symbol) + ", typed " + std::to_string(step.typed));
        InstallStandInStatus();
        MarkScreen();
        ClearQueued();
        bannerFrames = kFramesBefore;

        CaptureStderr();
        HandleKey(step.symbol, step.typed);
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

// TAVROLINE_QUEUE=1: a line or the sentence joins the queue behind what
// waits there and starts no transmission of its own; one that does not fit
// sends nothing, keeps the line as typed and says so in red.
TEST_F(LineEditor, InTheQueueModeALineWaitsItsTurnAndAFullQueueKeepsIt) {
    const std::string full = "Still sending: press Enter again";
    const Rgb red = {255, 0, 0};
    queueMode = true;
    ASSERT_EQ(0, tavroline_backlogBytes());
    const std::vector<uint8_t> filler(kBacklogBytes, 'f');
    const struct {
        int32_t symbol;
        Uint16 typed;
        int32_t free;        // bytes free in the queue before the key, -1: as it is
        const char* status;  // after the key
        Rgb colour;
        int32_t waitingAfter;  // bytes in the queue after the key
        const char* line;      // the line kept after the key
    } steps[] = {
        {'a', 'a', kBacklogBytes, "a", kWhite, 0, "a"},
        {SDLK_RETURN, '\r', -1, "OK!", kGreen, 2, ""},
        {'b', 'b', 2, "b", kWhite, kBacklogBytes - 2, "b"},
        {SDLK_RETURN, '\r', -1, "OK!", kGreen, kBacklogBytes, ""},
        {'c', 'c', 1, "c", kWhite, kBacklogBytes - 1, "c"},
        {SDLK_RETURN, '\r', -1, full.c_str(), red, kBacklogBytes - 1, "c"},
        {'2', '@', -1, full.c_str(), red, kBacklogBytes - 1, "c"},
        {'d', 'd', -1, "cd", kWhite, kBacklogBytes - 1, "cd"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE("symbol " + std::to_string(step.symbol) + ", free " + std::to_string(step.free));
        if (step.free >= 0) {
            CaptureStderr();
            emptyQueue();
            GetCapturedStderr();
            ASSERT_TRUE(tavroline_addToBacklog(filler.data(), kBacklogBytes - step.free));
        }
        InstallStandInStatus();
        ClearQueued();
        CaptureStderr();
        HandleKey(step.symbol, step.typed);
        GetCapturedStderr();
        EXPECT_TRUE(StatusShows(step.status, step.colour));
        EXPECT_EQ(0, Queued()) << "a transmission of its own";
        EXPECT_EQ(step.waitingAfter, tavroline_backlogBytes());
        EXPECT_EQ(std::string(step.line), std::string(reinterpret_cast<const char*>(lineBuffer), lineLength));
    }
    queueMode = false;
    CaptureStderr();
    emptyQueue();
    GetCapturedStderr();
}

}  // namespace
