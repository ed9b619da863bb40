// The first arguments, any bytes: --help and --version answer (the usage, the
// version) only when the first argument is exactly one of them, and then with
// status 0; any other command line is left alone, status untouched and
// nothing printed, and its text is the first argument, or after a first "--"
// the one after it, unless that is empty.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "fuzz_check.h"

namespace {

constexpr int kUntouched = -7;

// What AnswerCommandLineQuery printed for `argv`, and its result and status.
std::string answer(int argc, char** argv, bool* answered, int* status) {
    char* written = nullptr;
    size_t writtenSize = 0;
    FILE* capture = open_memstream(&written, &writtenSize);
    FUZZ_CHECK(capture != nullptr);
    FILE* saved = stdout;
    stdout = capture;
    *answered = AnswerCommandLineQuery(argc, argv, status);
    stdout = saved;
    FUZZ_CHECK(std::fclose(capture) == 0);
    std::string got(written, writtenSize);
    std::free(written);
    return got;
}

}  // namespace

// The input, split at its zero bytes, is the arguments after the program's
// name: up to four.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments = {"tavroline"};
    const char* text = reinterpret_cast<const char*>(data);
    for (size_t at = 0; at <= size && arguments.size() < 5;) {
        const size_t length = strnlen(text + at, size - at);
        arguments.emplace_back(text + at, length);
        at += length + 1;
    }
    std::vector<char*> argv;
    for (std::string& a : arguments) {
        argv.push_back(&a[0]);
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(arguments.size());

    bool answered = false;
    int status = kUntouched;
    const std::string printed = answer(argc, argv.data(), &answered, &status);
    const std::string& first = arguments[1];
    if (first == "--help") {
        FUZZ_CHECK(answered && status == 0 && printed.compare(0, 17, "Usage: tavroline ") == 0);
    } else if (first == "--version") {
        FUZZ_CHECK(answered && status == 0 && printed == "tavroline " TAVROLINE_FUZZ_VERSION "\n");
    } else {
        FUZZ_CHECK(!answered && status == kUntouched && printed.empty());
    }

    const char* sent = CommandLineText(argc, argv.data());
    const char* expected = argc > 2 && first == "--" ? argv[2] : argv[1];
    FUZZ_CHECK(sent == (expected[0] != '\0' ? expected : nullptr));
    return 0;
}
