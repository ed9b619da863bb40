// The status font: which file is used (the user's, the working directory's,
// the packaged fallback) and how it is opened. The file is opened by the
// program itself: SDL_ttf's own TTF_OpenFont would open the path with SDL,
// which on failure hands SDL's error text, path and all, to SDL_SetError as a
// format, and would wait for ever on a FIFO.

#include <SDL.h>
#include <SDL_ttf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app.h"
#include "console.h"
#include "ui.h"

TTF_Font* OpenFontFile(const char* path, int points, const char** problem) {
    // O_NONBLOCK: opening a FIFO for reading returns at once instead of
    // waiting for a writer; on a regular file it changes nothing.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *problem = std::strerror(errno);
        return nullptr;
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
        *problem = std::strerror(errno);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        *problem = "not a regular file";
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        *problem = std::strerror(errno);
        close(fd);
        return nullptr;
    }
    SDL_RWops* stream = SDL_RWFromFP(file, 1);
    if (stream == nullptr) {
        std::fclose(file);
        *problem = "out of memory";
        return nullptr;
    }
    // From here the stream belongs to SDL_ttf: the font closes it, and so
    // does a failed open once SDL_ttf has taken it.
    SDL_ClearError();
    TTF_Font* font = TTF_OpenFontRW(stream, 1, points);
    if (font == nullptr) {
        *problem = TTF_GetError()[0] != '\0' ? TTF_GetError() : "not a font SDL_ttf can read";
    }
    return font;
}

bool startTextLibrary() {
    if (TTF_Init() == -1) {
        ConsoleLog("Unable to initialize SDL_ttf: %s \n", SDL_GetError());
        return false;
    }
    return true;
}

TTF_Font* openStatusFont() {
    const char* problem = nullptr;
    const char* fontSetting = StatusFontSetting();
    if (fontSetting != nullptr) {
        char shown[kShownValueSize];
        ShowValue(fontSetting, shown, sizeof shown);
        TTF_Font* chosen = OpenFontFile(fontSetting, kFontPoints, &problem);
        if (chosen != nullptr) {
            ConsoleLog("Using font %s (TAVROLINE_FONT)\n", shown);
        } else {
            ConsoleLog("Font file %s cannot be read (%s); running without status text\n", shown, problem);
        }
        return chosen;
    }
    TTF_Font* local = OpenFontFile(kFontFile, kFontPoints, &problem);
    if (local != nullptr) {
        return local;
    }
    char why[256];
    if (access(kFontFile, F_OK) != 0 && errno == ENOENT) {
        std::snprintf(why, sizeof why, "Font file %s not found in the working directory", kFontFile);
    } else {
        std::snprintf(why, sizeof why, "Font file %s cannot be read (%s)", kFontFile, problem);
    }
    TTF_Font* fallback = OpenFontFile(kFallbackFontFile, kFontPoints, &problem);
    if (fallback != nullptr) {
        ConsoleLog("%s; using %s\n", why, kFallbackFontFile);
    } else if (access(kFallbackFontFile, F_OK) != 0 && errno == ENOENT) {
        ConsoleLog("%s; running without status text\n", why);
    } else {
        ConsoleLog("%s, nor can %s (%s); running without status text\n", why, kFallbackFontFile, problem);
    }
    return fallback;
}
