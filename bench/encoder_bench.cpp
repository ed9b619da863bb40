// The shipped encoder, the one-sine-per-sample form and a memset of the same
// number of bytes, for a short line, a full chunk and the longest transmission.

#include <benchmark/benchmark.h>

#include <cstring>

#include "baseline.h"
#include "modulator.h"
#include "reference.h"

namespace {

// Throughput counts the 16-bit samples produced, not the bytes sent, so the three benchmarks
// compare directly. Call it after the timed loop, when iterations() is final.
void setBytes(benchmark::State& state, int32_t count) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * transmissionSamples(count) *
                            static_cast<int64_t>(sizeof(int16_t)));
}

void BM_Shipped(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t> bytes = walkingBytes(count);
    for (auto _ : state) {
        tavroline_queueData(bytes.data(), count);
        // Together these make the compiler assume that the samples are read, so it cannot drop the
        // writes.
        benchmark::DoNotOptimize(sampleBuffer);
        benchmark::ClobberMemory();
    }
    setBytes(state, count);
}

// Each call's two stderr lines and two lock pairs are timed along with the sines.
void BM_OneSinePerSample(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t> bytes = walkingBytes(count);
    for (auto _ : state) {
        baselineQueueData(bytes.data(), count);
        benchmark::DoNotOptimize(sampleBuffer);
        benchmark::ClobberMemory();
    }
    setBytes(state, count);
}

// The cost of merely writing that much memory, a floor for both encoders.
void BM_Memset(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    const size_t bytes = sizeof(int16_t) * static_cast<size_t>(transmissionSamples(count));
    for (auto _ : state) {
        benchmark::DoNotOptimize(sampleBuffer);
        std::memset(sampleBuffer, 0x5A, bytes);
        benchmark::ClobberMemory();
    }
    setBytes(state, count);
}

}  // namespace

// Keep counts within kMaxBytes: baselineQueueData clamps a larger one, but setBytes and the memset
// would still use it whole.
BENCHMARK(BM_Shipped)->Arg(3)->Arg(256)->Arg(517);
BENCHMARK(BM_OneSinePerSample)->Arg(3)->Arg(256)->Arg(517);
BENCHMARK(BM_Memset)->Arg(3)->Arg(256)->Arg(517);
