// SoundObject: the payload of a sound-tree node (media/). Folders carry one too: their volume
// and enabled byte act on everything below them. Allocated cleared by NewSoundObject, which
// sets the defaults noted here.
#pragma once

#include <cstdint>

// The PCM format of a sound's streaming buffer, in the classic wave-format layout.
struct SoundWaveFormat {
    uint16_t formatTag;       // 1 = PCM
    uint16_t channels;        // 1 or 2
    uint32_t samplesPerSec;   // frames per second
    uint32_t avgBytesPerSec;  // block align x rate
    uint16_t blockAlign;      // bytes per frame
    uint16_t bitsPerSample;   // 8 or 16
    uint16_t extraSize;       // always 0
};

struct SoundObject {
    char fileName[261];        // located file name; " " for the built-in silent sound
    uint8_t fileType;          // 0 none, 1 Ogg Vorbis, 2 WAV
    uint8_t enabled;           // 1 audible; any other value mutes it (and a folder's subtree). Default 1
    uint8_t state;             // 0 empty, 1 loaded, 2 fading in, 3 playing, 4 fading out
    uint8_t paused;            // set by the pause request
    int32_t plays;             // passes to play in all, 0 = endlessly
    int32_t passesDone;        // passes finished so far
    int32_t loopCounter;       // passes the decoder still has to produce: 0 endless, 1 last
    int64_t playedBytes;       // play position in the sound's timeline, PCM bytes
    int64_t length;            // ms
    int32_t start;             // ms; negative = that much silence first
    int32_t loopStart;         // ms where a further pass begins
    uint32_t suspendedAt;      // clock ms when suspended; 0 = not suspended
    int32_t end;               // ms; the length once the decoder opens
    int32_t pan;               // 0..512, 256 centre. Default 256
    int32_t rate;              // 0..512, 256 the file's own rate (set by every load)
    int32_t volume;            // 0..256, follows a fade. Default 256
    int32_t fadeStartVolume;   // volume at the start of the fade
    int32_t fadeTarget;        // volume the fade moves to. Default 256
    int32_t previousFadeTarget;  // fade target before the last change. Default 256
    int32_t fadeTime;          // ms as requested
    int32_t fadeRate;          // volume change per 1024 ms
    uint32_t fadeStartTime;    // clock ms at the fade's start (moved on while paused)
    uint32_t fadeDoneTime;     // non-zero once the target is reached
    uint8_t* fileData;         // the whole file (owned)
    uint8_t* decodeBuffer;     // one half plus 4096 bytes (owned)
    uint8_t* carryBuffer;      // 4096 bytes (owned)
    int32_t writeOffset;       // offset of the next half to fill: 0 or half
    uint32_t lastPlayCursor;   // play cursor seen at the previous position read
    int32_t decodePosition;    // timeline position of the decoder head, bytes
    uint8_t halfFilled;        // half filled last: 1 first, 2 second
    int32_t sourcePosition;    // Ogg: sample position; WAV: byte offset into the PCM data
    int32_t carryBytes;        // decoded bytes kept for the next half
    int64_t silenceBytes;      // leading silence still to be produced
    int64_t bytesPerSecond;    // block align x rate
    int32_t buffer;            // the streaming buffer's audio handle, 0 = none
    int32_t memoryCursor;      // read position of the Ogg reader callbacks
    int32_t fileSize;          // bytes of file data
    const uint8_t* pcmData;    // WAV: the data chunk's body inside the file data
    int32_t pcmSize;           // WAV: bytes in the data chunk
    int32_t bufferBytes;       // streaming buffer size: 2 seconds
    SoundWaveFormat waveFormat;  // PCM format of the buffer
    void* oggStream;           // Ogg: the decoder kept open from one fill to the next (owned);
                               // null when none. Any other open of the file closes it first.
};
