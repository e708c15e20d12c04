// The named object trees: name hashing, lookup by name and by tree path, insertion in sort-key
// order, unlinking and moving, node creation for the trees' owners, the translation of script
// paths into tree paths, and the creation of the four trees at start-up.
//
// Every scan over a name or path steps one character at a time; a Shift-JIS lead byte and the
// byte after it are one character, so a trail byte is never taken for "/" or a space.
#include "core/object_tree.h"

#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "core/errors.h"
#include "core/span_kernels.h"
#include "tree_payloads.h"

TreeNode* CgTreeRoot;
TreeNode* MenuTreeRoot;
TreeNode* ThreadTreeRoot;
TreeNode* SoundTreeRoot;

char CurrentCgFolder[256];
char CurrentMenuFolder[256];
char CurrentThreadFolder[256];
char CurrentSoundFolder[256];

namespace {

constexpr uint32_t FOLDER_HASH_BIT = 0x80000000u;
constexpr size_t MAX_QUOTED_PART = 255;  // bytes of a missing part quoted in message 100230

// Offset of the first "/" at or after p (character-wise), or the offset of the terminator.
size_t FindSlash(const char* p) {
    size_t i = 0;
    while (p[i] && p[i] != '/') i += ShiftJisCharBytes(p + i);
    return i;
}

// Offset of the last part of path: just after its last "/" (0 when it has none).
size_t LastPartStart(const char* path) {
    size_t start = 0, i = 0;
    while (path[i]) {
        if (path[i] == '/') start = i + 1;
        i += ShiftJisCharBytes(path + i);
    }
    return start;
}

void ReportMissingPart(const char* part, size_t length) {
    char quoted[MAX_QUOTED_PART + 1];
    size_t n = length < MAX_QUOTED_PART ? length : MAX_QUOTED_PART;
    memcpy(quoted, part, n);
    quoted[n] = 0;
    ReportScriptErrorFormatted(MSG_MISSING_FOLDER, 1, quoted);
}

// Walks the folder parts of path (all parts before the last "/") from root. Sets *lastPart to
// the offset of the last part. Null (after reporting the missing part) when a folder is absent.
TreeNode* WalkFolders(TreeNode* root, const char* path, size_t* lastPart) {
    TreeNode* folder = root;
    size_t pos = 0;
    for (;;) {
        size_t len = FindSlash(path + pos);
        if (!path[pos + len]) break;  // no "/" after this part: it is the last part
        TreeNode* child = FindChildByName(folder, path + pos, len);
        if (!child) {
            ReportMissingPart(path + pos, len);
            return nullptr;
        }
        folder = child;
        pos += len + 1;
    }
    *lastPart = pos;
    return folder;
}

}  // namespace

const uint8_t ShiftJisLeadBytes[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x30
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x50
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x70
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x80
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xA0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xB0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xC0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xD0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xE0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0,  // 0xF0
};

// Filled statically as well, so path resolution works before the core initialisation ran
// (tests, early start-up reports); FillPathCharTable only restates it.
uint8_t PathCharTable[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1,  // 0x20: "." and "/"
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,  // 0x30: ":"
};

void FillPathCharTable() {
    memset(PathCharTable, 0, sizeof PathCharTable);
    PathCharTable[uint8_t('.')] = 1;
    PathCharTable[uint8_t('/')] = 1;
    PathCharTable[uint8_t(':')] = 1;
}

uint32_t NameHash(const char* part, size_t length) {
    // adler32 with the start value 0 (not zlib's customary 1); the callers' parts are far
    // shorter than zlib's uInt range.
    uLong h = adler32(0L, reinterpret_cast<const Bytef*>(part), uInt(length));
    return uint32_t(h) & 0x7FFFFFFFu;
}

TreeNode* FindChildByName(TreeNode* parent, const char* part, size_t length) {
    if (!parent) return nullptr;
    uint32_t hash = NameHash(part, length) | FOLDER_HASH_BIT;
    for (TreeNode* c = parent->firstChild; c; c = c->nextSibling) {
        if (c->nameHash == hash && size_t(c->nameLength) == length &&
            memcmp(c->name, part, length) == 0)
            return c;
    }
    return nullptr;
}

