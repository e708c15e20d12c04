// The movie-player service: plays one movie file into a rectangle of the main window's client
// area, with its sound in the engine's mixer, and tells the window procedure when the stream
// has ended by posting a message to the owner window.
//
// A small table (MoviePlayerOps) stands for the player, so the movie commands run the same way
// on the real player (platform/movie_ffmpeg.cpp, FFmpeg's libraries and a decode thread) and on
// the headless fake (platform/headless/headless_movie.h) that the state tests drive.
//
// All calls come from the thread that runs the script commands and the window procedure; the
// player's own thread never calls back into the engine except through PostEngineMessage.
#pragma once

#include <cstdint>

// An open movie. Opaque; from Open, released with Close.
struct MovieHandle;

// Open's failures.
enum : int32_t {
    MOVIE_OPEN_OK = 0,
    MOVIE_OPEN_NO_FILE = -1,     // the file could not be found or read
    MOVIE_OPEN_BAD_FILE = -2,    // damaged, truncated, no video stream, unknown codec, bad size
};

struct MoviePlayerOps {
    const char* name;
    // Opens the file (an engine path, found through the path resolver) for the owner window;
    // when it ends, the player posts (owner, endKind, endCode, 0) once. Nothing plays yet.
    // MOVIE_OPEN_OK with *out set, or a failure with *out null.
    int32_t (*Open)(const char* enginePath, uint32_t owner, uint32_t endKind, int64_t endCode,
                    MovieHandle** out);
    // The rectangle of the owner's client area the pictures are shown in, pixels.
    void (*Place)(MovieHandle* movie, int32_t x, int32_t y, int32_t width, int32_t height);
    // The sound's volume in hundredths of a decibel (0 full, -10000 silent).
    void (*SetVolume)(MovieHandle* movie, int32_t hundredths);
    // Starts (or goes on) playing.
    void (*Play)(MovieHandle* movie);
    // Stops playing and keeps the position; the end is not posted.
    void (*Stop)(MovieHandle* movie);
    // Stops and frees everything of the movie; its decoding has ended when this returns.
    void (*Close)(MovieHandle* movie);
    // 1 once after the stream ended (the ended mark is taken), else 0.
    int32_t (*TakeEnded)(MovieHandle* movie);
    // The picture shown now, B,G,R,A rows of width * 4 bytes, copied into out when it holds
    // width * height * 4 bytes. Returns the number of pictures shown so far; 0 when there is
    // nothing to show now (none yet, or the next one is being put in place), with nothing
    // copied. width and height are set whenever the answer is not 0.
    int32_t (*CopyPicture)(MovieHandle* movie, uint8_t* out, int64_t bytes, int32_t* width, int32_t* height);
    // Plays as Play does, except that a movie whose clock has never run starts only when its
    // first picture is seen: the player puts that picture in place (CopyPicture answers it) and
    // holds the clock, pictures and sound at the movie's start until Shown. A movie that has
    // run before goes on at once.
    void (*PlayWhenShown)(MovieHandle* movie);
    // The picture CopyPicture gave is on screen (or will never be shown): a movie held by
    // PlayWhenShown starts its clock now. Otherwise nothing.
    void (*Shown)(MovieHandle* movie);
};

// How far the real player trusts a file's time stamps. A stamp more than MOVIE_STAMP_REACH
// seconds past every trusted stamp read before it is a jump: a real gap (trusted from then on)
// when the packets read after it go on from it (one of the other stream, or one of its own
// stream at least MOVIE_GAP_CONFIRM past it), damaged when one falls back first; a last jump is
// trusted only within a length the file states. A stamp past the stated length (by
// more than MOVIE_STATED_SLACK) is damaged. A damaged picture comes right after the one
// before; damaged sound follows the sound before it. Long sound frames are placed in pieces of
// at most MOVIE_SOUND_PIECE seconds, each only while it starts within MOVIE_STAMP_REACH of the
// trusted stamps. So the end comes at most MOVIE_STAMP_REACH + MOVIE_SOUND_PIECE seconds of
// movie time after the latest trusted stamp, or, when the last picture's duration reaches
// further within the stated length, when that duration is over.
constexpr double MOVIE_STAMP_REACH = 1.0;
constexpr double MOVIE_SOUND_PIECE = 1.0;
constexpr double MOVIE_GAP_CONFIRM = 0.5;
constexpr double MOVIE_STATED_SLACK = 0.25;  // the stated length is rounded

// The real player (platform/movie_ffmpeg.cpp).
extern const MoviePlayerOps FfmpegMoviePlayer;
// The installed player; by default, and after installing null, the real one.
extern const MoviePlayerOps* MoviePlayer;
void InstallMoviePlayer(const MoviePlayerOps* player);

// Runs the real player's decoding of the movie file at nativePath (a path of the host system)
// on the calling thread, without waiting on the clock and without sound: every picture is
// decoded and converted into B,G,R,A by the same code as in play. The number of pictures, or
// MOVIE_OPEN_BAD_FILE. Only the decoding benchmark uses it, to time the player's decoding
// against a bare libavcodec loop.
int32_t DecodeMovieUnpaced(const char* nativePath);
