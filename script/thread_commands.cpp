// Thread commands and the thread state text: starting, changing, ending and querying script
// threads by path, and writing and restoring a thread's control state as letters.
//
// The state text comes from string variables and save files, so a restore reads it into a
// scratch record first, checks every depth, script number and the program counter against what
// exists, and only then copies it into the thread: a refused text leaves the thread unchanged.
//
// Divisions: the state text; finding threads; start; end; query.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/control_flow.h"
#include "script/decode_args.h"
#include "script/scheduler.h"
#include "script/variables.h"
#include "script_thread.h"
#include "tree_payloads.h"

namespace {

// The command slots these commands decode their arguments for; the start slot's name also heads
// the unknown-script message of a state restore.
enum : int32_t {
    SLOT_START_THREAD = 77,
    SLOT_END_THREAD = 78,
    SLOT_QUERY_THREAD = 79,
};

enum : int32_t {
    MSG_BAD_STATE_TEXT = 900000,
    MSG_STATE_SCRIPT_UNKNOWN = 102130,  // command, script name
    MSG_FOLDER_PATH = 101293,           // command, tree path
    MSG_THREAD_NOT_FOUND = 101400,      // command, tree path
    MSG_SYSTEM_THREAD = 101420,         // command
    MSG_LABEL_NOT_FOUND = 108180,       // label text
    MSG_WRONG_VARIABLE_TYPE = 101140,
};

// Eight raw bytes that open every state text; they are copied as they are, not letter-coded, and a
// restore refuses any text that does not start with them.
constexpr uint8_t STATE_MAGIC[8] = {1, 2, 3, 4, 5, 6, 7, 8};
// The magic (8), the if, gosub and loop depth bytes and the two reserved bytes (2 letters each,
// 10), the message word, program counter and name length (8 letters each, 24): 8 + 10 + 24 = 42.
constexpr uint64_t STATE_FIXED_BYTES = 42;
// One depth byte and two words: 2 + 8 + 8 letters. The gosub level (20) adds a second byte, and
// the loop level (34) carries four words.
constexpr uint64_t STATE_IF_LEVEL_BYTES = 18;
constexpr uint64_t STATE_GOSUB_LEVEL_BYTES = 20;
constexpr uint64_t STATE_LOOP_LEVEL_BYTES = 34;
// A longer stored name is compared on its first 262 bytes only, so it matches just a listed name
// of exactly that length.
constexpr uint64_t STATE_NAME_LIMIT = 262;  // bytes of the script name compared

// ---- The state text.

struct StateWriter {
    // Nothing here checks pos against a bound: the caller must hand a buffer of at least
    // ThreadStateLength bytes.
    char* out;
    uint64_t pos;
};

// Writes value as digits letters, one per 4 bits, most significant first, each 'a' plus the
// nibble: the byte 0x3C becomes "dm".
void PutDigits(StateWriter* w, uint32_t value, int digits) {
    for (int d = digits - 1; d >= 0; d--) {
        w->out[w->pos++] = static_cast<char>('a' + ((value >> (4 * d)) & 15));
    }
}
void PutByte(StateWriter* w, uint8_t value) { PutDigits(w, value, 2); }
void PutWord(StateWriter* w, uint32_t value) { PutDigits(w, value, 8); }

// Reads back what StateWriter writes; pos never passes length because GetDigits checks the room
// before reading.
struct StateReader {
    const char* text;
    uint64_t length;
    uint64_t pos;
    bool ok;  // false once a read ran past the text or met a byte that is not 'a'..'p'
};

// Returns 0 and clears ok when fewer than digits letters remain, so later reads also give 0 and
// ReadStacks' loops end quickly on depth 0.
uint32_t GetDigits(StateReader* r, int digits) {
    if (!r->ok || r->length - r->pos < static_cast<uint64_t>(digits)) {
        r->ok = false;
        return 0;
    }
    uint32_t value = 0;
    for (int d = 0; d < digits; d++) {
        uint8_t letter = static_cast<uint8_t>(r->text[r->pos++]);
        // A letter outside 'a'..'p' clears ok but the read goes on, keeping pos in step with the
        // digits count; the caller checks ok at the end.
        if (letter < 'a' || letter > 'p') r->ok = false;
        value = (value << 4) | ((letter - 'a') & 15u);
    }
    return value;
}
uint8_t GetByte(StateReader* r) { return static_cast<uint8_t>(GetDigits(r, 2)); }
uint32_t GetWord(StateReader* r) { return GetDigits(r, 8); }

// The part of a thread that the state text carries.
struct ThreadStateImage {
    // The reserved bytes are read and written unchanged, so a restored thread gets back exactly
    // what was encoded.
    uint8_t ifDepth, gosubDepth, loopDepth, reserved1, reserved2;
    ThreadIfLevel ifLevels[THREAD_STACK_LEVELS];
    ThreadGosubLevel gosubLevels[THREAD_STACK_LEVELS];
    ThreadLoopLevel loopLevels[THREAD_STACK_LEVELS];
    uint32_t messageWord;
    uint32_t programCounter;
    uint16_t scriptNumber;
};

// A depth byte that the stacks can hold (at most 63 open levels).
bool DepthFits(uint8_t depth) { return depth < THREAD_STACK_LEVELS; }

// Reads the stacks in the order EncodeThreadState writes them: if levels, reserved1, gosub levels,
// loop levels, then reserved2, the message word and the program counter. A depth above the stack
// size, or a return script beyond ScriptCount, ends the read with false at once.
bool ReadStacks(StateReader* r, ThreadStateImage* image) {
    image->ifDepth = GetByte(r);
    if (!DepthFits(image->ifDepth)) return false;
    for (int i = 0; i < image->ifDepth; i++) {
        ThreadIfLevel& level = image->ifLevels[i];
        level.loopDepth = GetByte(r);
        level.ifInstruction = static_cast<int32_t>(GetWord(r));
        level.endTarget = static_cast<int32_t>(GetWord(r));
        if (!DepthFits(level.loopDepth)) return false;
    }
    image->reserved1 = GetByte(r);
    image->gosubDepth = GetByte(r);
    if (!DepthFits(image->gosubDepth)) return false;
    for (int i = 0; i < image->gosubDepth; i++) {
        ThreadGosubLevel& level = image->gosubLevels[i];
        level.ifDepth = GetByte(r);
        level.loopDepth = GetByte(r);
        level.returnInstruction = static_cast<int32_t>(GetWord(r));
        // A stored word of 65537 would become script 1 here before the ScriptCount test.
        level.returnScript = static_cast<uint16_t>(GetWord(r));  // the low 16 bits
        if (!DepthFits(level.ifDepth) || !DepthFits(level.loopDepth) ||
            level.returnScript >= ScriptCount) {
            return false;
        }
    }
    image->loopDepth = GetByte(r);
    if (!DepthFits(image->loopDepth)) return false;
    for (int i = 0; i < image->loopDepth; i++) {
        ThreadLoopLevel& level = image->loopLevels[i];
        level.ifDepth = GetByte(r);
        level.firstBody = static_cast<int32_t>(GetWord(r));
        level.loopEnd = static_cast<int32_t>(GetWord(r));
        level.counter = static_cast<int32_t>(GetWord(r));  // sign-extended
        level.count = static_cast<int32_t>(GetWord(r));
        if (!DepthFits(level.ifDepth)) return false;
    }
    image->reserved2 = GetByte(r);
    image->messageWord = GetWord(r);
    image->programCounter = GetWord(r);
    // The depth tests above pass on zeros after a failed read, so this ok is the one test that
    // catches a short or badly lettered text.
    return r->ok;
}

// Case is folded for ASCII letters only; other bytes, including Shift-JIS pairs, must match
// exactly. The listed name must end exactly at length: "Main" matches "main" of length 4 but not
// "mainx" of length 4.
bool SameNameIgnoringCase(const char* listed, const char* name, uint64_t length) {
    for (uint64_t i = 0; i < length; i++) {
        uint8_t a = static_cast<uint8_t>(listed[i]);
        uint8_t b = static_cast<uint8_t>(name[i]);
        if (a == 0) return false;
        if (a >= 'A' && a <= 'Z') a = static_cast<uint8_t>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b + 32);
        if (a != b) return false;
    }
    return listed[length] == 0;
}

