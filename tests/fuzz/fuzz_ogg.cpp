// Fuzz target: the Ogg Vorbis glue (memory callbacks, open checks, seeks and half decodes with
// loops). Any input must be refused with an error or decoded without reading outside the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/sound_system.h"
#include "script/engine_config.h"
#include "tests/support/sound_makers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    SoundEnabled = 1;  // decoders open; without a device no buffer is made
    SoundObject sound{};
    sound.fileType = 1;
    sound.fileData = static_cast<uint8_t*>(std::malloc(size + 1));
    if (size != 0) std::memcpy(sound.fileData, data, size);
    sound.fileSize = static_cast<int32_t>(size);
    if (OpenSoundDecoder(&sound) == 0) {
        const uint8_t pick = size != 0 ? data[size / 2] : 0;
        sound.start = (pick & 0x0F) * 40 - 100;
        sound.loopStart = (pick >> 4) * 30;
        sound.loopCounter = pick & 3;
        if (sound.start < sound.end && SeekSound(&sound, sound.start) == 0) {
            for (int h = 0; h < 2 && ProduceSoundHalf(&sound) >= 0; h++) {
            }
        }
    }
    FreeSoundData(&sound);
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    seeds->push_back(EncodeOgg(MakeToneSamples(3000, 2, 22050), 2, 22050, 0.1f));
    seeds->push_back(EncodeOgg(MakeToneSamples(2000, 1, 8000, 5), 1, 8000, 0.0f));
}
