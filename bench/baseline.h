// The encoder as it once was: every sample of a transmission computed with
// its own sine, tone run by tone run. Kept only to measure against.
#pragma once

#include <cstdint>

// Same contract and messages as tavroline_queueData.
void baselineQueueData(const uint8_t* data, int32_t count);