// The first listed script whose name matches, or -1.
int32_t FindScriptByName(const char* name, uint64_t length) {
    // A null name list or a null entry is skipped, so an engine with no scripts loaded finds
    // nothing and the restore reports the name as unknown.
    for (int32_t n = 0; n < ScriptCount && ScriptNameList != nullptr; n++) {
        if (ScriptNameList[n] != nullptr && SameNameIgnoringCase(ScriptNameList[n], name, length)) {
            return n;
        }
    }
    return -1;
}

// Returns 0, the value RestoreThreadState gives for "nothing read", so CmdStartThread goes on
// without entering a script.
int64_t RefuseStateText() {
    ReportEngineError(MSG_BAD_STATE_TEXT, 1);
    return 0;
}

// Only the levels in use are copied; deeper entries of the thread's arrays keep their old
// contents. The script pointer is not touched, so the caller must enter the new script itself, as
// CmdStartThread does.
void CommitStateImage(const ThreadStateImage& image, ScriptThread* thread) {
    thread->ifDepth = static_cast<int8_t>(image.ifDepth);
    thread->gosubDepth = static_cast<int8_t>(image.gosubDepth);
    thread->loopDepth = static_cast<int8_t>(image.loopDepth);
    std::memcpy(thread->ifLevels, image.ifLevels, sizeof(ThreadIfLevel) * image.ifDepth);
    std::memcpy(thread->gosubLevels, image.gosubLevels, sizeof(ThreadGosubLevel) * image.gosubDepth);
    std::memcpy(thread->loopLevels, image.loopLevels, sizeof(ThreadLoopLevel) * image.loopDepth);
    thread->reserved1 = image.reserved1;
    thread->reserved2 = image.reserved2;
    thread->messageBlockArgument[0] = image.messageWord;
    thread->programCounter = image.programCounter;
    thread->scriptNumber = image.scriptNumber;
}

}  // namespace

