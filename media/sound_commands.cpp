// The sound commands (create and change, delete, query) on the script thread, and the request
// handlers the sound thread runs for them.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/data_files.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "data_file.h"
#include "image/cg_commands.h"
#include "media/sound_system.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "platform/posix/engine_lock.h"
#include "script/command_table.h"
#include "script/decode_args.h"
#include "script/engine_config.h"
#include "script/variables.h"
#include "host/startup.h"
#include "tree_payloads.h"

namespace {

// The unload request's parameter when DeleteSound posted it: the sound thread frees the node
// after unloading it, once every earlier request for it has run.
constexpr int32_t UNLOAD_AND_FREE = 1;

SoundObject* EntrySound(int32_t i) { return SoundOf(SoundRequestRing.node[i]); }
int32_t EntryParameter(int32_t i) { return SoundRequestRing.parameter[i]; }

void MuteBuffer(SoundObject* s) {
    if (s->buffer != 0) AudioSetVolume(s->buffer, AUDIO_SILENT_VOLUME);
}

// ---- loading and starting ---------------------------------------------------------------------

int LoadSoundFile(SoundObject* s, int64_t sortKey) {
    // Returns -1010 when file data is already held. The root node's sort key gets a generated
    // silent wave image instead of a file. A data file larger than INT32_MAX is freed and refused,
    // since fileSize is 32-bit. Otherwise the result is OpenSoundDecoder's.
    if (s->fileData != nullptr) return -1010;
    if (sortKey == SOUND_ROOT_SORT_KEY) {
        s->fileData = NewSilentWaveImage();
        if (s->fileData == nullptr) return -1020;
        s->fileSize = SOUND_SILENT_WAV_BYTES;
    } else {
        DataFile file{};
        if (OpenDataFile(&file, s->fileName, 0, 1) != 0 || file.data == nullptr) return -1020;
        if (file.size > INT32_MAX) {
            std::free(file.data);
            return -1020;
        }
        s->fileData = file.data;
        s->fileSize = static_cast<int32_t>(file.size);
    }
    return OpenSoundDecoder(s);
}

int StartSoundPlayback(TreeNode* node, SoundObject* s, int32_t error) {
    // The start position is used only when it lies before the end. Otherwise the sound seeks to 0.
    // For example, start 500 with end 0 (as after a load) seeks to 0.
    int r = SeekSound(s, s->start < s->end ? s->start : 0);
    if (r < 0) return r;
    // The play counters restart at the seek point before the first half is filled.
    s->playedBytes = s->decodePosition;
    s->halfFilled = 1;
    s->writeOffset = 0;
    r = FillSoundHalf(s);
    if (r < 0) return r;
    SetBufferVolume(node, 0);
    SetBufferPan(s, s->pan);
    if (s->buffer == 0) return -1;
    // The caller's error code tells the two callers apart: -110 when the sound was loaded just
    // now, -120 when it was already loaded.
    if (AudioPlay(s->buffer) != 0) return error;
    SetUpSoundFade(s, s->fadeTime, 0, s->fadeTarget);
    // The fade runs from volume 0 toward fadeTarget. State 2 is one of the states 2..4 that query
    // 4 reports as playing.
    s->state = 2;
    return 1;
}

// ---- request handlers -------------------------------------------------------------------------

int HandleLoad(int32_t i) {
    SoundObject* s = EntrySound(i);
    // A sound that is not empty is only unloaded here and not loaded. LoadFromArgument therefore
    // posts and waits for an unload first, so that this request sees state 0.
    if (s->state != 0) {
        MuteBuffer(s);
        FreeSoundData(s);
        s->state = 0;
        return 0;
    }
    std::memcpy(s->fileName, SoundRequestRing.name[i], SOUND_NAME_SIZE);
    s->loopCounter = 0;
    s->halfFilled = 1;
    // The defaults are pan 256 and rate 256, with start, loop start and end at 0. These are the
    // values HandleStartPosition and the others later change.
    s->pan = 256;
    s->rate = 256;
    s->start = s->loopStart = s->end = 0;
    s->playedBytes = 0;
    const int r = LoadSoundFile(s, SoundRequestRing.node[i]->sortKey);
    if (r < 0) {
        FreeSoundData(s);  // a refused file leaves the sound empty
        return r;
    }
    s->state = 1;
    return 1;
}

void ClearPlayCounters(SoundObject* s) {
    s->lastPlayCursor = 0;
    s->carryBytes = 0;
    s->silenceBytes = 0;
    s->fadeStartTime = Platform->GetTime();
    s->fadeDoneTime = 0;
}

// The entry's parameter is the fade time in every state.
int HandlePlay(int32_t i) {
    TreeNode* node = SoundRequestRing.node[i];
    SoundObject* s = SoundOf(node);
    s->fadeTime = EntryParameter(i);
    switch (s->state) {
    case 0: {
        // A sound whose name was cleared by an unload has nothing to load, so the play is answered
        // as done.
        if (s->fileName[0] == '\0') return 1;
        s->halfFilled = 1;
        s->start = 0;
        s->playedBytes = 0;
        ClearPlayCounters(s);
        const int r = LoadSoundFile(s, node->sortKey);
        if (r < 0) {
            FreeSoundData(s);
            return r;
        }
        return StartSoundPlayback(node, s, -110);
    }
    case 1:
        ClearPlayCounters(s);
        return StartSoundPlayback(node, s, -120);
    case 2:
    case 3:
        // The change passed is the target less the volume (state 3), or the target less the
        // previous target (state 2). For example, state 3 with volume 80 and target 200 passes
        // 120.
        SetUpSoundFade(s, s->fadeTime, s->volume,
                       s->fadeTarget - (s->state == 3 ? s->volume : s->previousFadeTarget));
        s->state = 2;
        return 1;
    default: {
        // Fading out: start again from the beginning on the next pass, fading in to the level
        // the fade-out started from.
        const int32_t v = s->fadeStartVolume;
        s->fadeStartVolume = s->fadeTarget;
        s->fadeTarget = v;
        MuteBuffer(s);
        FreeSoundData(s);
        s->state = 0;
        return 0;
    }
    }
}

int PauseVisit(TreeNode* node) { return SetSoundSuspended(node, 1); }
int UnpauseVisit(TreeNode* node) { return SetSoundSuspended(node, 0); }

// The parameter is 1 to pause and 0 to resume. For a folder the same flag is walked over
// everything below it, starting at its first child. The first negative result is returned;
// anything else answers 1.
int HandlePause(int32_t i) {
    TreeNode* node = SoundRequestRing.node[i];
    const int32_t flag = EntryParameter(i);
    SoundOf(node)->paused = static_cast<uint8_t>(flag);
    int r = SetSoundSuspended(node, flag);
    if (r >= 0 && node->isFolder) r = WalkSoundTree(node->firstChild, flag ? PauseVisit : UnpauseVisit);
    return r < 0 ? r : 1;
}

int HandleStop(int32_t i) {
    SoundObject* s = EntrySound(i);
    // States 0 and 1 are not playing, so there is nothing to stop.
    if (s->state < 2) return 1;
    // The change is negative, so the fade goes down to 0 from the current volume. State 4 marks
    // the fade-out that HandlePlay's default case recognizes.
    SetUpSoundFade(s, EntryParameter(i), s->volume, s->state == 2 ? -s->previousFadeTarget : -s->volume);
    s->fadeTarget = 0;
    s->state = 4;
    return 1;
}

int HandleVolume(int32_t i) {
    SoundObject* s = EntrySound(i);
    // All three levels take the new value, so a later play or stop fade computes its change from
    // it rather than from an older target.
    s->volume = s->fadeTarget = s->previousFadeTarget = EntryParameter(i);
    ApplySoundVolume(SoundRequestRing.node[i], s->volume);
    return 1;
}

int HandleFadeTarget(int32_t i) {
    SoundObject* s = EntrySound(i);
    // The old target is kept for the state 2 change arithmetic in HandlePlay and HandleStop.
    s->previousFadeTarget = s->fadeTarget;
    s->fadeTarget = EntryParameter(i);
    return 1;
}

int HandleLoopCount(int32_t i) {
    SoundObject* s = EntrySound(i);
    // Loop count, positions, pan and frequency are ignored on an empty sound (state 0).
    if (s->state != 0) s->loopCounter = EntryParameter(i);
    return 1;
}

int HandleEndPosition(int32_t i) {
    SoundObject* s = EntrySound(i);
    const int32_t p = EntryParameter(i);
    // The end is clamped to the length. For example, length 1000 and p 1500 give 1000.
    if (s->state != 0) s->end = p > s->length ? static_cast<int32_t>(s->length) : p;
    return 1;
}

int HandleStartPosition(int32_t i) {
    SoundObject* s = EntrySound(i);
    const int32_t p = EntryParameter(i);
    // A start at or past the length becomes 0. For example, length 1000 and p 1000 give 0.
    if (s->state != 0) s->start = p < s->length ? p : 0;
    return 1;
}

int HandleLoopStart(int32_t i) {
    SoundObject* s = EntrySound(i);
    const int32_t p = EntryParameter(i);
    if (s->state != 0) s->loopStart = p < s->length ? p : 0;
    return 1;
}

int HandlePan(int32_t i) {
    SoundObject* s = EntrySound(i);
    if (s->state == 0) return 1;
    s->pan = EntryParameter(i);
    SetBufferPan(s, s->pan);
    return 1;
}

int HandleFrequency(int32_t i) {
    SoundObject* s = EntrySound(i);
    if (s->state == 0) return 1;
    s->rate = EntryParameter(i);
    SetBufferFrequency(s, s->rate);
    return 1;
}

int HandleExists(int32_t) { return 1; }

int HandleUnload(int32_t i) {
    SoundObject* s = EntrySound(i);
    if (s->state != 0) {
        // Clearing the name makes a later play in state 0 return at once instead of loading the
        // file again.
        s->fileName[0] = '\0';
        MuteBuffer(s);
        FreeSoundData(s);
        s->state = 0;
    }
    // Only DeleteSound posts this parameter. The node is freed here, after every earlier request
    // for it has run, and the entry's node pointer is cleared.
    if (EntryParameter(i) == UNLOAD_AND_FREE) {
        FreeDeletedSound(SoundRequestRing.node[i]);
        SoundRequestRing.node[i] = nullptr;
    }
    return 1;
}

// ---- command helpers --------------------------------------------------------------------------

const DecodedArgument* Arg(int32_t n) { return GivenArgument(n - 1); }
const char* ArgText(const DecodedArgument* a) { return a != nullptr && a->text != nullptr ? a->text : ""; }
// Keeps only the low 32 bits of the decoded 64-bit value.
int32_t Low32(const DecodedArgument* a) { return static_cast<int32_t>(a->value); }

// Posts and, when asked, waits.
void Request(TreeNode* node, uint8_t code, int32_t parameter, bool wait) {
    const int32_t entry = PostSoundRequest(node, code, parameter);
    if (wait) WaitSoundRequest(entry);
}

// The node of a script path, created when the command may create it. 0 go on, 1 stop quietly,
// -1 failure (reported).
int FindOrCreateSound(TreeNode** out) {
    char path[TREE_PATH_SIZE];
    // A kind of 1 is a folder, as the isFolder argument of CreateTreeNode shows.
    const int kind = ResolveScriptPath(path, sizeof path, ArgText(Arg(1)), CurrentSoundFolder, 0);
    if (kind < 0) return -1;
    TreeNode* node = FindNodeByPath(SoundTreeRoot, path, static_cast<int8_t>(kind));
    if (node == nullptr) {
        if (kind == 1 && Arg(3) != nullptr) {
            ReportScriptErrorFormatted(MSG_SOUND_FOLDER_WITH_FILE, 1, CommandSlotName(SOUND_SLOT));
            return -1;
        }
        // A missing sound is created only when argument 3 names a file. Without one the command
        // stops quietly. A folder is created without a file.
        if (kind != 1 && Arg(3) == nullptr) return 1;
        EnterEngineLock();
        // The node and its sound object are made under the engine lock. If the object cannot be
        // made, the command fails with -1.
        node = CreateTreeNode(SoundTreeRoot, path, static_cast<uint8_t>(kind == 1), 1, nullptr);
        if (node != nullptr && NewSoundObject(node) == nullptr) node = nullptr;
        LeaveEngineLock();
        if (node == nullptr) return -1;
    }
    *out = node;
    return 0;
}

// Argument 3: unload what is there, find the file and load it. 0 go on, 1 stop quietly, -1
// failure.
int LoadFromArgument(TreeNode* node, SoundObject* s) {
    EnterEngineLock();
    // The state is read under the lock because the sound thread writes it.
    const uint8_t state = s->state;
    LeaveEngineLock();
    if (state != 0) Request(node, SOUND_REQ_UNLOAD, 0, true);
    DataFile file{};
    char found[DATA_NAME_SIZE] = {};
    const int located = LocateResourceFile(&file, found, ArgText(Arg(3)), 1);
    if (located < 0) return -1;
    // A name the request's buffer cannot hold cannot be loaded: treated as a missing file.
    if (located != 0 || std::strlen(found) >= SOUND_NAME_SIZE) return 1;
    uint8_t type = 0;
    // A WAV file is stored as type 2 and an OGG file as type 1. Query 10 reports this number, and
    // query 2 reports whether any type is set.
    if (file.kind == DATA_KIND_WAV) type = 2;
    if (file.kind == DATA_KIND_OGG) type = 1;
    if (type == 0) {
        ReportScriptErrorFormatted(MSG_SOUND_FILE_KIND, 1, CommandSlotName(SOUND_SLOT), ArgText(Arg(3)));
        return -1;
    }
    EnterEngineLock();
    s->fileType = type;
    LeaveEngineLock();
    // The load is waited for, so the requests ApplyArguments posts next find the sound loaded.
    WaitSoundRequest(PostSoundRequest(node, SOUND_REQ_LOAD, 0, found));
    return 0;
}

void ApplyArguments(TreeNode* node, SoundObject* s) {
    // Argument 2 sets the enabled flag. The current volume is then posted again so it is applied
    // after the flag changes.
    if (const DecodedArgument* a = Arg(2)) {
        EnterEngineLock();
        s->enabled = static_cast<uint8_t>(a->value);
        const int32_t volume = s->volume;
        LeaveEngineLock();
        Request(node, SOUND_REQ_VOLUME, volume, false);
    }
    // Positions, loops, pan, frequency and level are posted before the play or stop, so those
    // requests run first.
    if (const DecodedArgument* a = Arg(7)) Request(node, SOUND_REQ_START_POSITION, Low32(a), false);
    if (const DecodedArgument* a = Arg(8)) Request(node, SOUND_REQ_LOOP_START, Low32(a), false);
    if (const DecodedArgument* a = Arg(9)) Request(node, SOUND_REQ_END_POSITION, Low32(a), false);
    if (const DecodedArgument* a = Arg(10)) {
        EnterEngineLock();
        s->plays = Low32(a);
        LeaveEngineLock();
        Request(node, SOUND_REQ_LOOP_COUNT, Low32(a), false);
    }
    if (const DecodedArgument* a = Arg(12)) Request(node, SOUND_REQ_PAN, Low32(a), false);
    if (const DecodedArgument* a = Arg(13)) Request(node, SOUND_REQ_FREQUENCY, Low32(a), false);
    if (const DecodedArgument* a = Arg(11)) {
        // When argument 4 plays or stops, argument 11 becomes the fade's target. Otherwise it sets
        // the volume at once.
        Request(node, Arg(4) != nullptr ? SOUND_REQ_FADE_TARGET : SOUND_REQ_VOLUME, Low32(a), false);
    }
    if (const DecodedArgument* a = Arg(4)) {
        // The fade time comes from argument 6, and is 0 when that argument is not given.
        const int32_t fade = Arg(6) != nullptr ? Low32(Arg(6)) : 0;
        if (a->value == 1) {
            // Only a play waits for its request. A stop returns without waiting.
            Request(node, SOUND_REQ_PLAY, fade, true);
        } else {
            Request(node, SOUND_REQ_STOP, fade, false);
        }
    }
    // Any value of argument 5 other than 1 resumes the sound.
    if (const DecodedArgument* a = Arg(5)) Request(node, SOUND_REQ_PAUSE, a->value == 1 ? 1 : 0, true);
}

// Nodes whose unload could not be posted or run: freed when the sound thread is gone.
std::vector<TreeNode*> orphans;

void DeleteSoundFolder(TreeNode* folder);

// Depth first, each next sibling taken before its node goes.
void DeleteSoundChildren(TreeNode* folder) {
    TreeNode* n = folder->firstChild;
    while (n != nullptr) {
        // The next sibling is read first, because DeleteSound unlinks the node and a completed
        // unload frees it.
        TreeNode* next = n->nextSibling;
        if (n->isFolder) {
            DeleteSoundFolder(n);
        } else {
            DeleteSound(n);
        }
        n = next;
    }
}

// A sound folder with everything below it, then the folder itself.
void DeleteSoundFolder(TreeNode* folder) {
    DeleteSoundChildren(folder);
    DeleteSound(folder);
}

// ---- query ------------------------------------------------------------------------------------

// The level at the play cursor of one channel (0 first, 1 second), -1 when it cannot be read.
int64_t LevelAtCursor(const SoundObject* s, int channel) {
    const SoundWaveFormat& f = s->waveFormat;
    // Only 1 or 2 channels at 8 or 16 bits are read. Any other format, or a sound without a
    // buffer, answers -1.
    if (s->buffer == 0 || (f.channels != 1 && f.channels != 2) || (f.bitsPerSample != 8 && f.bitsPerSample != 16)) return -1;
    uint32_t play = 0;
    if (AudioGetPosition(s->buffer, &play, nullptr) != 0) return -1;
    // This is one frame's bytes. For example, 16-bit stereo gives 2 * 2 = 4 bytes, and channel 1
    // reads bytes 2 and 3.
    const uint32_t frame = f.bitsPerSample / 8u * f.channels;
    AudioRegions regions;
    if (AudioLockBuffer(s->buffer, play, frame, &regions) != 0) return -1;
    // If the first locked region holds less than one frame, the sample cannot be read in one
    // piece, so the answer is -1.
    if (regions.firstBytes < frame) {
        AudioUnlockBuffer(s->buffer, &regions);
        return -1;
    }
    // A mono sound answers its only channel for either channel number.
    const int index = f.channels == 2 ? channel : 0;
    int64_t v;
    if (f.bitsPerSample == 16) {
        const uint8_t* p = regions.first + 2 * index;
        // A 16-bit sample is little-endian and signed, read as bytes p[0] and p[1].
        v = static_cast<int16_t>(p[0] | (p[1] << 8));
    } else {
        // An 8-bit sample is unsigned and centred on 128. For example, byte 100 gives -28, which
        // is answered as 28.
        v = regions.first[index] - 128;
    }
    AudioUnlockBuffer(s->buffer, &regions);
    return v < 0 ? -v : v;
}

int64_t QueryNumber(const SoundObject* s, int32_t n) {
    switch (n) {
    case 2: return s->fileType != 0 ? 1 : 0;
    case 3: return s->enabled;
    case 4: return s->state >= 2 && s->state <= 4 ? 1 : 0;
    case 5: return s->paused;
    case 6: return s->volume;
    case 7: return s->pan;
    case 8: return s->rate;
    case 10: return s->fileType;
    case 11: return s->start;
    case 12: return s->loopStart;
    case 13: return s->end;
    case 14: return s->plays;
    case 15: return s->passesDone;
    // This is the played time in milliseconds. For example, 88200 bytes played at 176400 bytes per
    // second give 500.
    case 16: return s->bytesPerSecond > 0 ? s->playedBytes * 1000 / s->bytesPerSecond : 0;
    case 17: return s->length;
    case 18: return s->waveFormat.channels;
    case 19: return s->waveFormat.bitsPerSample;
    case 20: return s->waveFormat.samplesPerSec;
    case 21: return LevelAtCursor(s, 0);
    case 22: return LevelAtCursor(s, 1);
    // Query 9 (the name) and any number not listed answer 0. CmdQuerySound stores the name itself.
    default: return 0;
    }
}

// The argument index of the variable element that receives the answer.
constexpr int32_t QUERY_OUTPUT = 23;

}  // namespace

