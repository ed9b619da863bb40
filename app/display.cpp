// Where the window goes and how SDL presents it: the video driver and
// presentation defaults, set in the environment before SDL starts.

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "app.h"
#include "console.h"

namespace {

// sdl12-compat reports 1.2.50 and later; classic SDL 1.2 ends at 1.2.15 and
// has no Wayland driver of its own.
constexpr Uint8 kCompatFirstPatch = 50;

// An empty variable counts as unset, so the callers below overwrite it instead of keeping it.
bool isSet(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

// Takes the first of SDL_VIDEODRIVER, DISPLAY and WAYLAND_DISPLAY that is set, so a session
// offering both displays gets x11. Must run before SDL_Init, which reads the choice from the
// environment. False only after a line saying why.
bool chooseDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (isSet(driver)) {
        return true;
    }
    const char* x11 = std::getenv("DISPLAY");
    if (isSet(x11)) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        return true;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (isSet(wayland)) {
        // Asks the library loaded at run time, not the headers: a patch of 15 is below 50 and
        // refused, 50 or more goes on to the wayland driver.
        if (SDL_Linked_Version()->patch < kCompatFirstPatch) {
            char shown[kShownValueSize];
            ConsoleLog("tavroline: no display for the window: WAYLAND_DISPLAY=\"%s\" is set, but classic SDL 1.2 "
                       "has no Wayland driver, and DISPLAY (an X server, XWayland's too) is not set\n",
                       ShowValue(wayland, shown, sizeof shown));
            return false;
        }
        setenv("SDL_VIDEODRIVER", "wayland", 1);
        return true;
    }
    ConsoleLog("tavroline: no display for the window: neither DISPLAY nor WAYLAND_DISPLAY is set "
               "(for a relay without a screen, set SDL_VIDEODRIVER=dummy)\n");
    return false;
}

// Overwrite is 0 here, so a value the user has set stays, even an empty one.
void preferSoftwarePresentation() {
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
}

// The command-line mode shows no window, yet startSdl initialises video too, which without a
// screen needs the dummy driver. A driver already chosen is kept.
void chooseNoDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!isSet(driver)) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
}

void explainDisplayFailure() {
    // Video starts first: where it did, what failed was not the display.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        return;
    }
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const char* name = nullptr;
    if (isSet(driver) && std::strcmp(driver, "x11") == 0) {
        name = "DISPLAY";
    } else if (isSet(driver) && std::strcmp(driver, "wayland") == 0) {
        name = "WAYLAND_DISPLAY";
    }
    char shownDriver[kShownValueSize];
    ShowValue(isSet(driver) ? driver : "", shownDriver, sizeof shownDriver);
    const char* display = name != nullptr ? std::getenv(name) : nullptr;
    // Reached when the user set SDL_VIDEODRIVER=x11 without DISPLAY: chooseDisplay accepts a given
    // driver without looking at its display.
    if (name != nullptr && !isSet(display)) {
        ConsoleLog("tavroline: the video driver \"%s\" (SDL_VIDEODRIVER) could not be started: %s is not set\n",
                   shownDriver, name);
        return;
    }
    // Only a driver other than x11 and wayland gets here without a display, so below this `name`
    // is never null.
    if (!isSet(display)) {
        ConsoleLog("tavroline: the video driver \"%s\" (SDL_VIDEODRIVER) could not be started\n", shownDriver);
        return;
    }
    // A second buffer, as both values stand in the same line.
    char shownDisplay[kShownValueSize];
    ConsoleLog("tavroline: the display %s=\"%s\" could not be opened by the video driver \"%s\"; "
               "is its server running?\n",
               name, ShowValue(display, shownDisplay, sizeof shownDisplay), shownDriver);
}