// The text is one byte per letter plus the raw name: a thread one if and two loops deep in a
// script named "main" needs 42 + 18 + 68 + 4 = 132 bytes. -1 for a null thread.
int64_t ThreadStateLength(const ScriptThread* thread) {
    if (thread == nullptr) return -1;
    return static_cast<int64_t>(STATE_FIXED_BYTES + STATE_IF_LEVEL_BYTES * thread->ifDepth +
                                STATE_GOSUB_LEVEL_BYTES * thread->gosubDepth +
                                STATE_LOOP_LEVEL_BYTES * thread->loopDepth) +
           static_cast<int64_t>(std::strlen(ScriptNameOf(thread->scriptNumber)));
}

int64_t EncodeThreadState(char* buffer, uint64_t capacity, const ScriptThread* thread) {
    int64_t length = ThreadStateLength(thread);
    // The whole text must fit or nothing is written; no NUL terminator is added, so the returned
    // length is the only end mark.
    if (buffer == nullptr || length < 0 || static_cast<uint64_t>(length) > capacity) return -1;
    StateWriter w{buffer, 0};
    std::memcpy(w.out, STATE_MAGIC, sizeof STATE_MAGIC);
    w.pos = sizeof STATE_MAGIC;
    PutByte(&w, static_cast<uint8_t>(thread->ifDepth));
    for (int i = 0; i < thread->ifDepth; i++) {
        const ThreadIfLevel& level = thread->ifLevels[i];
        PutByte(&w, level.loopDepth);
        PutWord(&w, static_cast<uint32_t>(level.ifInstruction));
        PutWord(&w, static_cast<uint32_t>(level.endTarget));
    }
    PutByte(&w, thread->reserved1);
    PutByte(&w, static_cast<uint8_t>(thread->gosubDepth));
    for (int i = 0; i < thread->gosubDepth; i++) {
        const ThreadGosubLevel& level = thread->gosubLevels[i];
        PutByte(&w, level.ifDepth);
        PutByte(&w, level.loopDepth);
        PutWord(&w, static_cast<uint32_t>(level.returnInstruction));
        PutWord(&w, level.returnScript);
    }
    PutByte(&w, static_cast<uint8_t>(thread->loopDepth));
    for (int i = 0; i < thread->loopDepth; i++) {
        const ThreadLoopLevel& level = thread->loopLevels[i];
        PutByte(&w, level.ifDepth);
        PutWord(&w, static_cast<uint32_t>(level.firstBody));
        PutWord(&w, static_cast<uint32_t>(level.loopEnd));
        PutWord(&w, static_cast<uint32_t>(level.counter));
        PutWord(&w, static_cast<uint32_t>(level.count));
    }
    PutByte(&w, thread->reserved2);
    PutWord(&w, thread->messageBlockArgument[0]);
    PutWord(&w, thread->programCounter);
    const char* name = ScriptNameOf(thread->scriptNumber);
    uint32_t nameLength = static_cast<uint32_t>(std::strlen(name));
    PutWord(&w, nameLength);
    // The name is copied as raw bytes after its length word, not letter-coded; this is why
    // RestoreThreadState reads the name length before the name.
    std::memcpy(w.out + w.pos, name, nameLength);
    return length;
}

