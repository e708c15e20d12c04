// Constructors of the payload records that hang on the four object trees. Each belongs to the
// subsystem that owns its tree; the tree layer only calls them when it builds the trees at
// start-up.
#pragma once

#include <cstdint>

#include "tree_node.h"

struct CgImage;
struct ScriptThread;
struct SoundObject;
struct MenuItem;

// image/: a cleared CgImage for the CG-tree root, placed at 0, 0 with the given size.
CgImage* NewRootCgImage(int32_t width, int32_t height);
// image/: creates a folder CG at a tree path with a new record of the given size, transparent
// black pixels and the whole area dirty; null on failure.
CgImage* CreateFolderCg(const char* treePath, int32_t width, int32_t height, int64_t sortKey);
// script/: a zero-filled ScriptThread with both enable flags 1, made the node's payload.
// A null node returns null.
ScriptThread* NewScriptThread(TreeNode* node);
// script/: the cleared ScriptThread a tree root carries (no defaults applied).
ScriptThread* NewRootScriptThread();
// script/: sets the system-thread mark (the thread that cannot be ended); null does nothing.
void MarkSystemThread(ScriptThread* thread);
// media/: a SoundObject with its defaults, made the node's payload.
SoundObject* NewSoundObject(TreeNode* node);
// media/: the cleared SoundObject a tree root carries (no defaults applied).
SoundObject* NewRootSoundObject();
// host/: the cleared MenuItem a tree root carries.
MenuItem* NewRootMenuItem();
// host/: a MenuItem with the given text, made the node's payload.
MenuItem* NewMenuItem(TreeNode* node, const char* text);

// Releases a payload of each kind (the record and what it owns); null does nothing.
void FreeCgImagePayload(CgImage* cg);
void FreeScriptThreadPayload(ScriptThread* thread);
void FreeSoundObjectPayload(SoundObject* sound);
void FreeMenuItemPayload(MenuItem* item);
