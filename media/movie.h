// Movies and the Flash host.
//
// Movies: scripts play one movie at a time over the main window's picture (the movie commands,
// slots 56 to 59). Two back ends keep their own state rules: the "DirectShow" one (back-end
// byte 1, the default) ends with a movie-event message whose handler releases the movie, and
// draws again as soon as the movie stops playing; the "MCI" one (byte 0) ends with an MCI
// notice, keeps its device open until the stop command, and blocks drawing while it is open.
// Both play through the movie-player service (platform/movie.h); they differ in the state
// rules, the rectangle arithmetic and the volume mapping, not in decoding.
//
// Flash: the Flash commands (slots 17 to 19) host a Flash control, which does not exist on this
// system: every play takes the road of a control that cannot be created (the notice box once
// per run, no frames, queries answering their "no control" values).
#pragma once

#include <cstdint>

enum : int32_t {
    PLAY_FLASH_SLOT = 17,
    STOP_FLASH_SLOT = 18,
    QUERY_FLASH_SLOT = 19,
    PLAY_MOVIE_SLOT = 56,
    STOP_MOVIE_SLOT = 57,
    QUERY_MOVIE_SLOT = 58,
    MOVIE_ARGS_ONLY_SLOT = 59,
    MOVIE_NAME_BYTES = 261,          // at most 260 bytes and the terminator
    MSG_MEDIA_FILE_UNREADABLE = 104060,
    MSG_MOVIE_EMPTY_NAME = 101510,
    MSG_MOVIE_OPEN_FAILED = 101520,
};

struct MovieStateRecord {
    char fileName[MOVIE_NAME_BYTES];
    int32_t x, y, width, height;     // the script's rectangle, logical pixels
    int32_t volume;                  // 0..256
    uint8_t playing;
    int32_t mciOpen;                 // 1 while the MCI device is open
};
extern MovieStateRecord MovieState;

struct FlashHostStateRecord {
    uint32_t window;                 // the child window's id, 0 when none
    int32_t references;              // references held on the control
    int32_t x, y, width, height;     // logical pixels
    int32_t windowX, windowY, windowWidth, windowHeight;  // the last window's client rectangle
    char fileName[MOVIE_NAME_BYTES];
    int32_t totalFrames, keptValue;
    uint8_t playing;
    uint8_t loadTried;               // the control library was looked for (once per run)
    uint8_t loaded;                  // it was found
    int32_t windowsMade;             // child windows made this run
};
extern FlashHostStateRecord FlashHostState;

// Installs the movie and Flash commands.
void InstallMovieHandlers();
// Clears both states (start of a run, tests); closes nothing.
void ResetMovieState();

int CmdPlayMovie();
int CmdStopMovie();
int CmdQueryMovie();
int CmdMovieArgsOnly();
int CmdPlayFlash();
int CmdStopFlash();
int CmdQueryFlash();

// The volume 0..256 in the two back ends' units: hundredths of a decibel, and MCI's 0..1000.
int32_t MovieVolumeScale(int32_t v);
int32_t MciMovieVolume(int32_t v);

// A movie window's client rectangle for the script rectangle (x, y, w, h).
struct MovieRect {
    int32_t x, y, width, height;
};
MovieRect DirectShowMovieRect(int32_t x, int32_t y, int32_t w, int32_t h);
MovieRect MciMovieRect(int32_t x, int32_t y, int32_t w, int32_t h);

// Operations of the two back ends.
void ReleaseDirectShowMovie();
void CloseMciMovie();
void StopDirectShowMovie();
void StopMciMovie();
void ReleaseFlashHost();

// The frame step's questions and the window procedure's movie notices.
int MovieBlocksDrawing();
// Takes the player's pending events; 1 when the movie ended and was released.
int DrainMovieEvents();
int MciMovieWindowExists();
void ClearMoviePlaying();
// Shows the movie's newest picture in its rectangle of the main window, when a new one exists
// and the window is on screen (or kept hidden by the game); the first one shown starts the
// movie's clock.
void PresentMoviePicture();
// Around a repaint of the main window, while the movie blocks drawing and its picture is shown:
// CoverMoviePicture makes the window's presents leave the movie's rectangle alone, as a movie
// window in front of the picture stays, and answers 1 (else 0, changing nothing); after the
// repaint, UncoverMoviePicture lets presents cover the whole window again and shows the movie's
// last picture once more.
int CoverMoviePicture();
void UncoverMoviePicture();