TreeNode* FindNodeByPath(TreeNode* root, const char* treePath, int8_t mode) {
    if (!root || !treePath) return nullptr;
    size_t last = 0;
    TreeNode* folder = WalkFolders(root, treePath, &last);
    if (!folder) return nullptr;
    const char* name = treePath + last;
    uint32_t hash = NameHash(name, strlen(name));
    for (TreeNode* c = folder->firstChild; c; c = c->nextSibling) {
        bool hit = mode == 0   ? c->nameHash == hash
                   : mode == 1 ? c->nameHash == (hash | FOLDER_HASH_BIT)
                               : (c->nameHash & 0x7FFFFFFFu) == hash;
        if (hit && c->name && strcmp(c->name, name) == 0) return c;
    }
    return nullptr;
}

TreeNode* ResolveParentFolder(const char* treePath, TreeNode* root) {
    if (!root || !treePath) return nullptr;
    size_t last = 0;
    return WalkFolders(root, treePath, &last);
}

TreeNode* InsertChildSorted(TreeNode* parent, TreeNode* node, int64_t key) {
    TreeNode* after = parent->firstChild;
    while (after && after->sortKey <= key) after = after->nextSibling;
    node->parent = parent;
    node->sortKey = key;
    node->nextSibling = after;
    node->prevSibling = after ? after->prevSibling : parent->lastChild;
    if (node->prevSibling) node->prevSibling->nextSibling = node;
    else parent->firstChild = node;
    if (after) after->prevSibling = node;
    else parent->lastChild = node;
    parent->childCount += 1;
    parent->childEdits += 1;
    return parent;
}

void UnlinkChild(TreeNode* node) {
    if (!node || !node->parent) return;
    TreeNode* parent = node->parent;
    if (parent->childCount == 1) {
        parent->firstChild = nullptr;
        parent->lastChild = nullptr;
    } else {
        if (parent->firstChild == node) parent->firstChild = node->nextSibling;
        if (parent->lastChild == node) parent->lastChild = node->prevSibling;
        if (node->prevSibling) node->prevSibling->nextSibling = node->nextSibling;
        if (node->nextSibling) node->nextSibling->prevSibling = node->prevSibling;
    }
    node->prevSibling = nullptr;
    node->nextSibling = nullptr;
    parent->childCount -= 1;
    parent->childEdits += 1;
}

TreeNode* GetNthChild(TreeNode* node, int64_t n) {
    if (!node) return nullptr;
    TreeNode* c = node->firstChild;
    for (int64_t i = 1; c && i < n; ++i) c = c->nextSibling;
    return c;
}

int MoveNodeToSortKey(TreeNode* node, int64_t key) {
    if (!node || !node->parent) return 0;
    UnlinkChild(node);
    InsertChildSorted(node->parent, node, key);
    return 1;
}

TreeNode* CreateTreeNode(TreeNode* root, const char* treePath, uint8_t isFolder, int64_t key,
                         void* payload) {
    if (!treePath) {
        ReportEngineError(MSG_NO_PATH_TEXT, 1);
        return nullptr;
    }
    TreeNode* parent = ResolveParentFolder(treePath, root);
    if (!parent) return nullptr;
    const char* part = treePath + LastPartStart(treePath);
    size_t length = strlen(part);
    TreeNode* node = static_cast<TreeNode*>(AllocZeroed(sizeof(TreeNode)));
    char* name = static_cast<char*>(AllocZeroed(length + 1));
    if (!node || !name) {
        free(node);
        free(name);
        ReportEngineError(MSG_OUT_OF_MEMORY, 1);
        return nullptr;
    }
    memcpy(name, part, length);
    node->name = name;
    node->nameLength = int32_t(length);
    node->nameHash = NameHash(part, length) | (isFolder ? FOLDER_HASH_BIT : 0);
    node->isFolder = isFolder ? 1 : 0;
    InsertChildSorted(parent, node, key);
    node->payload = payload;
    return node;
}

void FreeTreeNode(TreeNode* node) {
    if (!node) return;
    free(node->name);
    free(node);
}

// --- the four trees at start-up ---------------------------------------------------------------

