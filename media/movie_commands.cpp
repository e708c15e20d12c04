// The movie commands and the two back ends' state rules over the movie-player service.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/object_tree.h"
#include "draw/presentation.h"
#include "host/display_state.h"
#include "host/settings.h"
#include "media/movie.h"
#include "platform/message_queue.h"
#include "platform/movie.h"
#include "platform/platform.h"
#include "platform/posix/files.h"
#include "script/command_table.h"
#include "script/decode_args.h"
#include "script/variables.h"
#include "window_context.h"

MovieStateRecord MovieState{"", 0, 0, 0, 0, 256, 0, 0};

namespace {

// The DirectShow back end's movie ("the graph") and the MCI device's movie.
MovieHandle* graph = nullptr;
MovieHandle* mciDevice = nullptr;
// Where the movie's pictures go in the main window's client area, and the last one shown.
MovieRect placed{};
int32_t picturesShown = 0;
// The movie was played waiting to be seen and has not been told yet that it is.
bool awaitingShown = false;
std::vector<uint8_t> picture;
int32_t pictureWidth = 0, pictureHeight = 0;

void PresentKeptPicture(const WindowContext* main_window) {
    const PlatformRect dst{placed.x, placed.y, placed.x + placed.width, placed.y + placed.height};
    Platform->Present(main_window->hwnd, picture.data(), pictureWidth, pictureHeight, pictureWidth * 4, nullptr,
                      &dst);
}

void PlaceMovieWindow(MovieHandle* m, const MovieRect& r) {
    placed = r;
    picturesShown = 0;  // shows the picture again at its new place
    MoviePlayer->Place(m, r.x, r.y, r.width, r.height);
}

const DecodedArgument* Arg(int32_t n) { return GivenArgument(n - 1); }
const char* ArgText(const DecodedArgument* a) { return a != nullptr && a->text != nullptr ? a->text : ""; }

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

void LogicalSize(int32_t* w, int32_t* h) {
    const WindowContext* m = WindowContextTable[0];
    *w = m != nullptr ? m->width : 0;
    *h = m != nullptr ? m->height : 0;
}

// size * reference / logical in 64 bits; the size itself when the logical size is 0.
int32_t ScaleSide(int32_t size, int32_t reference, int32_t logical) {
    return logical != 0 ? Clamp32(int64_t{size} * reference / logical) : size;
}

bool DirectShow() { return MovieBackEnd != 0; }

void PlayWhenShown(MovieHandle* m) {
    awaitingShown = true;
    MoviePlayer->PlayWhenShown(m);
}

void Shown(MovieHandle* m) {
    awaitingShown = false;
    MoviePlayer->Shown(m);
}

}  // namespace

// ---- shared by the movie and Flash commands ----------------------------------------------------

// Applies arguments 3..6 to a rectangle with their operators.
void ApplyRectArguments(int32_t* rect4) {
    for (int32_t n = 3; n <= 6; n++) {
        if (const DecodedArgument* a = Arg(n)) {
            rect4[n - 3] = Clamp32(ApplyArgOperator(a->assignOperator, rect4[n - 3], a->value));
        }
    }
}

// Argument 1 of a play: the name lower-cased with "\" separators (two-byte characters kept),
// the arguments 3..6 not given reset to the whole logical picture, and the file checked for
// reading. 0 ok (name in out), -1 when the file cannot be opened (104060 reported, fatal).
int TakeMediaFileArgument(char* out, int32_t* rect4) {
    std::strncpy(out, ArgText(Arg(1)), MOVIE_NAME_BYTES - 1);
    out[MOVIE_NAME_BYTES - 1] = 0;
    for (char* p = out; *p != 0;) {
        const size_t n = ShiftJisCharBytes(p);
        if (n == 1) {
            if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
            if (*p == '/') *p = '\\';
        }
        p += n;
    }
    int32_t lw, lh;
    LogicalSize(&lw, &lh);
    const int32_t whole[4] = {0, 0, lw, lh};
    for (int32_t n = 3; n <= 6; n++) {
        if (Arg(n) == nullptr) rect4[n - 3] = whole[n - 3];
    }
    PlatformFile* f = OpenFileForRead(out);
    if (f == nullptr) {
        ReportScriptErrorFormatted(MSG_MEDIA_FILE_UNREADABLE, 1, static_cast<const char*>(out));
        return -1;
    }
    CloseFile(f);
    return 0;
}