void InstallSoundHandlers() {
    // The array is copied whole into SoundRequestTable, position by position. Position 0 has no
    // handler.
    static const SoundRequestHandler HANDLERS[SOUND_REQ_LAST + 1] = {
        nullptr,         HandleLoad,       HandlePlay,          HandlePause,         HandleStop,
        HandleVolume,    HandleFadeTarget, HandleLoopCount,     HandleEndPosition,   HandleStartPosition,
        HandleLoopStart, HandlePan,        HandleFrequency,     HandleExists,        HandleUnload,
    };
    std::memcpy(SoundRequestTable, HANDLERS, sizeof HANDLERS);
    InstallCommandHandler(SOUND_SLOT, CmdSound);
    InstallCommandHandler(DELETE_SOUND_SLOT, CmdDeleteSound);
    InstallCommandHandler(QUERY_SOUND_SLOT, CmdQuerySound);
}

int CmdSound() {
    if (DecodeArguments(SOUND_SLOT) != 0) return -1;
    // With sound turned off, the arguments are still decoded but nothing is done.
    if (!SoundEnabled) return 0;
    TreeNode* node = nullptr;
    int r = FindOrCreateSound(&node);
    // A result of 1 stops quietly with 0; -1 is a failure.
    if (r != 0) return r < 0 ? -1 : 0;
    SoundObject* s = SoundOf(node);
    if (s == nullptr) return 0;
    if (Arg(3) != nullptr && (r = LoadFromArgument(node, s)) != 0) return r < 0 ? -1 : 0;
    ApplyArguments(node, s);
    return 0;
}

