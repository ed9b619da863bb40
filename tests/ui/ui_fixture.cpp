/*
 * Registers a global googletest environment that opens one dummy SDL session before the first test
 * and closes it after the last, and supplies the checks the tests make on that session. The checks
 * work on the program's own globals: the status surface, the screen, the sample buffer and the
 * queue counters. Text and transmissions are judged by producing the expected result again with
 * the same font or encoder and comparing. Drawing is judged by a marked pixel, so MarkScreen has
 * to come before the frame that ScreenRedrawn asks about.
 */
#include "ui_fixture.h"

#include <SDL_ttf.h>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "modulator.h"
#include "ui.h"

namespace {

// Most calls under test run while stderr is captured into a file that a
// failing run never reads back, so a sanitizer report written there is lost.
// Each sanitizer runtime (ASan and UBSan are separate libraries with GCC) is
// told to report to a copy of the real stderr instead.
int reportToRealStderr(dl_phdr_info* info, size_t, void* fd) {
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "san.so") == nullptr) {
        return 0;
    }
    // RTLD_NOLOAD yields a handle only for a library already in the process, so this looks a
    // runtime up without ever loading one.
    void* runtime = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD);
    if (runtime != nullptr) {
        using SetReportFd = void (*)(void*);
        if (auto set = reinterpret_cast<SetReportFd>(dlsym(runtime, "__sanitizer_set_report_fd"))) {
            set(fd);
        }
        // Drops just the reference taken by dlopen above; the runtime stays loaded.
        dlclose(runtime);
    }
    // Zero keeps dl_iterate_phdr going; any other value would end the walk at the first runtime
    // and leave a second one reporting to the captured stderr.
    return 0;
}

constexpr uint32_t kMarkColor = 0xFF0000;  // neither background, trace nor any status colour
constexpr int kMarkX = kScreenWidth - 1;
constexpr int kMarkY = kScreenHeight - 1;

// The program's start-up order for the graphical mode, minus the network:
// sample buffer, SDL, text library and font, screen, audio device.
class UiEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // Duplicated before any test captures stderr: a capture redirects descriptor 2, while this
        // copy still leads to the original. Being static, it is made once even if SetUp runs
        // again.
        static const int reportFd = dup(STDERR_FILENO);
        dl_iterate_phdr(reportToRealStderr, reinterpret_cast<void*>(static_cast<intptr_t>(reportFd)));
        // SDL reads the driver names when its subsystems start, so both must be set before
        // SDL_Init.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        tavroline_init();
        ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_NOPARACHUTE)) << SDL_GetError();
        ASSERT_EQ(0, TTF_Init()) << TTF_GetError();
        font = TTF_OpenFont(kFontFile, kFontPoints);
        ASSERT_NE(nullptr, font) << "font fixture " << kFontFile
                                 << " missing from the working directory: " << TTF_GetError();
        // Depth 0 takes the display's current depth, which is why the pixel helpers below handle
        // every pixel size.
        screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, 0, 0);
        ASSERT_NE(nullptr, screen) << SDL_GetError();
        // At a low depth two colours can map to one pixel value; the mark would then look like
        // background and a redraw would go unnoticed.
        ASSERT_NE(MapColor(screen, kMarkColor), MapColor(screen, kIdleColor));
        ASSERT_NE(MapColor(screen, kMarkColor), MapColor(screen, kBusyColor));
        ASSERT_TRUE(AudioStart()) << "the dummy audio device did not open";
        ASSERT_EQ(SDL_AUDIO_PLAYING, SDL_GetAudioStatus()) << "the dummy audio device did not start";
    }

    void TearDown() override {
        AudioStop();
        if (statusSurface != nullptr) {
            SDL_FreeSurface(statusSurface);
            statusSurface = nullptr;
        }
        // The font has to be closed while the text library is still up, so this precedes TTF_Quit.
        if (font != nullptr) {
            TTF_CloseFont(font);
            font = nullptr;
        }
        TTF_Quit();
        SDL_Quit();
        tavroline_stop();
    }
};

// Runs during static initialisation, ahead of the tests. Googletest owns the object and deletes
// it, so the pointer must not be freed here.
testing::Environment* const uiEnvironment = testing::AddGlobalTestEnvironment(new UiEnvironment);

// Returns the raw value in the surface's own format, to be compared with MapColor's result and not
// with an RGB constant. The row offset uses pitch, as rows may be padded: at 4 bytes a pixel, x =
// 319 lies 1276 bytes into its row.
uint32_t readPixel(SDL_Surface* surface, int x, int y) {
    const int bpp = surface->format->BytesPerPixel;
    const uint8_t* p = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * bpp;
    uint32_t pixel = 0;
    switch (bpp) {
        case 1:
            return *p;
        case 2: {
            uint16_t word;
            std::memcpy(&word, p, sizeof word);
            return word;
        }
        case 3:
            return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
        default:
            std::memcpy(&pixel, p, sizeof pixel);
            return pixel;
    }
}

std::string describe(const SDL_Surface* s) {
    if (s == nullptr) {
        return "no surface";
    }
    return std::to_string(s->w) + " x " + std::to_string(s->h);
}

}  // namespace

