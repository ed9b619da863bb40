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

constexpr int kScreenWidth = 320;   // pixels
constexpr int kScreenHeight = 480;  // pixels
constexpr char kFontFile[] = "04b_09.ttf";  // looked for in the working directory
// Where no 04b_09.ttf lies (a desktop menu starts the window in the home
// folder): DejaVu Sans from Debian's fonts-dejavu-core, which the package
// depends on. Its hinting keeps 12-point text crisp without anti-aliasing.
constexpr char kFallbackFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kFontPoints = 12;

constexpr uint32_t kBusyColor = 0xCC9933;   // background while a transmission plays
constexpr uint32_t kIdleColor = 0x3399CC;   // background otherwise
constexpr uint32_t kTraceColor = 0xFFFFFF;

// Pixel value of the nearest colour to 0xRRGGBB in the surface's format.
uint32_t MapColor(SDL_Surface* surface, uint32_t rgb);

// Writes one pixel at column x, row y (the caller keeps them inside the
// surface) at 1 to 4 bytes per pixel; any other depth writes nothing.
void PutPixel(SDL_Surface* surface, int x, int y, uint32_t pixel);

// Renders `text` once in the colour (low 8 bits of each) into *target,
// freeing the surface it held. Without a font, or for a text that renders to
// nothing, *target becomes null. The text is not kept.
void SetStatusText(SDL_Surface** target, const char* text, int red, int green, int blue);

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
void Run(SDL_Surface* target);

// The typed line: up to 256 characters plus room for the terminating zero or
// the line feed that Enter appends.
constexpr int32_t kLineCharacters = 256;
extern uint8_t lineBuffer[kLineCharacters + 1];
extern int32_t lineLength;

// Handles one key-down event: `symbol` is its SDL key symbol (keysym.sym),
// `typed` the character the keyboard layout made of it (keysym.unicode, with
// SDL's Unicode translation enabled; 0 when the key typed nothing).
// Backspace, Enter (and symbol 10), Esc, Left Shift, Right Ctrl and Right Alt
// act by their symbol. Every other key acts by what it typed: "@" sends the
// test sentence; a printable Latin-1 character (32-126, 160-255) is logged
// as "key N" with its value, stored as that byte while the line holds fewer
// than 256, and the line shown; a typed 8 acts as Backspace and 13 or 10 as
// Enter (the keypad's Enter); a control character or one beyond Latin-1 is
// ignored: no log, no change, no redraw. A key that typed nothing (`typed`
// 0) goes by its symbol: 64 ("@") sends the test sentence, 229 and 231 are
// ignored, any other is logged as "key N" with the full symbol and stores
// its low 8 bits. In the queue mode the line (or the sentence) joins the
// queue behind what waits there; when it does not fit, nothing is sent, the
// line stays as typed and the status says "Still sending: press Enter again".
void HandleKey(int32_t symbol, uint16_t typed);