// Returns -1 for a null text or thread, 0 when the text is refused or its script cannot be loaded
// (reported), and otherwise the number of bytes read, which may be fewer than length: trailing
// bytes are left unread.
int64_t RestoreThreadState(const char* text, uint64_t length, ScriptThread* thread) {
    if (text == nullptr || thread == nullptr) return -1;
    if (length < sizeof STATE_MAGIC || std::memcmp(text, STATE_MAGIC, sizeof STATE_MAGIC) != 0) {
        return RefuseStateText();
    }
    // The image holds three full stacks, so it is taken from the heap and zeroed; every path below
    // frees it.
    auto* image = static_cast<ThreadStateImage*>(std::calloc(1, sizeof(ThreadStateImage)));
    if (image == nullptr) {
        ReportEngineError(MSG_OUT_OF_MEMORY, 1);
        return 0;
    }
    StateReader r{text, length, sizeof STATE_MAGIC, true};
    bool ok = ReadStacks(&r, image);
    uint32_t nameLength = ok ? GetWord(&r) : 0;
    // The unsigned subtraction cannot wrap because r.ok guarantees pos is at most length.
    ok = ok && r.ok && nameLength <= length - r.pos;
    if (!ok) {
        std::free(image);
        return RefuseStateText();
    }
    const char* name = text + r.pos;
    uint64_t compared = nameLength < STATE_NAME_LIMIT ? nameLength : STATE_NAME_LIMIT;
    int32_t script = FindScriptByName(name, compared);
    // A listed script whose compiled file is missing is refused like an unlisted one: the loader
    // reports a damaged file or a lack of memory itself, but not a missing file.
    bool loaded = script >= 0 && LoadCompiledScript(static_cast<uint16_t>(script)) != 0;
    // A listed script whose file probe finds the file present was refused by the loader, which
    // reported it; only an unlisted name or a missing file is reported here.
    if (!loaded) {
        char path[32];
        if (script >= 0) CompiledScriptPath(path, sizeof path, static_cast<uint32_t>(script));
        // The short-circuit keeps path unread when script is -1, since it is filled only for a
        // listed script.
        if (script < 0 || ProbeFileExists(path, 0) == 0) {
            std::string shown(name, compared);
            ReportEngineErrorFormatted(MSG_STATE_SCRIPT_UNKNOWN, 1, CommandNameOf(SLOT_START_THREAD),
                                       shown.c_str());
        }
        std::free(image);
        return 0;
    }
    // The program counter must stand on an instruction of that script.
    if (image->programCounter >= ScriptTable[script]->instructionCount) {
        std::free(image);
        return RefuseStateText();
    }
    // The script number comes from the name lookup, not from the text, so a renumbered script list
    // still restores to the right script.
    image->scriptNumber = static_cast<uint16_t>(script);
    CommitStateImage(*image, thread);
    std::free(image);
    return static_cast<int64_t>(r.pos + nameLength);
}

