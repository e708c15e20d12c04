// The volume, pan and rate scales, effective volumes down the sound tree, the per-pass fades and
// the play-position tracking that counts passes and ends a sound after its last one.
#include <cmath>

#include "core/errors.h"
#include "media/sound_system.h"
#include "platform/audio.h"
#include "platform/platform.h"

namespace {

// trunc(4000 x log10(c / 256)) clamped to -10000..0; c <= 0 is silence.
int32_t DecibelsOf(int32_t c) {
    if (c <= 0) return AUDIO_SILENT_VOLUME;
    // A level of 128 gives trunc(4000 × log10(0.5)) = -1204; 256 gives 0, and anything above 256
    // comes out positive and is held at 0.
    const double db = std::trunc(4000.0 * std::log10(c / 256.0));
    if (db < -10000.0) return AUDIO_SILENT_VOLUME;
    return db > 0 ? 0 : static_cast<int32_t>(db);
}

bool HasNamedParent(const TreeNode* node) { return node->parent != nullptr && node->parent->name != nullptr; }

// A clock value that is never 0, for fields where 0 means "not set".
uint32_t NonZeroNow() {
    const uint32_t now = Platform->GetTime();
    return now != 0 ? now : 1;
}

// The sound's own pause, the focus rule, or a suspension through a paused or disabled folder:
// each leaves the sound without a buffer, so the per-pass steps pass it by.
bool SkippedThisPass(const SoundObject* s) { return s->paused || SoundsSuspended || s->suspendedAt != 0; }

int FadeOne(TreeNode* node) {
    SoundObject* s = SoundOf(node);
    // Only states 2 and 4 fade. When the fade finishes, state 2 moves on to 3, while state 4
    // resets the volume fields and frees the data.
    if (s == nullptr || (s->state != 2 && s->state != 4)) return 0;
    if (SkippedThisPass(s)) {
        // Time spent suspended does not count towards the fade.
        if (s->suspendedAt != 0) {
            const uint32_t now = NonZeroNow();
            // Moves the fade start forward by the time spent suspended, then restarts that count
            // at now, so each pass adds only the newest stretch.
            s->fadeStartTime += now - s->suspendedAt;
            s->suspendedAt = now;
        }
        return 0;
    }
    const uint32_t now = Platform->GetTime();
    // Taking the difference in uint32_t keeps the elapsed time right across a wrap of the 32-bit
    // clock.
    const int64_t elapsed = static_cast<uint32_t>(now - s->fadeStartTime);
    // fadeRate is the difference × 1024 / fadeTime. For a 256 rise over 1000 ms the rate is 262,
    // and at 500 ms that gives 500 × 262 / 1024 = 127 above the start volume.
    int64_t v = elapsed * s->fadeRate / 1024 + s->fadeStartVolume;
    const int64_t target = s->fadeTarget;
    if ((s->fadeRate < 0 && v <= target) || (s->fadeRate >= 0 && v >= target)) {
        s->fadeDoneTime = NonZeroNow();
        v = target;
    }
    ApplySoundVolume(node, static_cast<int32_t>(v));
    s->volume = static_cast<int32_t>(v);
    // fadeDoneTime is set only on the pass that reaches the target, so the steps below run just
    // once.
    if (s->fadeDoneTime == 0) return 0;
    s->fadeDoneTime = 0;
    if (s->state == 2) {
        s->state = 3;
        return 0;
    }
    s->volume = 256;
    s->fadeStartVolume = 0;
    s->fadeTarget = 256;
    s->previousFadeTarget = 256;
    s->state = 0;
    FreeSoundData(s);
    return 0;
}

int TrackOne(TreeNode* node) {
    SoundObject* s = SoundOf(node);
    if (s == nullptr || s->state == 0) return 0;
    if (QuitFlag.load() != 0) {
        MuteSoundForQuit(node);
        return 0;
    }
    if (s->state < 2 || SkippedThisPass(s)) return 0;
    if (s->buffer == 0) return -310;
    uint32_t cursor = 0;
    if (AudioGetPosition(s->buffer, &cursor, nullptr) != 0) return -320;
    // The play cursor wraps around the 2-second ring. With 352800 buffer bytes, a last cursor of
    // 350000 and a new one of 2000, delta = -348000 + 352800 = 4800.
    int64_t delta = int64_t{cursor} - s->lastPlayCursor;
    if (cursor < s->lastPlayCursor) delta += s->bufferBytes;
    s->lastPlayCursor = cursor;
    const int64_t p = s->playedBytes + delta;
    // If bytesPerSecond is 0 or less, the sound counts as having reached its end.
    if (s->bytesPerSecond > 0 && p * 1000 / s->bytesPerSecond < s->end) {
        s->playedBytes = p;
        return 0;
    }
    const int32_t t = s->passesDone + 1;
    if (t == s->plays) {
        s->plays = 0;
        s->passesDone = 0;
        s->playedBytes = 0;
        FreeSoundData(s);
        s->state = 0;
        return 0;
    }
    s->passesDone = t;
    // The next pass counts from the loop start. At 176400 bytes/s, a loopStart of 500 ms gives
    // 88200 bytes.
    s->playedBytes = s->bytesPerSecond * s->loopStart / 1000;
    return 0;
}

void ApplyVolumeToSubtree(TreeNode* folder) {
    for (TreeNode* n = folder->firstChild; n != nullptr; n = n->nextSibling) {
        // Each child gets its level through GetEffectiveSoundVolume, which multiplies in the
        // stored volumes of its named ancestors.
        SetBufferVolume(n, GetEffectiveSoundVolume(n));
        if (n->isFolder) ApplyVolumeToSubtree(n);
    }
}

}  // namespace

