// Fuzz target: the WAV chunk walk and the copy of its PCM into the sound's timeline. Any input
// must be refused with an error or streamed without reading outside the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/sound_system.h"
#include "script/engine_config.h"
#include "tests/support/sound_makers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const uint8_t* fmt = nullptr;
    const uint8_t* pcm = nullptr;
    int32_t fmtSize = 0, pcmSize = 0;
    ParseWaveImage(data, static_cast<int32_t>(size), &fmt, &fmtSize, &pcm, &pcmSize);

    SoundEnabled = 1;  // decoders open; without a device no buffer is made
    SoundObject sound{};
    sound.fileType = 2;
    sound.fileData = static_cast<uint8_t*>(std::malloc(size + 1));
    if (size != 0) std::memcpy(sound.fileData, data, size);
    sound.fileSize = static_cast<int32_t>(size);
    if (OpenSoundDecoder(&sound) == 0) {
        // Start, loop start and end taken from the input's last bytes, as a script might set them.
        const int32_t pick = size >= 2 ? data[size - 1] | (data[size - 2] << 8) : 0;
        sound.start = (pick & 0xFF) * 10 - 500;
        sound.loopStart = (pick >> 8) * 5;
        sound.loopCounter = pick & 3;
        if (sound.start < sound.end && SeekSound(&sound, sound.start) == 0) {
            for (int h = 0; h < 3 && ProduceSoundHalf(&sound) >= 0; h++) {
            }
        }
    }
    FreeSoundData(&sound);
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    WavSpec stereo;
    stereo.pcm = SamplesAsBytes(MakeToneSamples(2000, 2, 44100), 16);
    seeds->push_back(MakeWav(stereo));
    WavSpec mono8;
    mono8.channels = 1;
    mono8.bits = 8;
    mono8.rate = 11025;
    mono8.pcm = SamplesAsBytes(MakeToneSamples(1500, 1, 11025), 8);
    mono8.before = {{"LIST", {'I', 'N', 'F', 'O', 1}}, {"fact", {0, 1, 0, 0}}};
    seeds->push_back(MakeWav(mono8));
    WavSpec odd = stereo;
    odd.fmtSize = 18;
    odd.riffSize = 100;
    seeds->push_back(MakeWav(odd));
}
