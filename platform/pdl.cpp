// The platform stand-in: where the phone platform's library is absent, its
// start and stop have nothing to do.

#include "pdl.h"

int PDL_Init(unsigned int /*flags*/) { return 0; }

void PDL_Quit() {}