// Failures are collected in `result` instead of returned at once, so that every path reaches the
// release of `expected`.
testing::AssertionResult StatusShows(const std::string& text, Rgb colour) {
    const SDL_Color fg = {static_cast<Uint8>(colour.red), static_cast<Uint8>(colour.green),
                          static_cast<Uint8>(colour.blue), 0};
    SDL_Surface* expected = TTF_RenderText_Solid(font, text.c_str(), fg);
    SDL_Surface* actual = statusSurface;
    testing::AssertionResult result = testing::AssertionSuccess();
    // Two null surfaces agree, which is how an empty text passes; a single null is a failure.
    if (expected == nullptr || actual == nullptr) {
        if (expected != actual) {
            result = testing::AssertionFailure()
                     << "status is " << describe(actual) << ", \"" << text << "\" renders to " << describe(expected);
        }
    } else if (actual->w != expected->w || actual->h != expected->h ||
               actual->format->BitsPerPixel != expected->format->BitsPerPixel) {
        result = testing::AssertionFailure()
                 << "status is " << describe(actual) << ", \"" << text << "\" renders to " << describe(expected);
    } else {
        // Only the visible bytes of each row are compared, since the padding up to pitch carries
        // no glyphs.
        const int rowBytes = expected->w * expected->format->BytesPerPixel;
        for (int y = 0; y < expected->h; ++y) {
            const uint8_t* a = static_cast<const uint8_t*>(actual->pixels) + y * actual->pitch;
            const uint8_t* e = static_cast<const uint8_t*>(expected->pixels) + y * expected->pitch;
            if (std::memcmp(a, e, static_cast<size_t>(rowBytes)) != 0) {
                result = testing::AssertionFailure()
                         << "status has other glyphs than \"" << text << "\" (row " << y << ")";
                break;
            }
        }
        // Solid rendering stores palette indices, so equal pixels say nothing about colour; it is
        // checked apart, once the glyphs match.
        if (result && actual->format->palette != nullptr) {
            const SDL_Color c = actual->format->palette->colors[1];
            if (c.r != fg.r || c.g != fg.g || c.b != fg.b) {
                result = testing::AssertionFailure()
                         << "status \"" << text << "\" is in (" << int(c.r) << ", " << int(c.g) << ", " << int(c.b)
                         << "), not (" << colour.red << ", " << colour.green << ", " << colour.blue << ")";
            }
        }
    }
    if (expected != nullptr) {
        SDL_FreeSurface(expected);
    }
    return result;
}

namespace {
// Not an owner: the surface is freed through statusSurface, after which this pointer may dangle.
// It is only compared, never dereferenced, by StatusIsStandIn.
SDL_Surface* standIn = nullptr;
}

void InstallStandInStatus() {
    if (statusSurface != nullptr) {
        SDL_FreeSurface(statusSurface);
    }
    standIn = SDL_CreateRGBSurface(SDL_SWSURFACE, 7, 3, 8, 0, 0, 0, 0);
    ASSERT_NE(nullptr, standIn) << SDL_GetError();
    statusSurface = standIn;
}

// Compared by size too: a freed stand-in's address may come back for the
// surface rendered next.
bool StatusIsStandIn() {
    return statusSurface != nullptr && statusSurface == standIn && statusSurface->w == 7 && statusSurface->h == 3;
}

void MarkScreen() { PutPixel(screen, kMarkX, kMarkY, MapColor(screen, kMarkColor)); }

bool ScreenRedrawn() { return readPixel(screen, kMarkX, kMarkY) != MapColor(screen, kMarkColor); }

void ClearQueued() {
    // The audio callback runs on another thread; the lock keeps it out until both counters are
    // reset.
    SDL_LockAudio();
    queuedSamples = 0;
    playPosition = 0;
    SDL_UnlockAudio();
}

int32_t Queued() {
    SDL_LockAudio();
    const int32_t queued = queuedSamples;
    SDL_UnlockAudio();
    return queued;
}

// Must not be called while stderr is being captured, as googletest allows one capture at a time.
// Afterwards the buffer holds the re-encoded transmission.
testing::AssertionResult QueuedTransmissionOf(const std::string& bytes) {
    const int32_t count = static_cast<int32_t>(bytes.size());
    const int32_t queued = Queued();
    if (queued != transmissionSamples(count)) {
        return testing::AssertionFailure() << queued << " samples queued, a transmission of " << count << " bytes has "
                                           << transmissionSamples(count);
    }
    // Copied first, because the encoding below writes into the same sampleBuffer.
    const std::vector<int16_t> actual(sampleBuffer, sampleBuffer + queued);
    testing::internal::CaptureStderr();
    tavroline_queueData(reinterpret_cast<const uint8_t*>(bytes.data()), count);
    testing::internal::GetCapturedStderr();
    for (int32_t i = 0; i < queued; ++i) {
        if (actual[static_cast<size_t>(i)] != sampleBuffer[i]) {
            // Counted from zero after the preamble: a difference at kPreambleSamples +
            // kFrameSamples is reported as byte 1.
            const int32_t frame = (i - kPreambleSamples) / kFrameSamples;
            return testing::AssertionFailure()
                   << "sample " << i << " (byte " << frame << ") differs from the transmission of the expected bytes";
        }
    }
    return testing::AssertionSuccess();
}

std::string QueueLog(size_t count) {
    return "tavroline_queueData()...\nQueued " + std::to_string(transmissionSamples(static_cast<int32_t>(count))) +
           " samples\n";
}