// ---- Finding threads.

namespace {

// Argument n of the current decoding (numbered from 1), or null.
const DecodedArgument* Argument(int32_t n) { return GivenArgument(n - 1); }

// The tree path of argument 1; false after a path error (reported). folder receives the
// resolver's answer (1 for a path ending in "/").
bool ThreadPath(char* out, int* folder) {
    // Dereferences argument 1 without a null test: call this only after HasPathArgument returned
    // true.
    const DecodedArgument* path = Argument(1);
    int result = ResolveScriptPath(out, TREE_PATH_SIZE, path->text != nullptr ? path->text : "",
                                   CurrentThreadFolder, 0);
    *folder = result;
    return result >= 0;
}

// The node of a resolved path, folder or thread. Null when it is missing; *failed is set when a
// folder on the way is missing (reported 100230).
TreeNode* FindThreadNode(const char* treePath, bool* failed) {
    *failed = false;
    // A missing folder on the way is told apart from a missing thread: callers return -1 for it
    // without reporting 101400.
    if (ResolveParentFolder(treePath, ThreadTreeRoot) == nullptr) {
        *failed = true;
        return nullptr;
    }
    return FindNodeByPath(ThreadTreeRoot, treePath, 2);
}

// Whether argument 1 names a thread path (an empty text names the current thread).
bool HasPathArgument() {
    const DecodedArgument* path = Argument(1);
    return path != nullptr && path->text != nullptr && path->text[0] != '\0';
}

// The order value with its operator applied to base (argument 4); results of "-=", "*=" and
// "/=" below 1 become 1.
int64_t OrderValue(int64_t base) {
    const DecodedArgument* order = Argument(4);
    return ApplyArgOperatorMin(order->assignOperator, base, order->value, 1);
}

// The low 32 bits of the sort key are taken as signed; without a node the base is 1, so "+= 3"
// gives 4.
int64_t OrderBase(const TreeNode* node) {
    return node != nullptr ? static_cast<int32_t>(static_cast<uint32_t>(node->sortKey)) : 1;
}

// Creates the thread node of treePath at sort key order. Null after a reported failure.
ScriptThread* CreateThread(const char* treePath, int64_t order, TreeNode** nodeOut) {
    // The node is made first; a failed thread allocation unlinks and frees it again so no node
    // without a thread stays in the tree.
    TreeNode* node = CreateTreeNode(ThreadTreeRoot, treePath, 0, order, nullptr);
    if (node == nullptr) return nullptr;
    ScriptThread* thread = NewScriptThread(node);
    if (thread == nullptr) {
        UnlinkChild(node);
        FreeTreeNode(node);
        return nullptr;
    }
    *nodeOut = node;
    return thread;
}

// Texts keep their buffers and are only emptied; every slot from 0 to THREAD_ARGUMENT_SLOTS - 1 is
// cleared, so arguments not given read 0.
void ClearStartArguments(ScriptThread* thread) {
    ThreadArgumentSet& set = thread->startArguments;
    for (int k = 0; k < THREAD_ARGUMENT_SLOTS; k++) {
        set.integers[k] = 0;
        set.reals[k] = 0.0;
        if (set.texts[k] != nullptr) set.texts[k][0] = '\0';
        set.given[k] = 0;
    }
}

// Puts the thread at a label: its script and program counter, and the start arguments
// (integers from arguments 5..14, reals from the integer values of arguments 15..24).
void PutThreadAtLabel(ScriptThread* thread, const LabelRecord& label) {
    thread->programCounter = label.instructionIndex;
    EnterThreadScript(thread, label.scriptNumber);
    ClearStartArguments(thread);
    // Slot k takes arguments 4 + k and 14 + k: slot 1 reads arguments 5 and 15, slot 10 reads 14
    // and 24.
    for (int32_t k = 1; k <= 10; k++) {
        const DecodedArgument* integer = Argument(4 + k);
        const DecodedArgument* real = Argument(14 + k);
        if (integer != nullptr) thread->startArguments.integers[k] = integer->value;
        if (real != nullptr) thread->startArguments.reals[k] = static_cast<double>(real->value);
    }
}

}  // namespace