// ---- scales and rectangles ----------------------------------------------------------------------

int32_t MovieVolumeScale(int32_t v) {
    if (v <= 0) return -10000;
    const double d = std::trunc(4000.0 * std::log10(v / 256.0));
    return d < -10000 ? -10000 : d > 0 ? 0 : static_cast<int32_t>(d);
}

int32_t MciMovieVolume(int32_t v) { return static_cast<int32_t>(int64_t{v} * 1000 / 256); }

MovieRect DirectShowMovieRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t lw, lh;
    LogicalSize(&lw, &lh);
    return {PictureOffset.x + x, PictureOffset.y + y, ScaleSide(w, DisplayState.bufferWidth, lw),
            ScaleSide(h, DisplayState.bufferHeight, lh)};
}

MovieRect MciMovieRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t lw, lh;
    LogicalSize(&lw, &lh);
    int32_t rw = DisplayState.bufferWidth, rh = DisplayState.bufferHeight;
    int32_t ox = PictureOffset.x, oy = PictureOffset.y;
    if (ScalingMode == 2) {
        const int32_t vw = DisplayState.viewWidth, vh = DisplayState.viewHeight;
        const int32_t lw1 = lw != 0 ? lw : 1;
        if (static_cast<double>(vh) > static_cast<double>(vw) * lh / lw1) {
            rw = vw;
            rh = lw != 0 ? Clamp32(int64_t{vw} * lh / lw) : vh;
        } else {
            rw = lh != 0 ? Clamp32(int64_t{vh} * lw / lh) : vw;
            rh = vh;
        }
        ox = (vw - rw) / 2;
        oy = (vh - rh) / 2;
    }
    return {ox + x, oy + y, ScaleSide(w, rw, lw), ScaleSide(h, rh, lh)};
}

// ---- the DirectShow back end --------------------------------------------------------------------

namespace {

void SetMovieVolume(int32_t v) {
    if (graph != nullptr) MoviePlayer->SetVolume(graph, MovieVolumeScale(v));
}

// 0, -1 (empty name) or -2 (the movie could not be opened).
int OpenDirectShowMovie(uint32_t owner, const char* name, const MovieRect& r, int32_t volume) {
    if (name[0] == 0) return -1;
    ReleaseDirectShowMovie();
    if (MoviePlayer->Open(name, owner, KR_WM_MOVIE_EVENT, 0, &graph) != MOVIE_OPEN_OK) {
        graph = nullptr;
        return -2;
    }
    PlaceMovieWindow(graph, r);
    SetMovieVolume(volume);
    PlayWhenShown(graph);
    return 0;
}

// ---- the MCI back end ---------------------------------------------------------------------------

void SetMciMovieVolume(int32_t v) {
    // MCI's volume 0..1000 is linear; the mixer takes hundredths of a decibel.
    if (mciDevice == nullptr) return;
    const int32_t m = MciMovieVolume(v);
    const int32_t h = m <= 0 ? -10000 : static_cast<int32_t>(std::trunc(2000.0 * std::log10(m / 1000.0)));
    MoviePlayer->SetVolume(mciDevice, h < -10000 ? -10000 : h > 0 ? 0 : h);
}

int OpenMciMovie(uint32_t owner, const char* name, const MovieRect& r) {
    CloseMciMovie();
    if (MoviePlayer->Open(name, owner, KR_WM_MCINOTIFY, 1, &mciDevice) != MOVIE_OPEN_OK) {
        mciDevice = nullptr;
        return 0;
    }
    PlaceMovieWindow(mciDevice, r);
    PlayWhenShown(mciDevice);
    return 1;
}

}  // namespace

void ReleaseDirectShowMovie() {
    if (graph == nullptr) return;
    MoviePlayer->Close(graph);
    graph = nullptr;
}
void StopDirectShowMovie() {
    if (graph != nullptr) MoviePlayer->Stop(graph);
}
void StopMciMovie() {
    if (mciDevice != nullptr) MoviePlayer->Stop(mciDevice);
}
void CloseMciMovie() {
    StopMciMovie();
    if (mciDevice != nullptr) MoviePlayer->Close(mciDevice);
    mciDevice = nullptr;
}

// ---- the frame step and the window procedure ----------------------------------------------------

