// Test movies made at test time with libavcodec's own encoders: every picture is one flat
// colour from MovieTestColour, so a probe of any pixel tells which picture is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum MovieCodec { MOVIE_MPEG1, MOVIE_MPEG4 };

// The B,G,R colour of picture i.
void MovieTestColour(int32_t i, uint8_t bgr[3]);
// Writes a movie of frames pictures at fps to path (an MPEG program stream for MPEG-1, AVI for
// MPEG-4 part 2). With sound, a 440 Hz MP2 tone (44,100 Hz stereo) as long as the pictures
// goes with it. true on success.
bool MakeTestMovie(const std::string& path, MovieCodec codec, int32_t width, int32_t height, int32_t frames,
                   int32_t fps, bool sound = false);

// Any movie: picture(i, bgr) fills picture i as B,G,R rows of width * 3 bytes; sound (when
// given) fills count frames of 44,100 Hz 16-bit stereo from frame at on, encoded as MP2. The
// sound track runs from frame soundFrom to soundTo (-1: to the end of the pictures) of the
// movie's time; nothing of the track lies outside, so only its time stamps place it. From frame
// monoFrom on (-1: never) the track is encoded mono (the left channel): its channel layout
// changes in the middle of the stream. With pcmSamples above 0 the sound track is instead
// pcmSamples mono 16-bit PCM samples at pcmRate from time 0 (a square wave of 100 Hz), in
// packets of pcmPacket samples (0: one packet), each of which the decoder gives as one frame;
// container then names a format that keeps such packets whole ("matroska").
// Picture i is stamped stamp(i) in 1/fps seconds (null: i, one picture after the other); each
// lasts until the next one's stamp, the last one until lastEnds (-1: one tick).
struct MovieSpec {
    MovieCodec codec = MOVIE_MPEG1;
    int32_t width = 0, height = 0, frames = 0, fps = 25;
    int64_t bitRate = 2000000;  // of the video, bits per second
    std::function<void(int32_t i, std::vector<uint8_t>* bgr)> picture;
    std::function<int64_t(int32_t i)> stamp;
    int64_t lastEnds = -1;
    std::function<void(int64_t at, int32_t count, int16_t* stereo)> sound;
    int64_t soundFrom = 0, soundTo = -1;
    int64_t monoFrom = -1;
    int64_t pcmSamples = 0;
    int64_t pcmPacket = 0;
    int32_t pcmRate = 1000;
    const char* container = nullptr;  // the output format's name; null: by the codec
};
bool MakeMovie(const std::string& path, const MovieSpec& spec);

// Adds seconds to the time stamps (PTS and DTS) of the nth (from 0) PES packet of streamId that
// carries any, in the bytes of an MPEG program stream: the damage of a single bad stamp. false
// when there is no such packet.
bool ShiftPesStamp(std::vector<uint8_t>* ps, uint8_t streamId, int32_t nth, double seconds);
