// The Flash commands. The Flash control is a Windows component that this system does not have,
// so the control library is never found: the first play of a run shows the notice box, every
// play makes its window record without a control, and the queries answer as for a missing
// control (not playing, frame 0, variable 0), so scripts that poll for the end go on at once.
#include <cstring>

#include "core/errors.h"
#include "host/display_state.h"
#include "media/movie.h"
#include "script/decode_args.h"
#include "script/variables.h"
#include "draw/presentation.h"
#include "window_context.h"

FlashHostStateRecord FlashHostState{};

// Shared with the movie commands (media/movie_commands.cpp).
void ApplyRectArguments(int32_t* rect4);
int TakeMediaFileArgument(char* out, int32_t* rect4);

namespace {

// "ATL.DLLが見つかりませんでした。"
const char TEXT_NO_CONTROL_LIBRARY[] =
    "ATL.DLL\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42";

const DecodedArgument* Arg(int32_t n) { return GivenArgument(n - 1); }

// The control's total frames, 0 when it could not be made. Looking for the library happens
// once per run; without it every call answers 0 at once.
int32_t CreateFlashControl() {
    FlashHostStateRecord& f = FlashHostState;
    if (f.loadTried == 0) {
        f.loadTried = 1;
        f.loaded = 0;  // there is no Flash control library on this system
        ShowMessageBox(nullptr, "%s", TEXT_NO_CONTROL_LIBRARY);
    }
    return 0;
}

// The control's answers; without a control (always here) their "no control" values.
int32_t IsFlashPlaying() { return 0; }
int32_t GetFlashCurrentFrame() { return 0; }
int32_t GetFlashVariable() { return 0; }

}  // namespace

void ReleaseFlashHost() {
    if (FlashHostState.references > 0) FlashHostState.references--;
}

int CmdPlayFlash() {
    if (DecodeArguments(PLAY_FLASH_SLOT) != 0) return -1;
    FlashHostStateRecord& f = FlashHostState;
    int32_t rect[4] = {f.x, f.y, f.width, f.height};
    ApplyRectArguments(rect);
    if (Arg(1) != nullptr) {
        char name[MOVIE_NAME_BYTES];
        const int r = TakeMediaFileArgument(name, rect);
        f.x = rect[0], f.y = rect[1], f.width = rect[2], f.height = rect[3];
        if (r != 0) return -1;
        std::memcpy(f.fileName, name, sizeof name);
        f.playing = 0;
    }
    f.x = rect[0], f.y = rect[1], f.width = rect[2], f.height = rect[3];
    const DecodedArgument* mode = Arg(2);
    if (mode == nullptr || mode->value != 1) return 0;
    // The child window: only its rectangle over the picture, as there is no control to draw
    // into it. A further play makes a further one, as the earlier window stays to the end.
    const WindowContext* m = WindowContextTable[0];
    const int32_t lw = m != nullptr ? m->width : 0, lh = m != nullptr ? m->height : 0;
    f.windowX = PictureOffset.x + f.x;
    f.windowY = PictureOffset.y + f.y;
    f.windowWidth = lw != 0 ? static_cast<int32_t>(int64_t{f.width} * DisplayState.bufferWidth / lw) : f.width;
    f.windowHeight = lh != 0 ? static_cast<int32_t>(int64_t{f.height} * DisplayState.bufferHeight / lh) : f.height;
    f.windowsMade++;
    f.window = static_cast<uint32_t>(f.windowsMade);
    f.totalFrames = CreateFlashControl();
    const DecodedArgument* kept = Arg(7);
    f.keptValue = kept != nullptr ? static_cast<int32_t>(kept->value) : 0;
    f.playing = 1;
    return 0;
}

int CmdStopFlash() {
    if (DecodeArguments(STOP_FLASH_SLOT) != 0) return -1;
    ReleaseFlashHost();
    FlashHostStateRecord& f = FlashHostState;
    f.fileName[0] = 0;
    f.playing = 0;
    f.keptValue = 0;
    f.totalFrames = 0;
    f.window = 0;
    return 0;
}

int CmdQueryFlash() {
    if (DecodeArguments(QUERY_FLASH_SLOT) != 0) return -1;
    const DecodedArgument* out = Arg(10);
    if (out == nullptr) return 0;
    const FlashHostStateRecord& f = FlashHostState;
    int32_t query = 0;
    for (int32_t n = 1; n <= 9 && query == 0; n++) {
        if (Arg(n) != nullptr) query = n;
    }
    int64_t answer = 0;
    switch (query) {
    case 0: return 0;
    case 1: answer = IsFlashPlaying(); break;
    case 2: answer = GetFlashVariable(); break;
    case 3: answer = f.x; break;
    case 4: answer = f.y; break;
    case 5: answer = f.width; break;
    case 6: answer = f.height; break;
    case 7: answer = f.playing != 0 ? GetFlashCurrentFrame() : 0; break;
    case 8: answer = f.playing != 0 ? f.keptValue : 0; break;
    default: answer = f.playing != 0 ? f.totalFrames : 0; break;
    }
    SetIntegerElement(out->referenceVariable, out->referenceElement, answer);
    return 0;
}
