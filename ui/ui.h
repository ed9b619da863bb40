// Screen and input: drawing the frame, the main loop and the line editor.
// Main thread only.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>

// Drawing state. screen is the 320 x 480 video surface, font the status font
// (null when its file was missing), statusSurface the rendered status text
// (null when there is none) and statusRect where it is blitted.
extern SDL_Surface* screen;
extern TTF_Font* font;
extern SDL_Surface* statusSurface;
extern SDL_Rect statusRect;

constexpr int kScreenWidth = 320;           // pixels
constexpr int kScreenHeight = 480;          // pixels
constexpr char kFontFile[] = "04b_09.ttf";  // looked for in the working directory
// Where no 04b_09.ttf lies (a desktop menu starts the window in the home
// folder): DejaVu Sans from Debian's fonts-dejavu-core, which the package
// depends on. Its hinting keeps 12-point text crisp without anti-aliasing.
constexpr char kFallbackFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kFontPoints = 12;

// Colours, all as 0xRRGGBB.
constexpr uint32_t kBusyColor = 0xCC9933;  // background while a transmission plays
constexpr uint32_t kIdleColor = 0x3399CC;  // background otherwise
constexpr uint32_t kTraceColor = 0xFFFFFF;
// The status text's: the title, the typed line and "Welcome back!" in white,
// the banner and the pause in black, the line after a Backspace in yellow,
// a line sent in green, a transmission that did not fit in red.
constexpr uint32_t kTextWhite = 0xFFFFFF;
constexpr uint32_t kTextBlack = 0x000000;
constexpr uint32_t kTextYellow = 0xFFFF00;
constexpr uint32_t kTextGreen = 0x00FF00;
constexpr uint32_t kTextRed = 0xFF0000;

// Pixel value of the nearest colour to 0xRRGGBB in the surface's format.
uint32_t MapColor(SDL_Surface* surface, uint32_t rgb);

// Writes one pixel at column x, row y (the caller keeps them inside the
// surface) at 1 to 4 bytes per pixel; any other depth writes nothing.
void PutPixel(SDL_Surface* surface, int x, int y, uint32_t pixel);

// Renders `text` once in the colour 0xRRGGBB (the top byte ignored) into
// *target, freeing the surface it held. Without a font, or for a text that
// renders to nothing, *target becomes null. The text is not kept.
void SetStatusText(SDL_Surface** target, const char* text, uint32_t rgb);

// Blits statusSurface onto screen at (8, 8), filling statusRect; nothing
// when there is no status text.
void BlitStatusText();

// Draws and presents one frame: busy background and the scope trace while a
// transmission plays, idle background otherwise, then the status text at (8, 8).
// An idle frame the same as the one it presented last (the same screen and
// status surface, no SetStatusText and no InvalidateScreen since) is neither
// drawn nor presented: the screen already shows it.
void DrawScreen();

// The screen no longer shows what DrawScreen presented last (the window was
// uncovered or mapped again, or something else drew on the surface): the
// next DrawScreen draws and presents the whole frame.
void InvalidateScreen();

// Banner rotation: active passes since the status text last changed, and the
// line of bannerLines shown last.
extern int32_t bannerFrames;
extern int32_t bannerIndex;
constexpr int32_t kBannerPasses = 300;  // a line stays for one pass more than this

// Asked for the application state; SDL_GetAppState in the program, a test may
// put its own source here.
extern Uint8 (*appStateSource)();

// The main loop: drains events, polls the receiver, starts the queue mode's
// next transmission once the last has played, then calls DrawScreen every 16 ms
// while active or idles 100 ms in the background, until a quit request.
// `target` is unused: DrawScreen draws on SDL's video surface, the one main
// passes; the parameter stays because the design's Run takes the screen.
void Run(SDL_Surface* target);

// The typed line: up to 256 characters plus room for the terminating zero or
// the line feed that Enter appends.
constexpr int32_t kLineCharacters = 256;
extern uint8_t lineBuffer[kLineCharacters + 1];
extern int32_t lineLength;

// Handles one key-down event: `symbol` is its SDL key symbol (keysym.sym),
// `typed` the character the keyboard layout made of it (keysym.unicode, with
// SDL's Unicode translation enabled; 0 when the key typed nothing).
// What it promises: the key does what the user meant whatever the layout:
// Backspace and Enter (also as Ctrl+H, Ctrl+M and the keypad's Enter) edit
// and send, "@" sends the test sentence, a printable Latin-1 character joins
// the line (256 at most, the rest dropped), is logged as "key N" and shown.
// Esc, Left Shift, Right Ctrl, Right Alt and any other control character or
// character beyond Latin-1 change nothing, log nothing and draw nothing. A
// key that typed nothing, as on the device's own keyboard, stands for its
// symbol's low byte (logged with the whole symbol), but for that keyboard's
// two modifiers (229, 231), which are ignored. Enter sends the line as one
// transmission and empties it; in the queue mode what is sent joins the
// queue, and when it does not fit nothing is sent, the line stays as typed
// and the status says "Still sending: press Enter again".
void HandleKey(int32_t symbol, uint16_t typed);