int MovieBlocksDrawing() { return DirectShow() ? MovieState.playing != 0 : MovieState.mciOpen != 0; }

int DrainMovieEvents() {
    if (graph == nullptr || MoviePlayer->TakeEnded(graph) == 0) return 0;
    ReleaseDirectShowMovie();
    return 1;
}

int MciMovieWindowExists() { return mciDevice != nullptr ? 1 : 0; }
void ClearMoviePlaying() { MovieState.playing = 0; }

void RescaleMovieWindow(double sx, double sy) {
    if (MovieState.playing == 0) return;
    const MovieStateRecord& s = MovieState;
    if (DirectShow()) {
        if (graph == nullptr) return;
        int32_t lw, lh;
        LogicalSize(&lw, &lh);
        const int32_t dx = (DisplayState.viewWidth - DisplayState.bufferWidth) / 2;
        const int32_t dy = (DisplayState.viewHeight - DisplayState.bufferHeight) / 2;
        PlaceMovieWindow(graph, {Clamp32(static_cast<int64_t>(std::trunc(sx * s.x + dx))),
                           Clamp32(static_cast<int64_t>(std::trunc(sy * s.y + dy))),
                           ScaleSide(s.width, DisplayState.bufferWidth, lw),
                           ScaleSide(s.height, DisplayState.bufferHeight, lh)});
    } else if (mciDevice != nullptr) {
        const MovieRect r = MciMovieRect(s.x, s.y, s.width, s.height);
        PlaceMovieWindow(mciDevice, r);
    }
}

// The movie was played waiting to be seen: its clock starts once its first picture has been
// presented in the main window while that window is on screen, so that a movie played as the
// window first appears (a game's intro) is seen and heard from its start.
void PresentMoviePicture() {
    MovieHandle* m = graph != nullptr ? graph : mciDevice;
    if (m == nullptr) return;
    const WindowContext* main_window = WindowContextTable[0];
    if (main_window == nullptr || placed.width <= 0 || placed.height <= 0) {
        Shown(m);  // nothing of it is ever seen: no reason to wait
        return;
    }
    // A window meant to be seen that is not on screen yet (the first frame shows it, a frame
    // thread's show request is carried out a little later) keeps the first picture for later;
    // the backend is asked (a call that may have to wait for the main thread) only until then.
    // A window the game keeps hidden does not hold the movie.
    if (awaitingShown && main_window->shown > 0 && Platform->IsWindowShown(main_window->hwnd) == 0) return;
    int32_t w = 0, h = 0;
    const int32_t n = MoviePlayer->CopyPicture(m, nullptr, 0, &w, &h);
    if (n == 0 || n == picturesShown || w <= 0 || h <= 0) return;
    picture.resize(static_cast<size_t>(w) * h * 4);
    const int32_t copied = MoviePlayer->CopyPicture(m, picture.data(), static_cast<int64_t>(picture.size()), &w, &h);
    if (copied == 0) return;  // the next picture is being put in place: shown on a later frame
    if (static_cast<size_t>(w) * h * 4 != picture.size()) return;  // the size changed meanwhile: copied again
    picturesShown = copied;
    pictureWidth = w;
    pictureHeight = h;
    PresentKeptPicture(main_window);
    // Also after a failed present: a window that cannot show pictures must not hold the movie.
    if (awaitingShown) Shown(m);
}

int CoverMoviePicture() {
    // Only while the movie is what the window shows: once drawing goes on, the game's own
    // picture is in front.
    const WindowContext* main_window = WindowContextTable[0];
    if (!MovieBlocksDrawing() || (graph == nullptr && mciDevice == nullptr) || picturesShown == 0 ||
        main_window == nullptr || placed.width <= 0 || placed.height <= 0) {
        return 0;
    }
    const PlatformRect cover{placed.x, placed.y, placed.x + placed.width, placed.y + placed.height};
    SetMainPresentCover(&cover);
    return 1;
}

void UncoverMoviePicture() {
    SetMainPresentCover(nullptr);
    // Shown again too: a window whose content was lost (a resize) gets it back.
    if (const WindowContext* main_window = WindowContextTable[0]) PresentKeptPicture(main_window);
}

// ---- commands ---------------------------------------------------------------------------------

