// A busy frame (background, scope trace, status text) against the plain
// full-screen fill every frame starts with.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include "modulator.h"
#include "ui.h"

namespace {

void BM_DrawScreenBusy(benchmark::State& state) {
    if (!tavroline_isPlaying()) {
        state.SkipWithError("no transmission is playing; the frame would be idle");
        return;
    }
    for (auto _ : state) {
        DrawScreen();
        benchmark::ClobberMemory();
    }
}

void BM_FillRect(benchmark::State& state) {
    const uint32_t colour = MapColor(screen, kBusyColor);
    for (auto _ : state) {
        SDL_FillRect(screen, nullptr, colour);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_DrawScreenBusy);
BENCHMARK(BM_FillRect);
