// The audio service: secondary buffers mixed by the engine's own mixer into one output device.
//
// A buffer holds PCM in a file's own format (8-bit unsigned or 16-bit signed samples, 1 or 2
// channels, 1 to 384,000 frames a second), always plays looping, and has a play cursor and a
// write cursor. As on a sound card, the bytes from the play cursor up to the write cursor have
// already been mixed, and a writer keeps to the bytes from the write cursor on. This mixer reads
// a buffer only inside AudioMix, so both cursors stand on the first byte it has not mixed yet:
// everything before them is mixed, and a writer that starts at the write cursor (or fills the
// part of the buffer behind it) never changes a byte that is still to be heard. Its volume is
// in hundredths of a decibel (0 full, -10000 silent), its pan in the same unit (negative
// quietens the right side, positive the left) and its frequency in Hz. The mixer
// turns every playing buffer into 44,100 Hz stereo 16-bit frames and sums them; at volume 0,
// pan 0 and a 16-bit stereo buffer played at 44,100 Hz the output samples are the buffer's
// samples bit for bit.
//
// What differs between a real run and a test is the device that pulls the mix, a small table
// of its own (AudioDeviceOps): the SDL device (platform/sdl/sdl_audio.h) calls AudioMix from
// SDL's audio thread; the headless device (platform/headless/headless_audio.h) renders the mix
// into memory as the virtual clock moves. With no device installed, or one that cannot open,
// the engine runs without sound.
//
// Threads: buffers are created, written and changed by the sound thread; AudioMix runs on the
// device's thread. The two meet only under the mixer's own short lock (never the engine lock),
// and AudioMix allocates nothing.
#pragma once

#include <cstdint>

enum : int32_t {
    AUDIO_OUTPUT_RATE = 44100,   // frames per second of the mix
    AUDIO_MAX_BUFFERS = 1024,    // buffers that may exist at once
    AUDIO_SILENT_VOLUME = -10000,
};

enum : uint32_t {
    // The rates a buffer may have, and the frequencies it may be played at. The engine's rate
    // scale plays a file at half to one and a half times its rate (1 Hz at the lowest), so the
    // frequencies cover that span for every accepted rate and no file changes speed when its
    // rate is set.
    AUDIO_MIN_RATE = 1,
    AUDIO_MAX_RATE = 384000,
    AUDIO_MIN_FREQUENCY = 1,
    AUDIO_MAX_FREQUENCY = AUDIO_MAX_RATE / 2 * 3,
};

// PCM format of a buffer.
struct AudioFormat {
    uint16_t channels;    // 1 or 2
    uint16_t bits;        // 8 (unsigned samples) or 16 (signed, little-endian)
    uint32_t rate;        // frames per second, above 0
};

// The one or two regions a lock hands out (the second when the span wraps past the end).
struct AudioRegions {
    uint8_t* first;
    uint32_t firstBytes;
    uint8_t* second;      // null when the span does not wrap
    uint32_t secondBytes;
};

// The device that pulls the mix.
struct AudioDeviceOps {
    const char* name;
    // Starts pulling AudioMix: 1 when running, 0 when there is no device (the engine then runs
    // without sound).
    int32_t (*Open)();
    // Stops pulling; nothing happens when it was not open.
    void (*Close)();
    // Waits about ms milliseconds on the sound thread's behalf, on the device's clock.
    void (*Wait)(uint32_t ms);
};

// The device CreateSoundDevice opens; null (the default) means no sound device.
void InstallAudioDevice(const AudioDeviceOps* device);
// 1 when the installed device opened, else 0.
int32_t OpenAudioDevice();
void CloseAudioDevice();
// The sound thread's sleep between passes: the open device's clock, else a real sleep.
void AudioWait(uint32_t ms);

// A new silent buffer of bytes (rounded down to whole frames) in the given format; a handle
// above 0, or 0 for a bad format (a rate outside AUDIO_MIN_RATE..AUDIO_MAX_RATE among them) or
// size, a full table or no memory. Not playing, volume 0,
// pan 0, frequency = the format's rate.
int32_t AudioCreateBuffer(const AudioFormat* format, uint32_t bytes);
// Stops and frees the buffer; the handle is invalid afterwards. 0 does nothing.
void AudioReleaseBuffer(int32_t buffer);
// Play (always looping) and stop, keeping the cursors. 0 ok, -1 for an unknown handle.
int32_t AudioPlay(int32_t buffer);
int32_t AudioStop(int32_t buffer);
// The play and write cursors in bytes (see the top of this file: the first byte not yet
// mixed). 0 ok, -1 for an unknown handle.
int32_t AudioGetPosition(int32_t buffer, uint32_t* play, uint32_t* write);
// The regions of bytes from offset (wrapping at the end of the buffer). 0 ok, -1 for an
// unknown handle, an offset outside the buffer or more bytes than it holds. A successful lock
// holds the mixer off until AudioUnlockBuffer, which must follow soon and on the same thread,
// with no other audio call in between.
int32_t AudioLockBuffer(int32_t buffer, uint32_t offset, uint32_t bytes, AudioRegions* out);
// Gives the mixer back when this thread's AudioLockBuffer holds it, whatever the regions hold
// (empty, cleared or null); otherwise (a failed lock, a second unlock) does nothing.
void AudioUnlockBuffer(int32_t buffer, const AudioRegions* regions);
// Volume -10000..0 and pan -10000..10000 in hundredths of a decibel (clamped); frequency in
// Hz (clamped to AUDIO_MIN_FREQUENCY..AUDIO_MAX_FREQUENCY). 0 ok, -1 for an unknown handle.
int32_t AudioSetVolume(int32_t buffer, int32_t hundredths);
int32_t AudioSetPan(int32_t buffer, int32_t hundredths);
int32_t AudioSetFrequency(int32_t buffer, uint32_t hz);
// The current settings, for tests and queries. -1 for an unknown handle.
int32_t AudioGetVolume(int32_t buffer, int32_t* volume, int32_t* pan, uint32_t* frequency);
// 1 while the buffer plays, 0 when stopped or unknown.
int32_t AudioIsPlaying(int32_t buffer);
// Buffers that exist now.
int32_t AudioBufferCount();

// Mixes frames stereo frames (L, R interleaved) of every playing buffer into out and moves
// their play cursors on. Called by the device.
void AudioMix(int16_t* out, uint32_t frames);
