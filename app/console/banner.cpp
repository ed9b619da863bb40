// The banner's texts.

#include "banner.h"

// Fills the banner table with constant literals; one entry fewer would leave a null pointer.
const char* const bannerLines[kBannerLines] = {
    "Tavroline Test",
    "This phone connects to TCP...",
    "...and relays traffic to audio",
    ("(c) 2026 " TAVROLINE_MAKER),
    TAVROLINE_MAKER_ADDRESS,
};
