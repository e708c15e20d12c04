// Sound objects, the request ring, the sound thread and its passes, suspension and the thread's
// error box. Streaming lives in sound_stream.cpp, fades and scales in sound_scales.cpp, the
// commands and request handlers in sound_commands.cpp.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/safe_format.h"
#include "core/span_kernels.h"
#include "host/frame_loop.h"
#include "host/startup.h"
#include "media/sound_system.h"
#include "platform/audio.h"
#include "platform/main_thread.h"
#include "platform/platform.h"
#include "platform/posix/engine_lock.h"
#include "script/engine_config.h"
#include "tree_payloads.h"
#include "window_context.h"

// Plays sound objects on a dedicated thread that producers drive through a fixed-size request
// ring. Producers post requests under the engine lock. The thread's loop sleeps, then under the
// same lock applies the focus and pause rule, runs queued requests through the handler table, and
// updates fades, positions and buffer refills. Suspension releases a playing sound's buffer but
// keeps a count of the bytes it played, and resumption reopens the decoder and seeks back to that
// point. A negative pass result sets the quit flag and shows an error box, while shutdown requests
// a stop, waits for the thread state to turn nonzero, and joins the thread. InitSoundRequests must
// run before StartSoundThread, which is the order StartSoundSystem uses.
SoundRequestRingRecord SoundRequestRing;
// Indexed by request code. A null entry means RunSoundRequests leaves r at 1, so the request is
// simply marked done and passed over.
SoundRequestHandler SoundRequestTable[SOUND_REQ_LAST + 1];
// Set to 1 while the focus rule has suspended the whole tree. In this file only ApplyFocusRule and
// InitSoundRequests write it.
uint8_t SoundsSuspended;
// Nonzero once OpenAudioDevice succeeded. It decides how the thread sleeps and whether
// StopSoundBuffer touches a buffer.
uint8_t SoundDeviceOpen;

// Declared ahead because ReleaseSoundDevice and FreeSoundTree call it before its definition.
void FreePendingDeletions();

