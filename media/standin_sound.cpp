// Stand-in until the sound objects land: NewSoundObject, NewRootSoundObject and
// FreeSoundObjectPayload over an opaque zeroed block, so the sound tree can be built. The real
// SoundObject record and its defaults replace this file.
#include <cstdlib>

#include "core/span_kernels.h"
#include "tree_payloads.h"

namespace {
constexpr size_t STANDIN_SOUND_BYTES = 256;
}

SoundObject* NewRootSoundObject() {
    return static_cast<SoundObject*>(AllocZeroed(STANDIN_SOUND_BYTES));
}

SoundObject* NewSoundObject(TreeNode* node) {
    if (!node) return nullptr;
    SoundObject* sound = NewRootSoundObject();
    node->payload = sound;
    return sound;
}

void FreeSoundObjectPayload(SoundObject* sound) { free(sound); }