// ---- Start.

int CmdStartThread() {
    // Arguments in use: 1 path, 2 and 3 the enable bytes, 4 the order, 5..24 start values, 35 a
    // label, 36 a state text, 38 a rerun request.
    if (DecodeArguments(SLOT_START_THREAD) != 0) return -1;
    const char* name = CommandNameOf(SLOT_START_THREAD);
    char treePath[TREE_PATH_SIZE] = "";
    TreeNode* node = nullptr;
    ScriptThread* thread = nullptr;
    // Without a path the current thread is the target; outside any thread it is null and the check
    // below reports it.
    if (!HasPathArgument()) {
        node = CurrentThreadNode;
        thread = CurrentThread;
    } else {
        int folder = 0;
        if (!ThreadPath(treePath, &folder)) return -1;
        if (folder == 1) {
            ReportScriptErrorFormatted(MSG_FOLDER_PATH, 1, name, treePath);
            return -1;
        }
        node = FindNodeByPath(ThreadTreeRoot, treePath, 0);
        thread = node != nullptr ? static_cast<ScriptThread*>(node->payload) : nullptr;
        // A node without a thread payload, such as a folder, counts as missing, so a label
        // argument creates a thread there.
        if (thread == nullptr) node = nullptr;
    }
    // -1 marks "no order given"; a thread created below then takes sort key 1.
    int64_t order = -1;
    if (Argument(4) != nullptr) {
        order = OrderValue(OrderBase(node));
        if (node != nullptr) MoveNodeToSortKey(node, order);
    }
    const DecodedArgument* labelArg = Argument(35);
    // A missing thread can be made only from a label and an explicit path; the current thread is
    // never created.
    if (thread == nullptr && (labelArg == nullptr || !HasPathArgument())) {
        ReportScriptErrorFormatted(MSG_THREAD_NOT_FOUND, 1, name, treePath);
        return -1;
    }
    if (labelArg != nullptr) {
        const char* text = labelArg->text != nullptr ? labelArg->text : "";
        int32_t index = FindLabel(text, static_cast<uint32_t>(std::strlen(text)));
        if (index < 0) {
            ReportScriptErrorFormatted(MSG_LABEL_NOT_FOUND, 1, text);
            return -1;
        }
        if (thread == nullptr) {
            thread = CreateThread(treePath, order == -1 ? 1 : order, &node);
            if (thread == nullptr) return -1;
        }
        PutThreadAtLabel(thread, LabelTable.labels[index]);
    }
    // Only the low byte of the value is kept.
    if (Argument(2) != nullptr) thread->enable1 = static_cast<uint8_t>(Argument(2)->value);
    if (Argument(3) != nullptr) thread->enable2 = static_cast<uint8_t>(Argument(3)->value);
    const DecodedArgument* state = Argument(36);
    if (state != nullptr) {
        const char* text = state->text != nullptr ? state->text : "";
        uint16_t before = thread->scriptNumber;
        // A negative result comes only from a null text or thread; a refused text returns 0 after
        // its report and the command goes on.
        int64_t read = RestoreThreadState(text, std::strlen(text), thread);
        if (read < 0) return -1;
        // A restore that changed the script number, or a thread not yet in any script, must have
        // its script entered here, since CommitStateImage sets only the number.
        if (read > 0 && (thread->scriptNumber != before || thread->script == nullptr)) {
            uint16_t number = thread->scriptNumber;
            thread->script = nullptr;  // the record names a script to enter
            EnterThreadScript(thread, number);
        }
    }
    if (Argument(38) != nullptr) {
        RequestSchedulerRerun();
        // The operator is applied again to the sort key already moved above: with "+=" 5 a key of
        // 10 becomes 15 there and 20 here.
        if (Argument(4) != nullptr) {
            int64_t again = OrderValue(OrderBase(node));
            if (node != nullptr) MoveNodeToSortKey(node, again);
        }
    }
    return 0;
}