int DeleteSound(TreeNode* node) {
    EnterEngineLock();
    // The node is unlinked under the lock first, so later path lookups no longer find it while its
    // unload is pending.
    UnlinkChild(node);
    LeaveEngineLock();
    int32_t entry;
    // A full ring makes room as the sound thread runs; without a running thread the node is
    // kept for the final clean-up.
    while ((entry = PostSoundRequest(node, SOUND_REQ_UNLOAD, UNLOAD_AND_FREE)) < 0) {
        EnterEngineLock();
        // Posting is retried every millisecond while the ring is full and the sound thread is
        // running and not quitting. Otherwise the node goes to the orphans and is left for
        // FreeOrphanSounds.
        const bool running = SoundThreadState == 0 && QuitFlag.load() == 0;
        if (!running) orphans.push_back(node);
        LeaveEngineLock();
        if (!running) return 0;
        Platform->Sleep(1);
    }
    // The delete returns only after the sound thread has unloaded and freed the node.
    WaitSoundRequest(entry);
    return 0;
}

// Frees the nodes that were deleted but whose unload never ran (engine lock held or the thread
// gone).
void FreeOrphanSounds() {
    for (TreeNode* n : orphans) FreeDeletedSound(n);
    orphans.clear();
}

int CmdDeleteSound() {
    if (DecodeArguments(DELETE_SOUND_SLOT) != 0) return -1;
    char path[TREE_PATH_SIZE];
    const int kind = ResolveScriptPath(path, sizeof path, ArgText(Arg(1)), CurrentSoundFolder, 0);
    if (kind < 0) return -1;
    TreeNode* node = FindNodeByPath(SoundTreeRoot, path, static_cast<int8_t>(kind));
    if (node == nullptr) return 0;
    // A folder is deleted with everything below it, depth first.
    if (node->isFolder) {
        DeleteSoundFolder(node);
    } else {
        DeleteSound(node);
    }
    return 0;
}