int WalkSoundTree(TreeNode* first, int (*visit)(TreeNode*)) {
    for (TreeNode* n = first; n != nullptr; n = n->nextSibling) {
        int r = visit(n);
        if (r < 0) return r;
        if (n->isFolder && (r = WalkSoundTree(n->firstChild, visit)) < 0) return r;
    }
    return 0;
}

int32_t SoundVolumeScale(int32_t v) { return DecibelsOf(v); }

int32_t SoundPanScale(int32_t p) {
    // Values outside 0..512 pan to the centre. The right half mirrors the left half with its sign
    // flipped, so 128 gives -1204 and 384 gives +1204.
    if (p < 0 || p > 512) return 0;
    const int32_t b = DecibelsOf(p <= 256 ? p : 512 - p);
    return p <= 256 ? b : -b;
}

uint32_t SoundRateScale(int32_t r, uint32_t fileRate) {
    // 256 plays at the file rate. For 44100 Hz, 0 gives 22050 and 512 gives 66150; values outside
    // 0..512 are treated as 256.
    if (r < 0 || r > 512) r = 256;
    const int64_t f = fileRate;
    return static_cast<uint32_t>(f + (r - 256) * (f / 2) / 256);
}

int32_t GetEffectiveSoundVolume(TreeNode* node) {
    const SoundObject* s = SoundOf(node);
    if (s == nullptr) return 0;
    const int64_t own = s->enabled == 1 ? s->volume : 0;
    if (!HasNamedParent(node)) return static_cast<int32_t>(own);
    // 256 stands for unity, so an own volume of 128 under a parent at 128 gives 64. The recursion
    // climbs through every named parent.
    return static_cast<int32_t>((own * GetEffectiveSoundVolume(node->parent)) >> 8);
}

void SetBufferVolume(TreeNode* node, int32_t v) {
    const SoundObject* s = SoundOf(node);
    if (s == nullptr || s->buffer == 0) return;
    AudioSetVolume(s->buffer, SoundVolumeScale(v));
}

int SetBufferPan(SoundObject* s, int32_t p) {
    if (!SoundDeviceOpen || s->buffer == 0) return 0;
    AudioSetPan(s->buffer, SoundPanScale(p));
    return 1;
}

void SetBufferFrequency(SoundObject* s, int32_t r) {
    if (s->buffer == 0) return;
    AudioSetFrequency(s->buffer, SoundRateScale(r, s->waveFormat.samplesPerSec));
}

int ApplySoundVolume(TreeNode* node, int32_t v) {
    if (!SoundDeviceOpen) return 0;
    SoundObject* s = SoundOf(node);
    if (s == nullptr) return 1;
    if (node->isFolder) {
        // A folder's v is not used here; each child reads the stored volumes instead.
        ApplyVolumeToSubtree(node);
        return 1;
    }
    const int64_t own = s->enabled == 1 ? v : 0;
    // Follows GetEffectiveSoundVolume but uses v in place of the stored volume, so the buffer can
    // take the level before s->volume changes.
    const int64_t level = HasNamedParent(node) ? (own * GetEffectiveSoundVolume(node->parent)) >> 8 : own;
    SetBufferVolume(node, static_cast<int32_t>(level));
    return 1;
}

int UpdateSoundFades(TreeNode* first) { return WalkSoundTree(first, FadeOne); }

int TrackSoundPositions(TreeNode* first) { return WalkSoundTree(first, TrackOne); }

void SetUpSoundFade(SoundObject* s, int32_t fadeTime, int32_t startVolume, int32_t difference) {
    s->fadeTime = fadeTime;
    s->fadeStartTime = Platform->GetTime();
    s->fadeDoneTime = 0;
    s->fadeStartVolume = startVolume;
    // The product is taken in 64 bits so that difference × 1024 cannot overflow before the
    // division and the clamp.
    int64_t rate = int64_t{difference} * 1024;
    if (fadeTime != 0) rate /= fadeTime;
    s->fadeRate = static_cast<int32_t>(rate < INT32_MIN ? INT32_MIN : (rate > INT32_MAX ? INT32_MAX : rate));
}

void MuteSoundForQuit(TreeNode* node) {
    SoundObject* s = SoundOf(node);
    if (s == nullptr || s->state == 0) return;
    if (SoundDeviceOpen && s->buffer != 0) {
        const int32_t parent = HasNamedParent(node) ? GetEffectiveSoundVolume(node->parent) : 256;
        // Mutes towards a level of 2 scaled by the parent. At a parent level of 256 this is
        // DecibelsOf(2) = -8428.
        AudioSetVolume(s->buffer, SoundVolumeScale(2 * parent / 256));
    }
    // With state 0, the fade, tracking and refill passes all skip this sound.
    s->state = 0;
    s->suspendedAt = 0;
}
