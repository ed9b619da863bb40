// What the unit tests and the benchmarks measure the encoder against, kept in
// one place so that both hold it to the same signal.
#pragma once

#include <cstdint>
#include <vector>

// Writes the transmission of `count` bytes (0 to kMaxBytes) at `out` the slow
// way, every tone run computed on its own: preamble, one frame per byte,
// postamble. `out` must hold transmissionSamples(count) samples. Returns the
// sample after the last one written.
int16_t* referenceTransmission(const uint8_t* data, int32_t count, int16_t* out);

// `count` bytes (none for a negative count) that walk through every value
// with varied nibbles, so that every frame shape is exercised.
std::vector<uint8_t> walkingBytes(int32_t count);

// Plays out what the queue mode's queue holds as a device that takes every
// transmission at once would, leaving nothing waiting, queued or playing
// (the encoder's own lines go to stderr), for a test that comes after.
void emptyQueue();
