// Where the window goes and how SDL presents it: the video driver and
// presentation defaults, set in the environment before SDL starts.

#include <cstdlib>

#include "app.h"
#include "console.h"

bool chooseDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && driver[0] != '\0') {
        return true;
    }
    const char* x11 = std::getenv("DISPLAY");
    if (x11 != nullptr && x11[0] != '\0') {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        return true;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && wayland[0] != '\0') {
        setenv("SDL_VIDEODRIVER", "wayland", 1);
        return true;
    }
    ConsoleLog("tavroline: no display for the window: neither DISPLAY nor WAYLAND_DISPLAY is set "
               "(for a relay without a screen, set SDL_VIDEODRIVER=dummy)\n");
    return false;
}

void preferSoftwarePresentation() {
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
}

void chooseNoDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver == nullptr || driver[0] == '\0') {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
}
