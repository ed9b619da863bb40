// The status font's lookup with any file where a font is looked for: bytes of
// any kind in a regular file, or a FIFO, a folder, a device, a missing path, a
// link to itself. OpenFontFile returns at once (a FIFO nobody writes is not
// waited on: libFuzzer's -timeout would end the run), with a font or with a
// reason; anything but a regular file is refused as such, a path that cannot
// be opened with the system's word for why. openStatusFont, with that thing
// as 04b_09.ttf in the working directory, still finds the packaged fallback.
//
// What the bytes are decides what is opened. A file that begins with no
// mark of any format FreeType reads is refused. A real TrueType font (the
// packaged fallback) edited in a structured way is taken or refused as its
// edit says: unchanged, with bytes after its end, or cut after its last
// table it is a font; cut inside its table directory, or with a format tag
// that no font has, it is not.

#include <SDL_ttf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "fuzz_check.h"
#include "ui.h"

namespace {

std::string folder;

// The packaged fallback's bytes, and where its table directory and its
// last table end (bytes).
std::vector<uint8_t> realFont;
size_t directoryEnd = 0;
size_t tablesEnd = 0;

enum Kind { kRegular, kFifo, kFolder, kDevice, kMissing, kLoop, kRealFont, kKinds };
enum Edit { kUnchanged, kAppended, kCutInDirectory, kCutAfterTables, kTagged, kEdits };

uint32_t bigEndian32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Whether `bytes` begin with the mark of a format that one of FreeType's
// drivers reads (sfnt and its collections and wrappers, Type 1 and 42,
// CFF, BDF, PCF, Windows FNT, PFR, compressed ones); a file without one
// can be no font.
bool mayBeAFont(const uint8_t* bytes, size_t size) {
    static const char* const marks[] = {"\x00\x01\x00\x00",
                                        "\x00\x02\x00\x00",
                                        "true",
                                        "typ1",
                                        "OTTO",
                                        "ttcf",
                                        "wOFF",
                                        "wOF2",
                                        "\xa5"
                                        "kbd",
                                        "\xa5"
                                        "lst",
                                        "%!",
                                        "\x80\x01",
                                        "\x80\x02",
                                        "STARTFONT",
                                        "\x01"
                                        "fcp",
                                        "MZ",
                                        "\x1f\x8b",
                                        "\x1f\x9d",
                                        "BZh",
                                        "PFR",
                                        "\x01\x00"};
    for (const char* mark : marks) {
        // The marks' first bytes may be zero: each is as long as written.
        const size_t length = mark[0] == '\0' ? 4 : std::strlen(mark);
        if (size >= length && std::memcmp(bytes, mark, length) == 0) {
            return true;
        }
    }
    return false;
}

// The real font edited as the input says.
std::vector<uint8_t> edited(Edit edit, FuzzInput* in) {
    std::vector<uint8_t> bytes = realFont;
    switch (edit) {
        case kAppended:
            bytes.insert(bytes.end(), in->data, in->data + in->size);
            break;
        case kCutInDirectory:
            bytes.resize(in->u32() % directoryEnd);
            break;
        case kCutAfterTables:
            bytes.resize(tablesEnd + in->u32() % (realFont.size() - tablesEnd + 1));
            break;
        case kTagged:
            for (int i = 0; i < 4; ++i) {
                bytes[static_cast<size_t>(i)] = in->byte();
            }
            break;
        default:
            break;
    }
    return bytes;
}

// Whether the edit leaves a font (1), makes none (0), or either (-1): a
// format tag that a font may have is one FreeType may yet refuse.
int editMakesAFont(Edit edit, const std::vector<uint8_t>& bytes) {
    if (edit == kCutInDirectory) {
        return 0;
    }
    if (edit == kTagged) {
        const uint32_t tag = bigEndian32(bytes.data());
        if (tag == 0x00010000u || tag == bigEndian32(reinterpret_cast<const uint8_t*>("true"))) {
            return 1;
        }
        return mayBeAFont(bytes.data(), bytes.size()) ? -1 : 0;
    }
    return 1;
}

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
    FILE* file = std::fopen(kFallbackFontFile, "rb");
    FUZZ_CHECK(file != nullptr);
    uint8_t block[65536];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) {
        realFont.insert(realFont.end(), block, block + n);
    }
    std::fclose(file);
    // The offset table (12 bytes), then 16 bytes a table: tag, checksum,
    // offset, length.
    FUZZ_CHECK(realFont.size() > 12 && bigEndian32(realFont.data()) == 0x00010000u);
    const size_t tables = (static_cast<size_t>(realFont[4]) << 8) | realFont[5];
    directoryEnd = 12 + 16 * tables;
    FUZZ_CHECK(directoryEnd <= realFont.size());
    for (size_t i = 0; i < tables; ++i) {
        const uint8_t* entry = realFont.data() + 12 + 16 * i;
        const size_t end = static_cast<size_t>(bigEndian32(entry + 8)) + bigEndian32(entry + 12);
        tablesEnd = end > tablesEnd ? end : tablesEnd;
    }
    FUZZ_CHECK(tablesEnd <= realFont.size());
    return 0;
}

// The first byte chooses the kind of thing; the rest is a regular file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    const Kind kind = static_cast<Kind>(in.byte() % kKinds);
    const std::string path = folder + "/" + kFontFile;
    const Edit edit = static_cast<Edit>(kind == kRealFont ? in.byte() % kEdits : kUnchanged);
    const std::vector<uint8_t> font = kind == kRealFont ? edited(edit, &in) : std::vector<uint8_t>();
    if (kind == kRealFont) {
        make(kRegular, path, font.data(), font.size());
    } else {
        make(kind, path, in.data, in.size);
    }

    const char* problem = nullptr;
    TTF_Font* opened = OpenFontFile(path.c_str(), kFontPoints, &problem);
    if (kind == kRegular || kind == kRealFont) {
        FUZZ_CHECK(opened != nullptr || (problem != nullptr && problem[0] != '\0'));
        const int aFont = kind == kRealFont ? editMakesAFont(edit, font) : mayBeAFont(in.data, in.size) ? -1 : 0;
        FUZZ_CHECK(aFont < 0 || (opened != nullptr) == (aFont == 1));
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
