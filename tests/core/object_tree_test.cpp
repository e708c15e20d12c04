// Tests of the named object trees: sort order and links, lookups, unlinking, script-path
// resolution and the trees built at start-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/span_kernels.h"
#include "platform/headless/headless.h"
#include "tests/support/error_message_writer.h"

namespace {

// Tests of the named object trees, each run against its own root node that stands for an unnamed
// top folder. SetUp installs the headless platform, so reports become recorded message boxes, and
// loads a two-text message file so report texts can be compared exactly. Nodes are made through
// full paths resolved from that root, which also exercises lookup. Keys checks the sibling links
// in both directions on every call. TearDown frees the whole tree after each test and clears the
// error state, so tests do not share nodes or reports.
class ObjectTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallPlatform(HeadlessPlatformOps());
        HeadlessReset();
        ResetErrorReporting();
        QuitFlag = 0;
        // These ids are the ones the tree code raises for a missing folder and for a space in a
        // path; each text keeps one %s so the offending part shows in the report.
        messages = WriteErrorMessageFile({{100230, "missing [%s]"}, {100242, "space [%s]"}});
        ASSERT_EQ(ParseErrorMessageFile(messages.data(), messages.size()), 0);
        root = static_cast<TreeNode*>(AllocZeroed(sizeof(TreeNode)));
    }
    void TearDown() override {
        FreeAll(root);
        ResetErrorReporting();
    }
    static void FreeAll(TreeNode* node) {
        // Unlinking the first child before recursing moves firstChild on, so the loop ends once
        // the list is empty, and children are freed before their parent.
        while (node->firstChild) {
            TreeNode* c = node->firstChild;
            UnlinkChild(c);
            FreeAll(c);
        }
        FreeTreeNode(node);
    }
    TreeNode* Add(TreeNode* parent, const char* name, uint8_t folder, int64_t key) {
        // The path is rebuilt from the parent's ancestry and resolved from root, so Add(folder
        // "bg", "face", ...) creates "bg/face".
        std::string path = PathOf(parent) + name;
        return CreateTreeNode(root, path.c_str(), folder, key, nullptr);
    }
    std::string PathOf(TreeNode* folder) {
        std::string p;
        // Walks parent pointers up to root, prepending "name/" each step; root and null give "",
        // an inner folder gives "outer/inner/".
        for (TreeNode* n = folder; n && n != root; n = n->parent) p = std::string(n->name) + "/" + p;
        return p;
    }
    // The sort keys in child order, after checking that the links agree in both directions
    // with the count and the parent pointers.
    static std::vector<int64_t> Keys(TreeNode* parent) {
        std::vector<int64_t> keys;
        TreeNode* prev = nullptr;
        for (TreeNode* c = parent->firstChild; c; c = c->nextSibling) {
            // EXPECT rather than ASSERT, since the function returns a value; a broken link is
            // recorded and the walk goes on.
            EXPECT_EQ(c->prevSibling, prev);
            EXPECT_EQ(c->parent, parent);
            keys.push_back(c->sortKey);
            prev = c;
        }
        // After the walk prev is the last node, so an empty list needs a null lastChild and a
        // count of 0.
        EXPECT_EQ(parent->lastChild, prev);
        EXPECT_EQ(parent->childCount, int32_t(keys.size()));
        return keys;
    }
    // Counts the boxes the headless platform recorded, which tells a quiet failure from a reported
    // one.
    int ReportCount() { return int(HeadlessBoxCalls().size()); }

    TreeNode* root = nullptr;
    std::vector<uint8_t> messages;  // the texts of the reports looked for
};

TEST_F(ObjectTreeTest, NameHashIsAdlerFromZeroAndMarksFolders) {
    // adler32 seeded with 0 over "W0": a = 87 + 48, b = 87 + 135.
    EXPECT_EQ(NameHash("W0", 2), (222u << 16) | 135u);
    // With no bytes both sums stay at the zero seed.
    EXPECT_EQ(NameHash("", 0), 0u);
    TreeNode* folder = Add(root, "W0", 1, 0);
    TreeNode* leaf = Add(root, "W0", 0, 0);
    // Folders set bit 31, so a folder and a leaf of the same name differ and lookups can tell them
    // apart.
    EXPECT_EQ(folder->nameHash, 0x80000000u | NameHash("W0", 2));
    EXPECT_EQ(leaf->nameHash, NameHash("W0", 2));
    // An empty-named folder's hash is that bit alone, as the thread tree's start folder shows
    // later.
    EXPECT_EQ(Add(root, "", 1, 0)->nameHash, 0x80000000u);
}

