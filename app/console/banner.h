// The program's banner texts: the title and the maker's credit, which the
// first console line, the window's title and its rotating banner show.
#pragma once

// The five banner lines; index 0 is the title. Never modified or released.
constexpr int kBannerLines = 5;
extern const char* const bannerLines[kBannerLines];

// The maker's credit, in the first console line and the last two banner lines.
#define TAVROLINE_MAKER "Kestrel Wavecraft"
#define TAVROLINE_MAKER_ADDRESS "www.kestrel-wavecraft.example"
