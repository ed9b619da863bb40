#include "pdl.h"

#include <cstdlib>

int PDL_Init(unsigned int /*flags*/) {
    // On sdl12-compat, SDL 2 beneath presents the 320 x 480 surface through
    // OpenGL by default: without a GPU (Xvfb, a small board) that is Mesa's
    // llvmpipe, a thread per core, about a quarter of a core and 90 MB more
    // resident memory for a surface a plain blit shows. These default SDL 2 to
    // its software path; a user's own setting wins, classic SDL reads neither.
    // Here because SDL 2 reads them when the window is made, after SDL_Init.
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    return 0;
}

void PDL_Quit() {}