// ---- End.

int CmdEndThread() {
    // Ending returns -1 when the current thread itself is ended, which ends its turn, and 0 when
    // another thread is ended.
    if (DecodeArguments(SLOT_END_THREAD) != 0) return -1;
    const char* name = CommandNameOf(SLOT_END_THREAD);
    if (!HasPathArgument()) {
        ScriptThread* thread = CurrentThread;
        TreeNode* node = CurrentThreadNode;
        if (thread == nullptr || node == nullptr) return -1;
        // The root thread cannot be ended from within itself; elsewhere the resolved path "SYSTEM"
        // and any root payload are refused.
        if (thread->isRoot != 0) {
            ReportScriptErrorFormatted(MSG_SYSTEM_THREAD, 1, name);
            return -1;
        }
        UnlinkChild(node);
        // The -1 ends this thread's turn, since its node has just been retired.
        RetireThreadNode(node);
        return -1;
    }
    char treePath[TREE_PATH_SIZE];
    int folder = 0;
    if (!ThreadPath(treePath, &folder)) return -1;
    // The comparison is exact and case-sensitive on the resolved path.
    if (std::strcmp(treePath, "SYSTEM") == 0) {
        ReportScriptErrorFormatted(MSG_SYSTEM_THREAD, 1, name);
        return -1;
    }
    bool failed = false;
    TreeNode* node = FindThreadNode(treePath, &failed);
    if (failed) return -1;
    if (node == nullptr) {
        ReportScriptErrorFormatted(MSG_THREAD_NOT_FOUND, 1, name, treePath);
        return -1;
    }
    auto* thread = static_cast<ScriptThread*>(node->payload);
    if (thread != nullptr && thread->isRoot != 0) {
        ReportScriptErrorFormatted(MSG_SYSTEM_THREAD, 1, name);
        return -1;
    }
    // Compared by name: ending a namesake of the running thread in another folder also ends
    // this thread's turn.
    bool namesake = CurrentThreadNode != nullptr && CurrentThreadNode->name != nullptr &&
                    node->name != nullptr && std::strcmp(CurrentThreadNode->name, node->name) == 0;
    UnlinkChild(node);
    RetireThreadNode(node);
    return namesake ? -1 : 0;
}

// ---- Query.

