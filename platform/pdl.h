// Stand-in for the phone platform's library where the platform is absent.
// The program only brackets its run with these two calls.
#pragma once

// Brings the platform up; always reports success (0) here, quietly.
int PDL_Init(unsigned int flags);

// Takes the platform down; nothing to do here, quietly.
void PDL_Quit();
