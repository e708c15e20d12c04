// The sound system: sound objects in the sound tree, the request ring between the sound commands
// and the sound thread, the thread and its passes, streaming and decoding, positions, fades and
// the volume, pan and rate scales, and the sound commands.
//
// One sound thread owns all playback: it alone creates, fills, plays and releases the audio
// buffers (platform/audio.h). Script commands post requests into SoundRequestRing under the
// engine lock and wait for some of them. Every function below that touches a SoundObject's
// playback state runs with the engine lock held, on the sound thread (or on a test's thread
// that drives the passes itself with RunSoundPass).
#pragma once

#include <atomic>
#include <cstdint>

#include "sound_object.h"
#include "tree_node.h"

// ---- request ring -----------------------------------------------------------------------------

enum : uint8_t {
    SOUND_REQ_LOAD = 1,
    SOUND_REQ_PLAY = 2,
    SOUND_REQ_PAUSE = 3,
    SOUND_REQ_STOP = 4,
    SOUND_REQ_VOLUME = 5,
    SOUND_REQ_FADE_TARGET = 6,
    SOUND_REQ_LOOP_COUNT = 7,
    SOUND_REQ_END_POSITION = 8,
    SOUND_REQ_START_POSITION = 9,
    SOUND_REQ_LOOP_START = 10,
    SOUND_REQ_PAN = 11,
    SOUND_REQ_FREQUENCY = 12,
    SOUND_REQ_EXISTS = 13,
    SOUND_REQ_UNLOAD = 14,
    SOUND_REQ_LAST = 14,
};

enum : int32_t {
    SOUND_RING_SIZE = 1024,          // entries; at most 1023 pending
    SOUND_NAME_SIZE = 256,           // bytes of a load request's file name, terminator included
    SOUND_ROOT_SORT_KEY = 999999999, // the built-in silent sound's node
    SOUND_SILENT_WAV_BYTES = 1930,
    MSG_SOUND_RING_FULL = 110200,
    MSG_SOUND_COOPERATIVE = 110010,
    MSG_SOUND_FOLDER_WITH_FILE = 101292,
    MSG_SOUND_FILE_KIND = 100030,
};

// Five parallel arrays and two indices. The ring is empty when read == write.
struct SoundRequestRingRecord {
    TreeNode* node[SOUND_RING_SIZE];
    uint8_t code[SOUND_RING_SIZE];
    char name[SOUND_RING_SIZE][SOUND_NAME_SIZE];
    int32_t parameter[SOUND_RING_SIZE];
    std::atomic<int32_t> done[SOUND_RING_SIZE];  // polled by waiting producers without the lock
    std::atomic<int32_t> read;                   // next entry the sound thread runs
    std::atomic<int32_t> write;                  // next free entry
};
extern SoundRequestRingRecord SoundRequestRing;

// A request handler: < 0 error, 0 not yet done (retried next pass), > 0 done.
using SoundRequestHandler = int (*)(int32_t entry);
extern SoundRequestHandler SoundRequestTable[SOUND_REQ_LAST + 1];

// 1 while the focus rule holds every sound suspended.
extern uint8_t SoundsSuspended;

// ---- device, start and stop -------------------------------------------------------------------