namespace {

// Joinable from StartSoundThread until one of the joins in StopSoundThread or ReleaseSoundDevice.
std::thread soundThread;
// Shutdown's stop request, and what the thread sleeps on without a sound device so that the
// request wakes it at once.
std::atomic<bool> stopRequested;
// stopRequested is stored under this mutex, so the notify cannot fall between the waiter's
// predicate check and its sleep.
std::mutex wakeLock;
std::condition_variable wake;

// Sound error box texts (Shift-JIS).
const char TEXT_ERROR_NUMBER[] = "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81""F%d";
const char TEXT_NO_BUFFER[] = "\x83T\x83""E\x83\x93\x83h\x83o\x83""b\x83t\x83@\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81""B";
const char TEXT_PLAY_ERROR[] = "\x83T\x83""E\x83\x93\x83h\x8D\xC4\x90\xB6\x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81""B";
const char TEXT_POSITION_ERROR[] = "\x83T\x83""E\x83\x93\x83h\x8D\xC4\x90\xB6\x88\xCA\x92u\x8E\xE6\x93\xBE\x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81""B";
const char TEXT_OPEN_FAILED[] = "\x83t\x83@\x83""C\x83\x8B\x82\xAA\x8AJ\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81""B";
const char TEXT_OGG_UNRECOGNISED[] = "ogg\x83t\x83@\x83""C\x83\x8B\x82\xC6\x82\xB5\x82\xC4\x90\xB3\x82\xB5\x82\xAD\x94""F\x8E\xAF\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81""B";
const char TEXT_OGG_UNSEEKABLE[] = "\x83V\x81[\x83N\x82\xC5\x82\xAB\x82\xC8\x82\xA2ogg\x83t\x83@\x83""C\x83\x8B\x82\xC5\x82\xB5\x82\xBD\x81""B";
const char TEXT_OGG_CHAINED[] = "\x95\xA1\x90\x94\x8B\xC8\x98""A\x8C\x8BOGG\x82\xC9\x82\xCD\x91\xCE\x89\x9E\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81""B";
const char TEXT_OGG_NO_INFO[] = "ogg\x83t\x83@\x83""C\x83\x8B\x82\xCC\x8F\xDA\x8D\xD7\x82\xF0\x8E\xE6\x93\xBE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81""B";
const char TEXT_BUFFER_ERROR[] = "DirectSound\x83o\x83""b\x83t\x83@\x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81""B";
const char TEXT_BUFFER_ALLOC[] = "DirectSound\x83o\x83""b\x83t\x83@\x82\xAA\x8Am\x95\xDB\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81""B";
const char TEXT_BUFFER_CREATE[] = "DirectSound\x83o\x83""b\x83t\x83@\x8D\xEC\x90\xAC\x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81""B";
const char TEXT_OGG_REOPEN[] = "ogg\x83t\x83@\x83""C\x83\x8B\x82\xF0\x90\xB3\x82\xB5\x82\xAD\x8AJ\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81""B";
const char TEXT_OGG_SEEK[] = "ogg\x83t\x83@\x83""C\x83\x8B\x82\xF0\x83V\x81[\x83N\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81""B";
const char TEXT_WRITE_FAILED[] = "\x83T\x83""E\x83\x93\x83h\x83o\x83""b\x83t\x83@\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81""B";
const char TEXT_OGG_DECODE[] = "ogg\x83""f\x83R\x81[\x83h\x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81""B";
const char TEXT_INTERNAL[] = "\x83T\x83""E\x83\x93\x83h\x8A\xD6\x8CW\x82\xC5\x93\xE0\x95\x94\x83G\x83\x89\x81[\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81""B\x8F\x88\x97\x9D\x82\xF0\x92\xE2\x8E~\x82\xB5\x82\xDC\x82\xB7\x81""B\x0D\x0A\x0D\x0A\x82\xB1\x82\xCC\x83G\x83\x89\x81[\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xBD\x8F\xEA\x8D\x87\x81""A\x8BX\x82\xB5\x82\xAF\x82\xEA\x82\xCE\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x82\xC6\x88\xEA\x8F\x8F\x82\xC9\x0D\x0A\x83V\x83X\x83""e\x83\x80\x90\xA7\x8D\xEC\x8E\xD2\x82\xDC\x82\xC5\x82\xB2\x95\xF1\x8D\x90\x82\xA2\x82\xBD\x82\xBE\x82\xAF\x82\xDC\x82\xB7\x82\xC6\x94\xF1\x8F\xED\x82\xC9\x8F\x95\x82\xA9\x82\xE8\x82\xDC\x82\xB7\x81""B";
const char TEXT_CAPTION[] = "DEBUG Message";

// ---- tree walks -------------------------------------------------------------------------------

int SuspendVisit(TreeNode* node) { return SetSoundSuspended(node, 1); }
// Both visitors go through SetSoundSuspended; SetSoundTreeSuspended picks one by its flag.
int ResumeVisit(TreeNode* node) { return SetSoundSuspended(node, 0); }

// Yields null when there is no tree; sounds hang under the root's first child.
TreeNode* FirstSound() { return SoundTreeRoot != nullptr ? SoundTreeRoot->firstChild : nullptr; }

// ---- ring -------------------------------------------------------------------------------------

// Runs the pending requests in posting order; a request not yet done holds back the rest. A
// failing request is marked done before the error goes back, so its producer never waits on it.
int RunSoundRequests() {
    SoundRequestRingRecord& ring = SoundRequestRing;
    while (ring.read.load() != ring.write.load()) {
        const int32_t i = ring.read.load();
        int r = 1;
        const uint8_t code = ring.code[i];
        // A request runs only if its node still carries a sound object and its code is in range
        // with a handler installed. FreePendingDeletions nulls the node of deleted sounds, so
        // their leftover requests fall through here.
        if (SoundOf(ring.node[i]) != nullptr && code >= 1 && code <= SOUND_REQ_LAST &&
            SoundRequestTable[code] != nullptr) {
            r = SoundRequestTable[code](i);
        }
        // Zero means the handler has not finished. read is not advanced, so the same entry is
        // retried next pass and everything posted after it waits.
        if (r == 0) return 0;
        ring.done[i].store(1);
        ring.read.store((i + 1) % SOUND_RING_SIZE);
        // Both positive and negative results consume the entry; only a negative one ends the pass
        // early.
        if (r < 0) return r;
    }
    return 0;
}

// ---- focus rule -------------------------------------------------------------------------------

// The active byte, the pause and the running-while-inactive setting are written by the main,
// frame and script threads; each is atomic and read once here, so one pass sees one state.
int ApplyFocusRule() {
    const WindowContext* main_window = WindowContextTable[0];
    // With no main window, the program counts as active.
    const uint8_t active = main_window != nullptr ? static_cast<uint8_t>(main_window->active) : 1;
    const uint8_t paused = TimersPaused.load();
    // -1 leaves things as they are, 1 suspends the tree, 0 resumes it.
    int flag = -1;
    // Without running while inactive, either a pause or a lost focus suspends, and only an
    // unpaused, active window resumes. For example, paused=0, active=0 and suspended=0 gives flag
    // 1; later, with active=1, it gives flag 0.
    if (!RunWhileInactive.load()) {
        if (paused == 1 || (!active && SoundsSuspended == 0)) {
            if (SoundsSuspended == 0) flag = 1;
        } else if (paused == 0 && active && SoundsSuspended == 1) {
            flag = 0;
        }
    } else if (paused == 1 && SoundsSuspended == 0) {
        flag = 1;
    } else if (paused == 0 && SoundsSuspended == 1) {
        flag = 0;
    }
    if (flag < 0) return 0;
    SoundsSuspended = static_cast<uint8_t>(flag);
    // A negative result from any sound's suspend or resume becomes the pass's error.
    return SetSoundTreeSuspended(FirstSound(), flag);
}

// ---- thread -----------------------------------------------------------------------------------

// The sleep between passes: on the device's clock with a device, else a real wait that the
// stop request cuts short.
void WaitBetweenPasses(uint32_t ms) {
    // With a device, the stop request is not checked while waiting. RunSoundLoop checks it after
    // the following pass instead.
    if (SoundDeviceOpen) {
        AudioWait(ms);
        return;
    }
    std::unique_lock<std::mutex> hold(wakeLock);
    // The predicate is tested before sleeping, so a stop already requested returns at once.
    wake.wait_for(hold, std::chrono::milliseconds(ms), [] { return stopRequested.load(); });
}

void RunSoundLoop() {
    for (;;) {
        // The loop waits 3 ms while requests are queued and 20 ms otherwise, so posted work is
        // picked up sooner.
        WaitBetweenPasses(SoundRequestRing.read.load() != SoundRequestRing.write.load() ? 3 : 20);
        const int r = RunSoundPass();
        // An error shows the box and leaves the loop; the thread then still frees everything in
        // SoundThreadProc.
        if (r < 0) {
            ReportSoundError(r);
            return;
        }
        // A positive result means the pass saw the quit flag.
        if (r > 0 || stopRequested.load()) return;
    }
}

void ReleaseAllSounds() {
    EnterEngineLock();
    // Lets the device play out what it holds before everything is stopped.
    if (SoundDeviceOpen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The lock is given up and taken again between the wait and the freeing, so other lock holders
    // can run in between.
    LeaveEngineLock();
    EnterEngineLock();
    FreeSoundTree(FirstSound());
    FreeOrphanSounds();
    LeaveEngineLock();
}

void SoundThreadProc() {
    RunSoundLoop();
    ReleaseAllSounds();
    EnterEngineLock();
    // Set only after every sound is freed. StopSoundThread and WaitSoundRequest poll this value to
    // know the thread is done.
    SoundThreadState = 1;
    LeaveEngineLock();
}

// Frees a node that DeleteSound unlinked, with its sound object.
void FreeDeletedNode(TreeNode* node) {
    SoundObject* sound = SoundOf(node);
    // The payload is detached first, so the node never refers to the freed object.
    node->payload = nullptr;
    FreeSoundObjectPayload(sound);
    FreeTreeNode(node);
}

}  // namespace

// ---- objects ----------------------------------------------------------------------------------

SoundObject* SoundOf(TreeNode* node) {
    // Accepts null and returns null, which lets callers test node and payload in one step.
    return node != nullptr ? static_cast<SoundObject*>(node->payload) : nullptr;
}

SoundObject* NewRootSoundObject() {
    // The zero fill means every field NewSoundObject does not set starts at 0, including state and
    // suspendedAt.
    return static_cast<SoundObject*>(AllocZeroed(sizeof(SoundObject)));
}

SoundObject* NewSoundObject(TreeNode* node) {
    if (node == nullptr) return nullptr;
    SoundObject* sound = NewRootSoundObject();
    if (sound == nullptr) {
        // On failure the node's payload is left untouched.
        ReportEngineError(MSG_OUT_OF_MEMORY, 1);
        return nullptr;
    }
    // Pan, volume and both fade targets all start at 256.
    sound->enabled = 1;
    sound->pan = 256;
    sound->volume = 256;
    sound->fadeTarget = 256;
    sound->previousFadeTarget = 256;
    node->payload = sound;
    return sound;
}

void FreeSoundObjectPayload(SoundObject* sound) {
    // The node's payload pointer is not cleared here; FreeDeletedNode clears it itself.
    if (sound == nullptr) return;
    FreeSoundData(sound);
    std::free(sound);
}

void ReleaseSoundBuffer(SoundObject* sound) {
    // Only the playback side is released. fileData stays, which is what lets ResumeSound reopen
    // the decoder after a suspension.
    CloseSoundStream(sound);
    if (sound->buffer != 0) {
        AudioStop(sound->buffer);
        AudioReleaseBuffer(sound->buffer);
        sound->buffer = 0;
    }
    std::free(sound->decodeBuffer);
    sound->decodeBuffer = nullptr;
    std::free(sound->carryBuffer);
    sound->carryBuffer = nullptr;
}

// Every road to state 0 frees the data here, so this is also where a suspension ends: an empty
// sound has nothing to resume, and a sound loaded and started afresh must not be taken for a
// suspended one (the resume would open its decoder a second time over live buffers).
void FreeSoundData(SoundObject* sound) {
    ReleaseSoundBuffer(sound);
    sound->suspendedAt = 0;
    std::free(sound->fileData);
    sound->fileData = nullptr;
    sound->pcmData = nullptr;
    sound->fileSize = 0;
    sound->pcmSize = 0;
    sound->start = 0;
    sound->loopStart = 0;
}

int StopSoundBuffer(SoundObject* sound) {
    // Returns 1 only when a buffer was actually stopped.
    if (!SoundDeviceOpen || sound->buffer == 0) return 0;
    AudioStop(sound->buffer);
    return 1;
}

uint8_t* NewSilentWaveImage() {
    // calloc zero-fills, so the sample bytes after the header are silence without being written.
    uint8_t* p = static_cast<uint8_t*>(std::calloc(1, SOUND_SILENT_WAV_BYTES));
    if (p == nullptr) return nullptr;
    auto put32 = [p](int at, uint32_t v) {
        for (int i = 0; i < 4; i++) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put16 = [p](int at, uint16_t v) {
        p[at] = static_cast<uint8_t>(v);
        p[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    std::memcpy(p, "RIFF", 4);
    // The header ends at byte 58, and 58 + 1872 data bytes = 1930; the RIFF size excludes the
    // first 8 bytes, giving 1922.
    put32(4, 1922);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    // The fmt chunk is 18 bytes: 16 for PCM plus the 2-byte extra-size field at offset 36.
    put32(16, 18);
    put16(20, 1);       // PCM
    put16(22, 2);       // channels
    put32(24, 44100);
    // Byte rate = 44100 frames × 4-byte block (2 channels × 16 bits) = 176400.
    put32(28, 176400);
    put16(32, 4);       // block align
    put16(34, 16);      // bits
    put16(36, 0);       // extra size
    std::memcpy(p + 38, "fact", 4);
    put32(42, 4);
    put32(46, 468);     // frames
    std::memcpy(p + 50, "data", 4);
    // 468 frames × 4 bytes = 1872.
    put32(54, 1872);    // 468 frames of zeros follow
    return p;
}

// ---- device and start-up ----------------------------------------------------------------------

int CreateSoundDevice() {
    SoundDeviceOpen = static_cast<uint8_t>(OpenAudioDevice());
    return SoundDeviceOpen;
}

void ReleaseSoundDevice() {
    // The thread is joined first, so nothing else reads the ring while the leftovers are freed.
    if (soundThread.joinable()) soundThread.join();
    EnterEngineLock();
    FreePendingDeletions();
    FreeOrphanSounds();
    LeaveEngineLock();
    // The device closes last, after every buffer is gone.
    if (SoundDeviceOpen) CloseAudioDevice();
    SoundDeviceOpen = 0;
}

void InitSoundRequests() {
    // read equal to write means the ring is empty. The handlers are installed before the thread
    // can look up any code.
    SoundRequestRing.read.store(0);
    SoundRequestRing.write.store(0);
    for (auto& d : SoundRequestRing.done) d.store(0);
    std::memset(SoundRequestRing.node, 0, sizeof SoundRequestRing.node);
    SoundsSuspended = 0;
    InstallSoundHandlers();
}

// The running state is set before the thread starts, so a shutdown that comes first still
// waits for it.
void StartSoundThread() {
    // Cleared so that a stop left over from an earlier shutdown cannot end the new thread at once.
    stopRequested.store(false);
    EnterEngineLock();
    SoundThreadState = 0;
    LeaveEngineLock();
    soundThread = std::thread(SoundThreadProc);
}

void StopSoundThread() {
    if (!soundThread.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(wakeLock);
        // Stored under wakeLock to pair with the wait in WaitBetweenPasses.
        stopRequested.store(true);
    }
    wake.notify_all();
    for (;;) {
        EnterEngineLock();
        const uint8_t state = SoundThreadState;
        LeaveEngineLock();
        if (state != 0) break;
        // On the main thread, the loop keeps handling calls queued for it while waiting, because
        // the sound thread's error box is shown on the main thread.
        if (IsMainThread()) {
            WaitForMainThreadCalls(1);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // By now the state is nonzero, so the thread has finished freeing and the join does not block
    // long.
    soundThread.join();
}

int CreateRootSound() {
    // Returns -1 if the node or its object cannot be made. The three requests are only posted, not
    // waited on; the thread runs them in this order.
    TreeNode* node = CreateTreeNode(SoundTreeRoot, "ROOT", 0, SOUND_ROOT_SORT_KEY, nullptr);
    if (node == nullptr) return -1;
    SoundObject* sound = NewSoundObject(node);
    if (sound == nullptr) return -1;
    std::memcpy(sound->fileName, " ", 2);
    sound->fileType = 2;
    PostSoundRequest(node, SOUND_REQ_VOLUME, 2);
    PostSoundRequest(node, SOUND_REQ_LOAD, 0, " ");
    PostSoundRequest(node, SOUND_REQ_PLAY, 0);
    return 0;
}

int StartSoundSystem() {
    InitSoundRequests();
    StartSoundThread();
    // The thread runs even with sound disabled; only the root sound is skipped.
    if (SoundEnabled && CreateRootSound() != 0) return -1;
    return 0;
}

int32_t PostSoundRequest(TreeNode* node, uint8_t code, int32_t parameter, const char* name) {
    EnterEngineLock();
    SoundRequestRingRecord& ring = SoundRequestRing;
    const int32_t i = ring.write.load();
    // The ring counts as full when the next write slot would equal read, so it holds at most
    // SOUND_RING_SIZE - 1 entries. A full ring reports an error and returns -1.
    if ((i + 1) % SOUND_RING_SIZE == ring.read.load()) {
        LeaveEngineLock();
        ReportEngineError(MSG_SOUND_RING_FULL, 0);
        return -1;
    }
    ring.node[i] = node;
    ring.code[i] = code;
    ring.parameter[i] = parameter;
    ring.name[i][0] = '\0';
    if (name != nullptr) {
        // Longer names are cut to SOUND_NAME_SIZE - 1 bytes and always terminated.
        std::strncpy(ring.name[i], name, SOUND_NAME_SIZE - 1);
        ring.name[i][SOUND_NAME_SIZE - 1] = '\0';
    }
    // done is cleared before write advances, so a waiter on this slot never sees the previous
    // occupant's done flag.
    ring.done[i].store(0);
    ring.write.store((i + 1) % SOUND_RING_SIZE);
    LeaveEngineLock();
    // The slot index is what WaitSoundRequest takes.
    return i;
}

void WaitSoundRequest(int32_t entry) {
    // A failed post (-1) returns immediately.
    if (entry < 0) return;
    for (;;) {
        // Waiting also ends on quit, or once the thread has finished, so a failing or stopped
        // thread can never leave a producer stuck.
        if (SoundRequestRing.done[entry].load() != 0 || QuitFlag.load() != 0) return;
        EnterEngineLock();
        const uint8_t state = SoundThreadState;
        LeaveEngineLock();
        if (state != 0) return;
        // On the main thread, calls queued for it are handled while waiting, so the sound thread
        // can make progress.
        if (IsMainThread()) ServeMainThreadCalls();
        Platform->Sleep(1);
    }
}

int RunSoundPass() {
    EnterEngineLock();
    TreeNode* first = FirstSound();
    int r = ApplyFocusRule();
    if (r >= 0) r = RunSoundRequests();
    // Read again because request handlers may have changed the tree's first child.
    first = FirstSound();
    if (r >= 0) r = UpdateSoundFades(first);
    if (r >= 0) r = TrackSoundPositions(first);
    if (r >= 0) r = RefillSoundBuffers(first);
    // Read while still holding the lock; a set flag makes the pass return 1 and ends the loop.
    const bool quit = QuitFlag.load() != 0;
    LeaveEngineLock();
    if (r < 0) return r;
    return quit ? 1 : 0;
}

void FormatSoundError(int error, char* out, int size) {
    // Codes not listed fall back to TEXT_INTERNAL.
    const char* text = TEXT_INTERNAL;
    switch (error) {
    case -1: case -310: case -330: case -410: case -430: case -1010: text = TEXT_NO_BUFFER; break;
    case -110: case -120: case -440: text = TEXT_PLAY_ERROR; break;
    case -320: case -340: case -420: text = TEXT_POSITION_ERROR; break;
    case -1020: text = TEXT_OPEN_FAILED; break;
    case -1030: text = TEXT_OGG_UNRECOGNISED; break;
    case -1040: text = TEXT_OGG_UNSEEKABLE; break;
    case -1045: text = TEXT_OGG_CHAINED; break;
    case -1050: text = TEXT_OGG_NO_INFO; break;
    case -1060: case -1080: text = TEXT_BUFFER_ERROR; break;
    case -1070: case -1090: text = TEXT_BUFFER_ALLOC; break;
    case -1120: text = TEXT_BUFFER_CREATE; break;
    case -2010: case -3010: text = TEXT_OGG_REOPEN; break;
    case -2020: case -3020: text = TEXT_OGG_SEEK; break;
    case -3030: text = TEXT_WRITE_FAILED; break;
    case -90001: case -90002: text = TEXT_OGG_DECODE; break;
    default: break;
    }
    // -1045 shows its text alone, without a number.
    if (error == -1045) {
        const FormatArg only[] = {MakeFormatArg(text)};
        SafeFormatArgs(out, static_cast<size_t>(size), "%s", only, 1);
        return;
    }
    char number[64];
    // The number is printed negated; for example, -1020 becomes 1020 in TEXT_ERROR_NUMBER,
    // followed by a blank line and TEXT_OPEN_FAILED.
    const FormatArg value[] = {MakeFormatArg(-int64_t{error})};
    SafeFormatArgs(number, sizeof number, TEXT_ERROR_NUMBER, value, 1);
    const FormatArg parts[] = {MakeFormatArg(number), MakeFormatArg(text)};
    SafeFormatArgs(out, static_cast<size_t>(size), "%s\n\n%s", parts, 2);
}

// The quit flag goes first: every producer waiting on this thread stops waiting, and the box
// (shown on the main thread) cannot meet a script stuck in a wait.
void ReportSoundError(int error) {
    QuitFlag.store(1);
    char text[1024];
    FormatSoundError(error, text, sizeof text);
    Platform->MessageBox(0, text, TEXT_CAPTION, KR_MB_OK);
    QuitFlag.store(1);
}

void FreeSoundTree(TreeNode* first) {
    // Only sound data is freed; nodes and tree links stay. Folders are walked recursively.
    for (TreeNode* n = first; n != nullptr; n = n->nextSibling) {
        if (SoundObject* sound = SoundOf(n)) FreeSoundData(sound);
        if (n->isFolder) FreeSoundTree(n->firstChild);
    }
    // Only the top-level call matches FirstSound, so pending deletions are freed once rather than
    // at every folder level.
    if (first == FirstSound()) FreePendingDeletions();
}

// Nodes deleted while their unload was still waiting in the ring: nothing will run it now.
void FreePendingDeletions() {
    SoundRequestRingRecord& ring = SoundRequestRing;
    for (int32_t i = ring.read.load(); i != ring.write.load(); i = (i + 1) % SOUND_RING_SIZE) {
        TreeNode* node = ring.node[i];
        // Only an unload with parameter 1 marks a node that DeleteSound unlinked.
        if (ring.code[i] != SOUND_REQ_UNLOAD || ring.parameter[i] != 1 || node == nullptr) continue;
        // Every request for the node goes with it.
        for (int32_t j = ring.read.load(); j != ring.write.load(); j = (j + 1) % SOUND_RING_SIZE) {
            // The scan also nulls entry i itself. That keeps a second unload for the same node
            // from freeing it twice, and makes RunSoundRequests skip these entries.
            if (ring.node[j] == node) ring.node[j] = nullptr;
        }
        FreeDeletedNode(node);
    }
}

// Called by the unload handler for a node DeleteSound has unlinked: every earlier request for
// it has run, and nothing can post another one.
void FreeDeletedSound(TreeNode* node) { FreeDeletedNode(node); }

// ---- suspension -------------------------------------------------------------------------------

int SetSoundTreeSuspended(TreeNode* first, int flag) {
    // Stops and returns at the first negative visit result, as WalkSoundTree reports it.
    return WalkSoundTree(first, flag ? SuspendVisit : ResumeVisit);
}

int IsSoundEnabledInTree(TreeNode* node) {
    // Walks from the node up through its parents until a node with no name. Parents with no sound
    // object are passed over.
    for (TreeNode* n = node; n != nullptr && n->name != nullptr; n = n->parent) {
        const SoundObject* s = SoundOf(n);
        // Any node on the chain whose enabled is not 1 makes the sound count as disabled.
        if (s != nullptr && s->enabled != 1) return 0;
    }
    return 1;
}

int IsSoundPausedInTree(TreeNode* node) {
    for (TreeNode* n = node; n != nullptr && n->name != nullptr; n = n->parent) {
        const SoundObject* s = SoundOf(n);
        if (s != nullptr && s->paused) return 1;
    }
    return 0;
}

int SetSoundSuspended(TreeNode* node, int flag) {
    if (flag) return SuspendSound(node);
    // Suspending is unconditional. Resuming happens only when the whole chain is enabled and
    // unpaused, so a sound paused by script stays suspended.
    if (IsSoundEnabledInTree(node) == 1 && IsSoundPausedInTree(node) == 0) return ResumeSound(node);
    return 0;
}

int SuspendSound(TreeNode* node) {
    SoundObject* s = SoundOf(node);
    // Only sounds in a state above 1 that are not already suspended are handled.
    if (s == nullptr || s->state <= 1 || s->suspendedAt != 0) return 0;
    if (QuitFlag.load() != 0) {
        // During quit the sound is muted rather than suspended, and no error can arise.
        MuteSoundForQuit(node);
        return 0;
    }
    if (s->buffer == 0) return -410;
    uint32_t cursor = 0;
    if (AudioGetPosition(s->buffer, &cursor, nullptr) != 0) return -420;
    int64_t delta = int64_t{cursor} - s->lastPlayCursor;
    // Handles the cursor wrapping around the buffer. For example, with bufferBytes 8000, last 7000
    // and cursor 1000: -6000 + 8000 = 2000 bytes played.
    if (cursor < s->lastPlayCursor) delta += s->bufferBytes;
    s->playedBytes += delta;
    s->lastPlayCursor = cursor;
    ReleaseSoundBuffer(s);
    s->suspendedAt = Platform->GetTime();
    // A clock reading of 0 is stored as 1, because 0 means not suspended.
    if (s->suspendedAt == 0) s->suspendedAt = 1;  // 0 means "not suspended"
    return 0;
}

int ResumeSound(TreeNode* node) {
    SoundObject* s = SoundOf(node);
    if (s == nullptr || s->state <= 1 || s->suspendedAt == 0) return 0;
    s->halfFilled = 1;
    // Played bytes become milliseconds. For example, 352800 bytes at 176400 bytes per second gives
    // 2000 ms; with no byte rate, playback restarts at 0.
    int32_t start = s->bytesPerSecond > 0 ? static_cast<int32_t>(s->playedBytes * 1000 / s->bytesPerSecond) : 0;
    s->playedBytes = 0;
    s->lastPlayCursor = 0;
    s->carryBytes = 0;
    s->silenceBytes = 0;
    const int32_t end = s->end;
    int r = OpenSoundDecoder(s);
    // end is saved and restored around opening the decoder, so an end point set earlier survives
    // the reopen.
    s->end = end;
    if (r < 0) return r;
    // A position at or past end restarts from the beginning.
    if (start >= s->end) start = 0;
    s->start = start;
    r = SeekSound(s, start);
    if (r < 0) return r;
    // The count restarts from where the seek actually landed, not from the requested time.
    s->playedBytes = s->decodePosition;
    s->halfFilled = 1;
    s->writeOffset = 0;
    r = FillSoundHalf(s);
    if (r < 0) return r;
    ApplySoundVolume(node, s->fadeTarget);
    SetBufferPan(s, s->pan);
    SetBufferFrequency(s, s->rate);
    if (s->buffer == 0) return -430;
    if (AudioPlay(s->buffer) != 0) return -440;
    // Cleared only once play has begun; every earlier failure returns with the sound still marked
    // suspended.
    s->suspendedAt = 0;
    return 0;
}
