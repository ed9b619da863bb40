// What every benchmark here shares: the bytes sent and the set-up.
#pragma once

#include <cstdint>
#include <vector>

// `count` bytes that walk through every value, so every frame is exercised.
std::vector<uint8_t> benchBytes(int32_t count);
