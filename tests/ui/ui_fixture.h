// What the line editor and the main loop tests share: one real SDL session
// (dummy video and audio), the 320 x 480 screen, the font fixture, the sample
// buffer and an open audio device, plus ways to observe what the code under
// test showed, drew and queued.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

struct Rgb {
    int red;
    int green;
    int blue;
};
constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kYellow = {255, 255, 0};
constexpr Rgb kGreen = {0, 255, 0};
constexpr Rgb kBlack = {0, 0, 0};

// statusSurface is what SetStatusText makes of `text` in `colour`: the same
// size and glyph pixels as rendering it here, and the text colour at palette
// index 1. An empty text renders to nothing, so it expects no surface.
testing::AssertionResult StatusShows(const std::string& text, Rgb colour);

// A stand-in status surface no rendering gives (7 x 3); installing it frees
// the current one. StatusIsStandIn tells whether it is still the status.
void InstallStandInStatus();
bool StatusIsStandIn();

// A pixel colour DrawScreen never uses, put where every full frame paints
// over it: still there means nothing was drawn since MarkScreen.
void MarkScreen();
bool ScreenRedrawn();

// Forgets the current transmission, as if nothing had been queued.
void ClearQueued();
int32_t Queued();

// The current transmission is the one tavroline_queueData makes of `bytes`:
// same length and every sample the same. Re-encodes `bytes` to compare.
testing::AssertionResult QueuedTransmissionOf(const std::string& bytes);

// The modulator's own lines for one transmission of `count` bytes.
std::string QueueLog(size_t count);
