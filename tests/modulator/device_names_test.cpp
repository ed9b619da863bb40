// The variables that name a sound device, checked before SDL or a sound
// library reads and prints them: what passes, what is refused with its one
// line, and an empty value taken as unset.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "modulator.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Drives CheckDeviceNames through the process environment and judges it by three things: its
// result, the text it writes to stderr and what getenv returns afterwards. The fixture unsets the
// variables around each test, since the environment is shared by the whole process. One test runs
// a table of names through each variable in turn, and the other sets all three at once to see
// empty values dropped while a bad one is still refused.
const char* const kVariables[] = {"AUDIODEV", "PULSE_SINK", "PIPEWIRE_NODE"};

class DeviceNames : public ::testing::Test {
protected:
    void SetUp() override { clearAll(); }
    void TearDown() override { clearAll(); }
    static void clearAll() {
        for (const char* variable : kVariables) {
            unsetenv(variable);
        }
    }
    // CheckDeviceNames with `variable` set to `value` alone: its result and,
    // into *line, its console.
    static bool checkWith(const char* variable, const std::string& value, std::string* line) {
        // Without this, a value left from the previous table row could be refused in place of the
        // one under test.
        clearAll();
        setenv(variable, value.c_str(), 1);
        CaptureStderr();
        const bool taken = CheckDeviceNames();
        *line = GetCapturedStderr();
        return taken;
    }
};

struct Name {
    std::string value;
    const char* shown;  // nullptr: taken
    const char* why;
};

// Must stay above kNames, whose initializers copy it: objects in one source file are initialized
// in order of definition.
const std::string kLongest(255, 'a');
// The 255-byte name passes and one more byte is refused. The last row breaks both rules, 256 bytes
// and an escape character, and pins that the control character is the reason given. The literal
// with 0x7f is split because a hex escape would otherwise take in the b after it.
const Name kNames[] = {
    {"plughw:CARD=Device,DEV=0", nullptr, nullptr},
    {"alsa_output.usb-C-Media_USB_Audio_Device-00.analog-stereo", nullptr, nullptr},
    {"caf\xc3\xa9 \"sink\"", nullptr, nullptr},
    {kLongest, nullptr, nullptr},
    {"x\x1b]0;owned\ay", "x\\x1b]0;owned\\x07y", "it holds a control character"},
    {"radio\n", "radio\\n", "it holds a control character"},
    {"\tradio", "\\tradio", "it holds a control character"},
    {"a\x7f"
     "b",
     "a\\x7fb", "it holds a control character"},
    {"a\x1f", "a\\x1f", "it holds a control character"},
    {kLongest + "a", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xe2\x80\xa6",
     "it is longer than 255 bytes"},
    {kLongest + "\x1b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xe2\x80\xa6",
     "it holds a control character"},
};

TEST_F(DeviceNames, EachVariableTakesANameOrRefusesItInOneEscapedLine) {
    for (const char* variable : kVariables) {
        for (const Name& name : kNames) {
            std::string line;
            const bool taken = checkWith(variable, name.value, &line);
            const std::string label = std::string(variable) + "=[" + name.value + "]";
            if (name.shown == nullptr) {
                EXPECT_TRUE(taken) << label;
                EXPECT_EQ("", line) << label;
                // An accepted value must still be in the environment unchanged, quotes and
                // non-ASCII bytes included.
                EXPECT_STREQ(name.value.c_str(), std::getenv(variable)) << label;
            } else {
                EXPECT_FALSE(taken) << label;
                EXPECT_EQ(std::string("tavroline: ") + variable + "=\"" + name.shown +
                              "\" is not a device name: " + name.why + "\n",
                          line)
                    << label;
            }
        }
    }
}

TEST_F(DeviceNames, AnEmptyOneIsUnsetAndTheOthersStillChecked) {
    setenv("AUDIODEV", "", 1);
    setenv("PULSE_SINK", "", 1);
    setenv("PIPEWIRE_NODE", "a\nb", 1);
    CaptureStderr();
    EXPECT_FALSE(CheckDeviceNames());
    EXPECT_EQ("tavroline: PIPEWIRE_NODE=\"a\\nb\" is not a device name: it holds a control character\n",
              GetCapturedStderr());
    // A null pointer, not an empty string, shows that the variable was removed, even though the
    // call as a whole returned false.
    EXPECT_EQ(nullptr, std::getenv("AUDIODEV"));
    EXPECT_EQ(nullptr, std::getenv("PULSE_SINK"));
    setenv("PIPEWIRE_NODE", "", 1);
    CaptureStderr();
    EXPECT_TRUE(CheckDeviceNames());
    EXPECT_EQ("", GetCapturedStderr());
    EXPECT_EQ(nullptr, std::getenv("PIPEWIRE_NODE"));
}

}  // namespace