namespace {

// A bare root node carrying payload; reports 100010 when either is missing.
TreeNode* NewRootNode(void* payload) {
    TreeNode* root = static_cast<TreeNode*>(AllocZeroed(sizeof(TreeNode)));
    if (!root || !payload) {
        free(root);
        ReportEngineError(MSG_OUT_OF_MEMORY, 1);
        return nullptr;
    }
    root->payload = payload;
    return root;
}

void SetFolderText(char* folder, const char* text) {
    strncpy(folder, text, 255);
    folder[255] = 0;
}

TreeNode* BuildCgTree(int32_t width, int32_t height) {
    CgImage* image = NewRootCgImage(width, height);
    CgTreeRoot = NewRootNode(image);
    if (!CgTreeRoot) {
        FreeCgImagePayload(image);
        return nullptr;
    }
    SetFolderText(CurrentCgFolder, "W0");
    CreateFolderCg("W0", width, height, 1);
    return FindNodeByPath(CgTreeRoot, "W0", 1);
}

void BuildThreadTree() {
    ScriptThread* rootThread = NewRootScriptThread();
    ThreadTreeRoot = NewRootNode(rootThread);
    if (!ThreadTreeRoot) {
        FreeScriptThreadPayload(rootThread);
        return;
    }
    SetFolderText(CurrentThreadFolder, "");
    // The start folder is named after the current folder's last part: empty at start-up.
    TreeNode* folder = CreateTreeNode(ThreadTreeRoot, CurrentThreadFolder, 1, 100, nullptr);
    if (folder) NewScriptThread(folder);
    // "SYSTEM" stands after that folder (equal key, inserted later).
    TreeNode* system = CreateTreeNode(ThreadTreeRoot, "SYSTEM", 0, 100, nullptr);
    if (system) MarkSystemThread(NewScriptThread(system));
}

void BuildSoundTree() {
    SoundObject* rootSound = NewRootSoundObject();
    SoundTreeRoot = NewRootNode(rootSound);
    if (!SoundTreeRoot) {
        FreeSoundObjectPayload(rootSound);
        return;
    }
    SetFolderText(CurrentSoundFolder, "S0");
    TreeNode* folder = CreateTreeNode(SoundTreeRoot, CurrentSoundFolder, 1, 1, nullptr);
    if (folder) NewSoundObject(folder);
}

void BuildMenuTree() {
    MenuItem* rootItem = NewRootMenuItem();
    MenuTreeRoot = NewRootNode(rootItem);
    if (!MenuTreeRoot) {
        FreeMenuItemPayload(rootItem);
        return;
    }
    SetFolderText(CurrentMenuFolder, "M0");
    TreeNode* folder = CreateTreeNode(MenuTreeRoot, CurrentMenuFolder, 1, 0, nullptr);
    if (folder) NewMenuItem(folder, "M0");
}

using FreePayloadFn = void (*)(void* payload);

void FreeSubtree(TreeNode* node, FreePayloadFn freePayload) {
    TreeNode* child = node->firstChild;
    while (child) {
        TreeNode* next = child->nextSibling;
        FreeSubtree(child, freePayload);
        child = next;
    }
    freePayload(node->payload);
    FreeTreeNode(node);
}

void FreeCgPayload(void* p) { FreeCgImagePayload(static_cast<CgImage*>(p)); }
void FreeThreadPayload(void* p) { FreeScriptThreadPayload(static_cast<ScriptThread*>(p)); }
void FreeSoundPayload(void* p) { FreeSoundObjectPayload(static_cast<SoundObject*>(p)); }
void FreeMenuPayload(void* p) { FreeMenuItemPayload(static_cast<MenuItem*>(p)); }

// The four roots with the function that frees their payloads, in build order.
struct TreeSlot {
    TreeNode** root;
    FreePayloadFn freePayload;
};
const TreeSlot TREE_SLOTS[] = {
    {&CgTreeRoot, FreeCgPayload},
    {&ThreadTreeRoot, FreeThreadPayload},
    {&SoundTreeRoot, FreeSoundPayload},
    {&MenuTreeRoot, FreeMenuPayload},
};

}  // namespace

TreeNode* BuildObjectTrees(int32_t width, int32_t height) {
    TreeNode* mainRoot = BuildCgTree(width, height);
    BuildThreadTree();
    BuildSoundTree();
    BuildMenuTree();
    return mainRoot;
}

void FreeObjectTrees() {
    for (const TreeSlot& slot : TREE_SLOTS) {
        if (*slot.root) FreeSubtree(*slot.root, slot.freePayload);
        *slot.root = nullptr;
    }
}
