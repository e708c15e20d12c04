// The published MT19937 generator: seeding with the multiplier 1812433253, the twist with
// 0x9908b0df and the tempering masks 0x9d2c5680 and 0xefc60000.
#include "script/mersenne_twister.h"

namespace {

enum : uint32_t {
    MT_WORDS = 624,
    MT_SHIFT = 397,
    MT_MATRIX = 0x9908b0dfu,
    MT_UPPER = 0x80000000u,
    MT_LOWER = 0x7fffffffu,
};

struct MersenneState {
    uint32_t words[MT_WORDS];
    uint32_t index;  // next word to temper; MT_WORDS: regenerate first
};
// Seeded with 5489 (the generator's default) until start-up seeds it.
MersenneState State = [] {
    MersenneState s{};
    s.words[0] = 5489u;
    for (uint32_t i = 1; i < MT_WORDS; i++) {
        s.words[i] = 1812433253u * (s.words[i - 1] ^ (s.words[i - 1] >> 30)) + i;
    }
    s.index = MT_WORDS;
    return s;
}();

void Regenerate() {
    for (uint32_t i = 0; i < MT_WORDS; i++) {
        uint32_t y = (State.words[i] & MT_UPPER) | (State.words[(i + 1) % MT_WORDS] & MT_LOWER);
        uint32_t next = State.words[(i + MT_SHIFT) % MT_WORDS] ^ (y >> 1);
        State.words[i] = (y & 1u) != 0 ? next ^ MT_MATRIX : next;
    }
    State.index = 0;
}

}  // namespace

void SeedMersenneTwister(uint32_t seed) {
    State.words[0] = seed;
    for (uint32_t i = 1; i < MT_WORDS; i++) {
        State.words[i] = 1812433253u * (State.words[i - 1] ^ (State.words[i - 1] >> 30)) + i;
    }
    State.index = MT_WORDS;
}

uint32_t NextMersenneTwister() {
    if (State.index >= MT_WORDS) Regenerate();
    uint32_t y = State.words[State.index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}