TEST_F(ObjectTreeTest, SiblingsFollowSignedKeysWithTiesInInsertionOrder) {
    TreeNode* a5 = Add(root, "a", 0, 5);
    Add(root, "b", 0, 1);
    TreeNode* c5 = Add(root, "c", 0, 5);
    Add(root, "d", 0, 3);
    // Ascending order, and the two 5s stay as inserted, a before c.
    EXPECT_EQ(Keys(root), (std::vector<int64_t>{1, 3, 5, 5}));
    EXPECT_EQ(GetNthChild(root, 3), a5);
    EXPECT_EQ(GetNthChild(root, 4), c5);

    // Moving to an equal key puts the node behind the others with that key.
    EXPECT_EQ(MoveNodeToSortKey(a5, 5), 1);
    EXPECT_EQ(GetNthChild(root, 3), c5);
    EXPECT_EQ(GetNthChild(root, 4), a5);

    // Signed comparison, and keys that differ only above bit 31 or in the sign bit.
    const int64_t high1 = int64_t(1) << 32, high2 = int64_t(2) << 32;
    Add(root, "e", 0, -1);
    Add(root, "f", 0, high2);
    Add(root, "g", 0, high1);
    Add(root, "h", 0, INT64_MIN);
    Add(root, "i", 0, 0);
    // INT64_MIN first shows a signed 64-bit comparison; high1 and high2 have zero low words, so
    // comparing only 32 bits would tie them with 0.
    EXPECT_EQ(Keys(root), (std::vector<int64_t>{INT64_MIN, -1, 0, 1, 3, 5, 5, high1, high2}));

    // A null node and root, which has no parent, are refused with 0.
    EXPECT_EQ(MoveNodeToSortKey(nullptr, 1), 0);
    EXPECT_EQ(MoveNodeToSortKey(root, 1), 0);
}

