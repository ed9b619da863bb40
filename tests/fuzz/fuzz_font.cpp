// The status font's lookup with any file where a font is looked for: bytes of
// any kind in a regular file, or a FIFO, a folder, a device, a missing path, a
// link to itself. OpenFontFile returns at once (a FIFO nobody writes is not
// waited on: libFuzzer's -timeout would end the run), with a font or with a
// reason; anything but a regular file is refused as such, a path that cannot
// be opened with the system's word for why. openStatusFont, with that thing
// as 04b_09.ttf in the working directory, still finds the packaged fallback.

#include <SDL_ttf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app.h"
#include "fuzz_check.h"
#include "ui.h"

namespace {

std::string folder;

enum Kind { kRegular, kFifo, kFolder, kDevice, kMissing, kLoop, kKinds };

// Makes the thing of `kind` at `path` (a regular file holding `bytes`).
void make(Kind kind, const std::string& path, const uint8_t* bytes, size_t size) {
    unlink(path.c_str());
    rmdir(path.c_str());
    switch (kind) {
        case kRegular: {
            FILE* file = std::fopen(path.c_str(), "wb");
            FUZZ_CHECK(file != nullptr);
            FUZZ_CHECK(std::fwrite(bytes, 1, size, file) == size);
            FUZZ_CHECK(std::fclose(file) == 0);
            break;
        }
        case kFifo:
            FUZZ_CHECK(mkfifo(path.c_str(), 0600) == 0);
            break;
        case kFolder:
            FUZZ_CHECK(mkdir(path.c_str(), 0700) == 0);
            break;
        case kDevice:
            FUZZ_CHECK(symlink("/dev/null", path.c_str()) == 0);
            break;
        case kMissing:
            break;
        default:
            FUZZ_CHECK(symlink(path.c_str(), path.c_str()) == 0);
            break;
    }
}

// The folder goes with the process, whatever was left in it.
void removeFolder() {
    const std::string path = folder + "/" + kFontFile;
    unlink(path.c_str());
    rmdir(path.c_str());
    rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/fuzz_font.XXXXXX";
    FUZZ_CHECK(mkdtemp(name) != nullptr);
    folder = name;
    std::atexit(removeFolder);
    FUZZ_CHECK(chdir(name) == 0);
    FUZZ_CHECK(TTF_Init() == 0);
    return 0;
}

// The first byte chooses the kind of thing; the rest is a regular file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    const Kind kind = static_cast<Kind>(in.byte() % kKinds);
    const std::string path = folder + "/" + kFontFile;
    make(kind, path, in.data, in.size);

    const char* problem = nullptr;
    TTF_Font* opened = OpenFontFile(path.c_str(), kFontPoints, &problem);
    if (kind == kRegular) {
        FUZZ_CHECK(opened != nullptr || (problem != nullptr && problem[0] != '\0'));
    } else {
        FUZZ_CHECK(opened == nullptr && problem != nullptr);
        const char* expected = kind == kMissing ? std::strerror(ENOENT)
                               : kind == kLoop  ? std::strerror(ELOOP)
                                                : "not a regular file";
        FUZZ_CHECK(std::strcmp(problem, expected) == 0);
    }
    if (opened != nullptr) {
        TTF_CloseFont(opened);
    }

    // The working directory's font first, then the fallback.
    TTF_Font* status = openStatusFont();
    FUZZ_CHECK(status != nullptr);
    TTF_CloseFont(status);
    make(kMissing, path, nullptr, 0);
    return 0;
}