// Opens the installed audio device: 1 with sound, 0 without.
int CreateSoundDevice();
// Ends the thread's record and closes the device (after the sound thread has ended).
void ReleaseSoundDevice();
// Ring, thread (always, also without sound) and, with sound, the "ROOT" silent loop. 0 or -1.
int StartSoundSystem();
// Clears the ring and fills SoundRequestTable; installs the sound commands.
void InitSoundRequests();
void StartSoundThread();
// Shutdown, before it waits for the thread: asks the thread to end after its pass, whether or
// not the quit flag is set, and waits for it in real time (serving the main-thread calls it may
// make meanwhile, such as its error box), so the engine's clock does not run on meanwhile.
void StopSoundThread();
int CreateRootSound();
// Posts a request (under the engine lock); returns its entry, or -1 when the ring was full
// (110200 reported, nothing written). name is the file name of a load request.
int32_t PostSoundRequest(TreeNode* node, uint8_t code, int32_t parameter, const char* name = nullptr);
// Waits (without the lock) until the entry is done, the sound thread has stopped or the quit
// flag is set. Does nothing for -1.
void WaitSoundRequest(int32_t entry);
// One pass of the sound thread after its sleep: focus rule, requests, fades, positions and
// refills, under the engine lock. 0, or the first negative error (the caller reports it).
int RunSoundPass();
// The thread's error path: the box with the error's text, then the quit flag.
void ReportSoundError(int error);
// The text the error box shows for an error number (into out, size bytes).
void FormatSoundError(int error, char* out, int size);
// Frees the data of every sound of the tree (shutdown, tests).
void FreeSoundTree(TreeNode* first);
// Visits first and its following siblings in tree order, a folder's subtree right after the
// folder; stops at the first negative result and returns it.
int WalkSoundTree(TreeNode* first, int (*visit)(TreeNode*));
// Fills SoundRequestTable and installs the sound commands.
void InstallSoundHandlers();
// Frees a node DeleteSound unlinked, with its object (sound thread, after its unload).
void FreeDeletedSound(TreeNode* node);
// Frees deleted nodes whose unload never ran (after the sound thread has ended).
void FreeOrphanSounds();

// ---- objects and suspension -------------------------------------------------------------------

SoundObject* SoundOf(TreeNode* node);
int SetSoundTreeSuspended(TreeNode* first, int flag);
int SetSoundSuspended(TreeNode* node, int flag);
int SuspendSound(TreeNode* node);
int ResumeSound(TreeNode* node);
int IsSoundEnabledInTree(TreeNode* node);
int IsSoundPausedInTree(TreeNode* node);
void ReleaseSoundBuffer(SoundObject* sound);
void FreeSoundData(SoundObject* sound);
int StopSoundBuffer(SoundObject* sound);
// The built-in silent sound's file image (SOUND_SILENT_WAV_BYTES bytes, malloc'ed); null when
// out of memory.
uint8_t* NewSilentWaveImage();
// 1 when a sound device is open.
extern uint8_t SoundDeviceOpen;

// ---- streaming and decoding -------------------------------------------------------------------

int OpenSoundDecoder(SoundObject* sound);
// Closes the Ogg decoder kept between fills, if any.
void CloseSoundStream(SoundObject* sound);
// Finds the fmt and data chunks of a RIFF WAVE image: 1 found, 0 not a RIFF WAVE image, a fmt
// chunk shorter than 14 bytes, or a chunk that runs past the image.
int ParseWaveImage(const uint8_t* image, int32_t size, const uint8_t** fmt, int32_t* fmtSize,
                   const uint8_t** data, int32_t* dataSize);
int RefillSoundBuffers(TreeNode* first);
int FillSoundHalf(SoundObject* sound);
// Produces one half into the decode buffer (no buffer write): bytes produced or an error.
int ProduceSoundHalf(SoundObject* sound);
int SeekSound(SoundObject* sound, int32_t ms);
int WriteSoundHalf(int32_t buffer, int32_t offset, int32_t bytes, const uint8_t* source);

// ---- scales, fades and positions --------------------------------------------------------------

int32_t SoundVolumeScale(int32_t v);
int32_t SoundPanScale(int32_t p);
uint32_t SoundRateScale(int32_t r, uint32_t fileRate);
int32_t GetEffectiveSoundVolume(TreeNode* node);
void SetBufferVolume(TreeNode* node, int32_t v);
int SetBufferPan(SoundObject* sound, int32_t p);
void SetBufferFrequency(SoundObject* sound, int32_t r);
int ApplySoundVolume(TreeNode* node, int32_t v);
int UpdateSoundFades(TreeNode* first);
int TrackSoundPositions(TreeNode* first);
// Fade set-up of the play and stop requests: fade start volume, target and the difference.
void SetUpSoundFade(SoundObject* sound, int32_t fadeTime, int32_t startVolume, int32_t difference);
// The quit case of suspend, tracking and refill: mutes towards the parent's level, state 0.
void MuteSoundForQuit(TreeNode* node);

// ---- commands ---------------------------------------------------------------------------------

enum : int32_t {
    SOUND_SLOT = 72,
    DELETE_SOUND_SLOT = 73,
    QUERY_SOUND_SLOT = 74,
};
int CmdSound();
int CmdDeleteSound();
int CmdQuerySound();
int DeleteSound(TreeNode* node);