TEST_F(ObjectTreeTest, UnlinkKeepsTheListWhole) {
    TreeNode* only = Add(root, "x", 1, 0);
    UnlinkChild(only);
    EXPECT_EQ(root->firstChild, nullptr);
    EXPECT_EQ(root->lastChild, nullptr);
    EXPECT_EQ(root->childCount, 0);
    EXPECT_EQ(only->parent, root);  // the node keeps its parent pointer
    FreeTreeNode(only);

    TreeNode* first = Add(root, "a", 0, 1);
    TreeNode* middle = Add(root, "b", 0, 2);
    TreeNode* last = Add(root, "c", 0, 3);
    UnlinkChild(middle);
    EXPECT_EQ(Keys(root), (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(first->nextSibling, last);
    UnlinkChild(first);
    EXPECT_EQ(Keys(root), (std::vector<int64_t>{3}));
    // An unlinked node can be reinserted and unlinked again without disturbing the remaining
    // child.
    InsertChildSorted(root, middle, 9);
    UnlinkChild(middle);
    EXPECT_EQ(Keys(root), (std::vector<int64_t>{3}));
    // Null is accepted and changes nothing.
    UnlinkChild(nullptr);
    // Unlinked nodes are out of FreeAll's reach, so the test frees them itself.
    FreeTreeNode(first);
    FreeTreeNode(middle);
}

TEST_F(ObjectTreeTest, GetNthChildCountsFromOne) {
    EXPECT_EQ(GetNthChild(root, 1), nullptr);
    TreeNode* a = Add(root, "a", 0, 1);
    TreeNode* b = Add(root, "b", 0, 2);
    struct { int64_t n; TreeNode* expected; } rows[] = {
        {0, a}, {1, a}, {-5, a}, {INT64_MIN, a}, {2, b}, {3, nullptr}, {INT64_MAX, nullptr}};
    for (const auto& r : rows) EXPECT_EQ(GetNthChild(root, r.n), r.expected) << "n=" << r.n;
}

TEST_F(ObjectTreeTest, LookupsTellFoldersFromLeaves) {
    TreeNode* leaf = Add(root, "bg", 0, 0);
    TreeNode* folder = Add(root, "bg", 1, 0);
    TreeNode* inner = Add(folder, "face", 0, 0);

    EXPECT_EQ(FindChildByName(root, "bg/face", 2), folder);  // a slice; never the leaf
    // A name must match in full; "b" is not a prefix match for "bg".
    EXPECT_EQ(FindChildByName(root, "b", 1), nullptr);
    EXPECT_EQ(FindNodeByPath(root, "bg", 0), leaf);
    EXPECT_EQ(FindNodeByPath(root, "bg", 1), folder);
    // Both nodes have key 0 and the leaf was added first, so it leads; kind 2 and -1 take
    // whichever comes first.
    EXPECT_EQ(FindNodeByPath(root, "bg", 2), leaf);  // first in sibling order
    EXPECT_EQ(FindNodeByPath(root, "bg", -1), leaf);
    EXPECT_EQ(FindNodeByPath(root, "bg/face", 0), inner);
    // The folder holding the last part comes back; a one-part path gives root.
    EXPECT_EQ(ResolveParentFolder("bg/face", root), folder);
    EXPECT_EQ(ResolveParentFolder("face", root), root);

    // A missing last part gives null quietly; a missing folder part is reported, fatal.
    EXPECT_EQ(FindNodeByPath(root, "bg/none", 2), nullptr);
    EXPECT_EQ(FindNodeByPath(nullptr, "bg", 2), nullptr);
    EXPECT_EQ(ReportCount(), 0);
    EXPECT_EQ(FindNodeByPath(root, "bg/face/x", 2), nullptr);  // face is a leaf, not a folder
    ASSERT_EQ(ReportCount(), 1);
    EXPECT_EQ(QuitFlag, 1);
    // The missing part, not the whole path, fills the message's %s.
    EXPECT_EQ(HeadlessBoxCalls()[0].text, "missing [face]");
}

TEST_F(ObjectTreeTest, CreateTreeNodeReportsMissingPathAndFolder) {
    // A null path is reported as fatal, not skipped quietly.
    EXPECT_EQ(CreateTreeNode(root, nullptr, 0, 0, nullptr), nullptr);
    EXPECT_EQ(QuitFlag, 1);
    QuitFlag = 0;
    EXPECT_EQ(CreateTreeNode(root, "nowhere/x", 0, 0, nullptr), nullptr);
    EXPECT_EQ(QuitFlag, 1);
    // A failed create leaves root without a new child.
    EXPECT_EQ(root->childCount, 0);
    EXPECT_STREQ(ErrorReportText, "missing [nowhere]");
}

struct PathRow {
    const char* scriptPath;
    const char* currentFolder;
    const char* expected;
    // 1 when the script path ended in "/", otherwise 0; -1 on refusal.
    int result;
};

TEST_F(ObjectTreeTest, ResolveScriptPathWorkedExamples) {
    // A leading ":" resolves from the top instead of the current folder, a leading "/" is dropped,
    // and ".." at the top is dropped, so "../../x" from W0 gives "x".
    const PathRow rows[] = {
        {"bg", "W0", "W0/bg", 0},
        {"bg/", "W0", "W0/bg", 1},
        {":W1/bg", "W0", "W1/bg", 0},
        {":/W1/bg", "W0", "W1/bg", 0},
        {"/bg", "W0", "W0/bg", 0},
        {"./bg", "W0", "W0/bg", 0},
        {"a/./b", "W0", "W0/a/b", 0},
        {"a/b/../c", "W0", "W0/a/c", 0},
        {"../x", "W0", "x", 0},
        {"../../x", "W0", "x", 0},
        {"../", "W0", "", 0},
        {":", "W0", "", 0},
        {"a b", "W0", "W0/a b", 0},
        {"", "W0", "W0/", 0},     // a plain (empty) name is joined without checks
        {"a/..", "W0", "W0/a/..", 0},  // "." and ".." without "/" are names
        {".x/", "W0", "W0/.x", 1},
        {"a//b", "W0", "W0/a//b", 0},  // "/" runs are kept
        {"a\x82", "W0", "W0/a\x82", 0},  // a lead byte before the terminator
        // An empty current folder.
        {"bg", "", "bg", 0},
        {"/bg", "", "bg", 0},
        {"a/../b/", "", "b", 1},
        {"..", "", "..", 0},
    };
    for (const PathRow& r : rows) {
        char out[TREE_PATH_SIZE];
        // The last argument 0 asks for an object path, where spaces are refused; 1 allows them, as
        // the next test shows.
        int result = ResolveScriptPath(out, sizeof out, r.scriptPath, r.currentFolder, 0);
        EXPECT_EQ(result, r.result) << "script path \"" << r.scriptPath << "\"";
        EXPECT_STREQ(out, r.expected) << "script path \"" << r.scriptPath << "\"";
    }
    // None of the rows, odd ones included, may report or set the quit flag.
    EXPECT_EQ(ReportCount(), 0);
    EXPECT_EQ(QuitFlag, 0);
}

TEST_F(ObjectTreeTest, ResolveScriptPathRefusesSpacesAndOverlongPaths) {
    char out[TREE_PATH_SIZE];
    EXPECT_EQ(ResolveScriptPath(out, sizeof out, "a b/c", "W0", 0), -1);
    EXPECT_EQ(QuitFlag, 1);
    ASSERT_EQ(ReportCount(), 1);
    // The report shows the path joined with the current folder, not the script's text alone.
    EXPECT_EQ(HeadlessBoxCalls()[0].text, "space [W0/a b/c]");

    // Spaces are allowed for file names.
    EXPECT_EQ(ResolveScriptPath(out, sizeof out, "se/a b.ogg", "", 1), 0);
    EXPECT_STREQ(out, "se/a b.ogg");

    // Input that does not fit is refused, fatal, and never overruns the buffer.
    QuitFlag = 0;
    std::string longPath(2000, 'x');
    EXPECT_EQ(ResolveScriptPath(out, sizeof out, longPath.c_str(), "W0", 0), -1);
    EXPECT_EQ(QuitFlag, 1);
    char small[8];
    QuitFlag = 0;
    // "W0/a/bcdefgh" needs more than 8 bytes, so it is refused rather than cut.
    EXPECT_EQ(ResolveScriptPath(small, sizeof small, "a/bcdefgh", "W0", 0), -1);
    EXPECT_EQ(ResolveScriptPath(small, sizeof small, "abcdefgh", "", 0), -1);
    EXPECT_EQ(QuitFlag, 1);
}

TEST_F(ObjectTreeTest, BuildObjectTreesCreatesTheFourStartTrees) {
    TreeNode* w0 = BuildObjectTrees(640, 480);
    ASSERT_NE(w0, nullptr);
    // The returned W0 is the CG tree's folder of that name, with key 1.
    EXPECT_EQ(w0, FindNodeByPath(CgTreeRoot, "W0", 1));
    EXPECT_EQ(w0->sortKey, 1);
    EXPECT_NE(w0->payload, nullptr);
    EXPECT_NE(CgTreeRoot->payload, nullptr);
    EXPECT_STREQ(CurrentCgFolder, "W0");

    // The thread tree: the empty-named start folder, then "SYSTEM" behind it at the same key.
    EXPECT_STREQ(CurrentThreadFolder, "");
    ASSERT_EQ(ThreadTreeRoot->childCount, 2);
    TreeNode* start = GetNthChild(ThreadTreeRoot, 1);
    TreeNode* system = GetNthChild(ThreadTreeRoot, 2);
    // Folder bit with no name bytes, so this is the empty-named start folder.
    EXPECT_EQ(start->nameHash, 0x80000000u);
    EXPECT_EQ(start->sortKey, 100);
    EXPECT_NE(start->payload, nullptr);
    EXPECT_EQ(system, FindNodeByPath(ThreadTreeRoot, "SYSTEM", 0));
    // SYSTEM shares key 100 and sorts behind the start folder by the tie rule.
    EXPECT_EQ(system->sortKey, 100);
    EXPECT_NE(system->payload, nullptr);

    EXPECT_STREQ(CurrentSoundFolder, "S0");
    TreeNode* s0 = FindNodeByPath(SoundTreeRoot, "S0", 1);
    ASSERT_NE(s0, nullptr);
    EXPECT_EQ(s0->sortKey, 1);
    EXPECT_STREQ(CurrentMenuFolder, "M0");
    TreeNode* m0 = FindNodeByPath(MenuTreeRoot, "M0", 1);
    ASSERT_NE(m0, nullptr);
    EXPECT_EQ(m0->sortKey, 0);
    EXPECT_NE(m0->payload, nullptr);
    EXPECT_EQ(ReportCount(), 0);

    // Freeing also clears the root globals, so a later build starts afresh.
    FreeObjectTrees();
    EXPECT_EQ(CgTreeRoot, nullptr);
    EXPECT_EQ(MenuTreeRoot, nullptr);
}

}  // namespace
