#include "pdl.h"

int PDL_Init(unsigned int /*flags*/) { return 0; }

void PDL_Quit() {}
