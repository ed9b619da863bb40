// Stand-in for the phone platform's library where the platform is absent.
// The program only brackets its run with these two calls.
#pragma once

// Brings the platform up; always reports success (0) here, quietly. Where
// SDL 2 runs beneath (sdl12-compat) it makes the window's software path the
// default unless SDL_RENDER_DRIVER or SDL_FRAMEBUFFER_ACCELERATION is set.
int PDL_Init(unsigned int flags);

// Takes the platform down; nothing to do here, quietly.
void PDL_Quit();