int CmdQuerySound() {
    if (DecodeArguments(QUERY_SOUND_SLOT) != 0) return -1;
    char path[TREE_PATH_SIZE];
    const int kind = ResolveScriptPath(path, sizeof path, ArgText(Arg(1)), CurrentSoundFolder, 0);
    if (kind < 0) return -1;
    TreeNode* node = FindNodeByPath(SoundTreeRoot, path, static_cast<int8_t>(kind));
    const DecodedArgument* out = Arg(QUERY_OUTPUT);
    if (out == nullptr) return 0;
    const int32_t var = out->referenceVariable;
    const int32_t index = out->referenceElement;
    const SoundObject* s = SoundOf(node);
    // With no node or no sound object, the output element is cleared.
    if (s == nullptr) {
        ClearElement(var, index);
        return 0;
    }
    // The first of arguments 2..8 that is given is the one answer; without any of them, every
    // given one of 9..22 is answered in turn, each store overwriting the last (and each one
    // that does not fit the variable reported). The answers are taken under the lock and stored
    // after it, so a store that reports an error never shows its box while the sound thread
    // waits for the lock.
    static const int32_t LATER_ORDER[] = {10, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
    // This array holds at most as many queries as LATER_ORDER lists. Arguments 2..8 add at most
    // one.
    int32_t queries[std::size(LATER_ORDER)];
    size_t count = 0;
    for (int32_t n = 2; n <= 8 && count == 0; n++) {
        if (Arg(n) != nullptr) queries[count++] = n;
    }
    if (count == 0) {
        for (int32_t n : LATER_ORDER) {
            if (Arg(n) != nullptr) queries[count++] = n;
        }
    }
    int64_t values[std::size(LATER_ORDER)];
    // The name is copied under the lock together with the numbers, so the sound thread cannot
    // change it while it is copied.
    char name[sizeof s->fileName];
    EnterEngineLock();
    for (size_t i = 0; i < count; i++) values[i] = QueryNumber(s, queries[i]);
    std::memcpy(name, s->fileName, sizeof name);
    LeaveEngineLock();
    // Each store overwrites the same element, so the last given query in LATER_ORDER is what the
    // variable keeps. For example, given arguments 10 and 17, the length remains.
    for (size_t i = 0; i < count; i++) {
        if (queries[i] == 9) {
            SetStringElement(var, index, name);
        } else {
            SetIntegerElement(var, index, values[i]);
        }
    }
    return 0;
}