int CmdPlayMovie() {
    if (DecodeArguments(PLAY_MOVIE_SLOT) != 0) return -1;
    MovieStateRecord& s = MovieState;
    int32_t rect[4] = {s.x, s.y, s.width, s.height};
    ApplyRectArguments(rect);
    if (Arg(1) != nullptr) {
        char name[MOVIE_NAME_BYTES];
        const int r = TakeMediaFileArgument(name, rect);
        s.x = rect[0], s.y = rect[1], s.width = rect[2], s.height = rect[3];
        if (r != 0) return -1;
        std::memcpy(s.fileName, name, sizeof name);
        s.playing = 0;
    }
    s.x = rect[0], s.y = rect[1], s.width = rect[2], s.height = rect[3];
    if (const DecodedArgument* a = Arg(7)) {
        s.volume = Clamp32(a->value);
        if (DirectShow()) {
            SetMovieVolume(s.volume);
        } else {
            SetMciMovieVolume(s.volume);
        }
    }
    const DecodedArgument* mode = Arg(2);
    if (mode == nullptr) return 0;  // nothing asked beyond the settings
    if (mode->value == 0) {
        if (DirectShow()) {
            StopDirectShowMovie();
        } else {
            StopMciMovie();
        }
        s.playing = 0;
        return 0;
    }
    if (mode->value != 1) return 0;
    const WindowContext* main_window = WindowContextTable[0];
    const uint32_t owner = main_window != nullptr ? main_window->hwnd : 0;
    if (DirectShow()) {
        const int r = OpenDirectShowMovie(owner, s.fileName, DirectShowMovieRect(s.x, s.y, s.width, s.height),
                                          s.volume);
        if (r == -1) {
            ReportScriptError(MSG_MOVIE_EMPTY_NAME, 0);
            return -1;
        }
        if (r == -2) {
            ReportScriptErrorFormatted(MSG_MOVIE_OPEN_FAILED, 0, static_cast<const char*>(s.fileName));
            return -1;
        }
    } else {
        s.mciOpen = OpenMciMovie(owner, s.fileName, MciMovieRect(s.x, s.y, s.width, s.height));
        SetMciMovieVolume(s.volume);
        // A device that did not open never sends its end notice: "playing" would stay set
        // for good and a script waiting for the end would wait forever.
        if (s.mciOpen == 0) return 0;
    }
    s.playing = 1;
    return 0;
}

int CmdStopMovie() {
    if (DecodeArguments(STOP_MOVIE_SLOT) != 0) return -1;
    if (DirectShow()) {
        ReleaseDirectShowMovie();
    } else {
        CloseMciMovie();
    }
    MovieState.fileName[0] = 0;
    MovieState.playing = 0;
    MovieState.volume = 256;
    MovieState.mciOpen = 0;
    return 0;
}

int CmdQueryMovie() {
    if (DecodeArguments(QUERY_MOVIE_SLOT) != 0) return -1;
    const DecodedArgument* out = Arg(7);
    if (out == nullptr) return 0;
    const MovieStateRecord& s = MovieState;
    const int64_t answers[7] = {0, s.playing, s.x, s.y, s.width, s.height, s.volume};
    for (int32_t n = 1; n <= 6; n++) {
        if (Arg(n) != nullptr) {
            SetIntegerElement(out->referenceVariable, out->referenceElement, answers[n]);
            break;
        }
    }
    return 0;
}

int CmdMovieArgsOnly() { return DecodeArguments(MOVIE_ARGS_ONLY_SLOT) != 0 ? -1 : 0; }

void ResetMovieState() {
    MovieState = MovieStateRecord{"", 0, 0, 0, 0, 256, 0, 0};
    graph = nullptr;
    mciDevice = nullptr;
    awaitingShown = false;
    FlashHostState = FlashHostStateRecord{};
}

void InstallMovieHandlers() {
    InstallCommandHandler(PLAY_MOVIE_SLOT, CmdPlayMovie);
    InstallCommandHandler(STOP_MOVIE_SLOT, CmdStopMovie);
    InstallCommandHandler(QUERY_MOVIE_SLOT, CmdQueryMovie);
    InstallCommandHandler(MOVIE_ARGS_ONLY_SLOT, CmdMovieArgsOnly);
    InstallCommandHandler(PLAY_FLASH_SLOT, CmdPlayFlash);
    InstallCommandHandler(STOP_FLASH_SLOT, CmdStopFlash);
    InstallCommandHandler(QUERY_FLASH_SLOT, CmdQueryFlash);
}