namespace {

// Stores an integer answer into the destination element (integer or real variables).
void StoreNumber(int32_t var, int32_t element, int64_t value) { SetIntegerElement(var, element, value); }

// Stores a text answer, into string variables only.
void StoreText(int32_t var, int32_t element, const char* bytes, int64_t length) {
    // A destination that is not a string variable is left unchanged without an error.
    const ScriptVariable* v = FindVariable(var);
    if (v != nullptr && v->type == VARIABLE_STRING) SetStringElementBytes(var, element, bytes, length);
}

// A missing thread clears the destination: integer 0, real 0.0, string empty. Query 3 thus reads 0
// for a missing thread and 1 for a present one.
void StoreMissingThread(int32_t var, int32_t element) {
    const ScriptVariable* v = FindVariable(var);
    if (v == nullptr || element < 0 || element >= v->elementCount) return;
    if (v->type == VARIABLE_INTEGER) SetIntegerElement(var, element, 0);
    if (v->type == VARIABLE_REAL) SetRealElement(var, element, 0.0);
    if (v->type == VARIABLE_STRING) SetStringElement(var, element, "");
}

int32_t ThreadLine(const ScriptThread* thread, bool current) {
    const CompiledScript* script = thread->script;
    if (script == nullptr) return 0;
    uint32_t index = current ? CurrentInstructionIndex : thread->programCounter - 1;
    if (index >= script->instructionCount) return 0;
    return static_cast<int32_t>(script->lineTable[index]);
}

// Queries in the order in which the first given one wins (argument numbers).
constexpr int32_t QUERY_ORDER[] = {3, 4, 5, 6, 7, 10, 9, 12, 13, 14, 17, 18, 19, 8, 11, 20};

int StoreThreadAnswer(int32_t query, const TreeNode* node, const ScriptThread* thread, bool current,
                      int32_t var, int32_t element) {
    // In a call, level 0's return script and call line belong to the script the thread started in,
    // so queries 10, 11 and 12 report that outer position.
    bool inCall = thread->gosubDepth > 0;
    uint16_t levelScript = inCall ? thread->gosubLevels[0].returnScript : thread->scriptNumber;
    int32_t line = ThreadLine(thread, current);
    const char* text = nullptr;
    switch (query) {
    case 3: {
        const ScriptVariable* v = FindVariable(var);
        // A missing variable passes and is left to SetIntegerElement; a string destination is
        // refused with 101140.
        if (v != nullptr && v->type != VARIABLE_INTEGER && v->type != VARIABLE_REAL) {
            ReportScriptError(MSG_WRONG_VARIABLE_TYPE, 1);
            return -1;
        }
        StoreNumber(var, element, 1);
        return 0;
    }
    case 4: StoreNumber(var, element, thread->enable1); return 0;
    case 5: StoreNumber(var, element, thread->enable2); return 0;
    case 6: StoreNumber(var, element, node->sortKey); return 0;
    case 7: text = ScriptNameOf(thread->scriptNumber); break;
    case 10: text = ScriptNameOf(levelScript); break;
    case 9: StoreNumber(var, element, line); return 0;
    case 12: StoreNumber(var, element, inCall ? thread->gosubLevels[0].callLine : line); return 0;
    case 13: StoreNumber(var, element, thread->messageBlockArgument[0]); return 0;
    case 14: StoreNumber(var, element, thread->messageBlockArgument[1]); return 0;
    case 17: StoreNumber(var, element, thread->ifDepth); return 0;
    case 18: StoreNumber(var, element, thread->gosubDepth); return 0;
    case 19: StoreNumber(var, element, thread->loopDepth); return 0;
    case 8: StoreNumber(var, element, thread->scriptNumber); return 0;
    case 11: StoreNumber(var, element, levelScript); return 0;
    // Only query 20 reaches here, as QUERY_ORDER holds no other number; the text is built at its
    // exact length and stored with no NUL terminator.
    default: {  // 20: the state text
        std::vector<char> record(static_cast<size_t>(ThreadStateLength(thread)));
        int64_t length = EncodeThreadState(record.data(), record.size(), thread);
        StoreText(var, element, record.data(), length);
        return 0;
    }
    }
    StoreText(var, element, text, static_cast<int64_t>(std::strlen(text)));
    return 0;
}

}  // namespace

int CmdQueryThread() {
    if (DecodeArguments(SLOT_QUERY_THREAD) != 0) return -1;
    const DecodedArgument* destination = Argument(2);
    int32_t var = destination != nullptr ? destination->referenceVariable : 0;
    int32_t element = destination != nullptr ? destination->referenceElement : 0;
    TreeNode* node = CurrentThreadNode;
    bool current = true;
    if (HasPathArgument()) {
        char treePath[TREE_PATH_SIZE];
        int folder = 0;
        if (!ThreadPath(treePath, &folder)) return -1;
        bool failed = false;
        node = FindThreadNode(treePath, &failed);
        if (failed) return -1;
        // A path that resolves to the running thread still reports its current instruction line.
        current = node == CurrentThreadNode;
    }
    const ScriptThread* thread = node != nullptr ? static_cast<ScriptThread*>(node->payload) : nullptr;
    if (thread == nullptr) {
        if (destination != nullptr) StoreMissingThread(var, element);
        return 0;
    }
    // Without a destination a present thread is not queried at all, so no type error for query 3
    // can arise.
    if (destination == nullptr) return 0;
    // Only the first given query in QUERY_ORDER is answered; the others are ignored, and with none
    // given nothing is stored.
    for (int32_t query : QUERY_ORDER) {
        if (Argument(query) != nullptr) return StoreThreadAnswer(query, node, thread, current, var, element);
    }
    return 0;
}
