// The MT19937 random generator of the math command: 624 words of state seeded once at start-up.
#pragma once

#include <cstdint>

// Seeds the state (start-up passes the clock); the next draw regenerates the whole state.
void SeedMersenneTwister(uint32_t seed);
// The next tempered 32-bit output.
uint32_t NextMersenneTwister();
