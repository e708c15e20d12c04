// The message-text buffer and the five commands that write and read it: append text (slot 90),
// append a value (slot 94), end of block (slot 64), message settings (slot 80) and their query
// (slot 81); and the text and op stream as system variables. The message step that shows the
// buffer is message_step.cpp; the text-style commands are text_style.cpp.
#include "text/message_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/object_tree.h"
#include "image/cg_commands.h"
#include "include/cg_image.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/evaluator.h"
#include "script/variables.h"
#include "script_thread.h"

// The one buffer all message commands share. It stays zero, with null arrays, until
// CreateMessageTextBuffer runs, and the commands that use the arrays check text for null first.
MessageTextBufferRecord MessageTextBuffer{};
// Eight key numbers set by the settings command's arguments 3..10. Each starts as the never-down
// key, so no key advances or fast-forwards until a script sets one.
int32_t MessageAdvanceKeys[MESSAGE_KEY_COUNT] = {MESSAGE_NO_KEY, MESSAGE_NO_KEY, MESSAGE_NO_KEY, MESSAGE_NO_KEY,
                                                 MESSAGE_NO_KEY, MESSAGE_NO_KEY, MESSAGE_NO_KEY, MESSAGE_NO_KEY};

namespace {

// Message id that SetTarget reports when the path names no node, or names a node with no CG
// payload.
constexpr int32_t MSG_CG_MISSING = 101250;
// Size of the static buffer that an appended value is formatted into before its length is checked.
constexpr int32_t VALUE_BUFFER_BYTES = 4096;

// Short alias of the global record, used by every function in this file.
MessageTextBufferRecord& B = MessageTextBuffer;

// Arguments are numbered from 1 here, as in the command's parameter list, while GivenArgument
// counts from 0. The callers treat a null result as an argument that was not given.
const DecodedArgument* Arg(int32_t n) { return GivenArgument(n - 1); }

template <typename T>
T* Allocate(size_t count) {
    // calloc zero-fills, so a new array starts as an empty NUL-terminated string with zeroed op
    // records. It returns null on failure, and CreateMessageTextBuffer checks that for every
    // array.
    return static_cast<T*>(std::calloc(count, sizeof(T)));
}

// Frees the ten arrays without resetting the pointers; the callers reset the record right after.
// free of a null pointer does nothing, so this also serves after a partial allocation.
void FreeArrays() {
    std::free(B.text);
    std::free(B.ops);
    std::free(B.opCellWidth);
    std::free(B.opCellHeight);
    std::free(B.opDelay);
    std::free(B.opColour1);
    std::free(B.opColour2);
    std::free(B.opGradient);
    std::free(B.opOrientation);
    std::free(B.opBold);
}

void SetDefaults() {
    // Resets every field, the array pointers included, so it must only run after the arrays are
    // freed.
    B = MessageTextBufferRecord{};
    B.endWithNewLine = B.endWithNewPage = B.endWithClickWait = 1;
    B.waitMode = 1;
    B.cellWidth = B.cellHeight = 20;
    B.colour1 = 0xFFFFFF;
    B.colour2 = 0xFFFFFFFFu;
    B.gradient = 1;
    B.smoothing = 1;
    // finished starts at 1 so that the first ClearMessageTextBuffer really clears, since it
    // returns early on an unfinished block.
    B.finished = 1;
}

// Appends one op at the end of the stream, recording what the letter needs. The caller has
// checked that there is room.
void PutOp(char letter) {
    B.ops[B.opCount] = letter;
    B.opCount += 1;
    // Keeping a NUL after the last op lets GetMessageOps hand the stream out as a C string.
    B.ops[B.opCount] = '\0';
}
// Writes at index opCount before PutOp moves it on. It must therefore be called before PutOp so
// that the size lands on the op being appended.
void RecordCellSize() {
    B.opCellWidth[B.opCount] = static_cast<int16_t>(B.cellWidth);
    B.opCellHeight[B.opCount] = static_cast<int16_t>(B.cellHeight);
}

// A control op of the settings command, with the live cell size. 0, or -1 after reporting 102000
// when the op stream is full (a script that appends ops without ever ending its blocks).
int AppendControlOp(char letter) {
    // With the limit at 8191, control and character ops stop before the last entries, which are
    // kept for the end-of-block ops.
    if (B.opCount >= MESSAGE_OP_LIMIT) {
        ReportScriptError(MSG_TEXT_TOO_LONG, 1);
        return -1;
    }
    RecordCellSize();
    PutOp(letter);
    return 0;
}

// An op of the end of a block: it uses the room kept for it; once the stream is full (blocks of
// an unknown wait mode pile up without being cleared) further ops are left out.
void AppendBlockEndOp(char letter, bool withCellSize) {
    // Stops at opCount 8195. Starting from the op limit of 8191, the ops C, R, P and E go to
    // entries 8191..8194 and the terminator to entry 8195, the last entry of a capacity of 8196.
    if (B.opCount >= MESSAGE_OP_CAPACITY - 1) return;
    if (withCellSize) RecordCellSize();
    PutOp(letter);
}

// Appends the characters of text (length bytes) with one op each and the live style. With
// printableOnly, a one-byte character outside 32..126 goes in as a space. The caller has checked
// the text limit; the op stream's room is checked here. 0, or -1 after reporting 102000.
int AppendCharacters(const char* text, int32_t length, bool printableOnly) {
    // The first pass counts characters so that the op room is checked before any byte is written.
    // A lead byte in the last position has no trail byte and counts as one byte. Example: a
    // one-byte character followed by a lead byte and its trail is 3 bytes and 2 characters.
    int32_t characters = 0;
    for (int32_t at = 0; at < length; characters++) {
        at += ShiftJisLeadBytes[static_cast<uint8_t>(text[at])] != 0 && at + 1 < length ? 2 : 1;
    }
    // opCount plus the new characters may reach the limit exactly, which still leaves the
    // end-of-block entries free.
    if (B.opCount + characters > MESSAGE_OP_LIMIT) {
        ReportScriptError(MSG_TEXT_TOO_LONG, 1);
        return -1;
    }
    for (int32_t at = 0; at < length;) {
        const bool two = ShiftJisLeadBytes[static_cast<uint8_t>(text[at])] != 0 && at + 1 < length;
        // The caller checked the text against a limit below MESSAGE_TEXT_BYTES, so the NUL written
        // after the loop still fits.
        char* put = B.text + B.textLength;
        if (two) {
            put[0] = text[at];
            put[1] = text[at + 1];
        } else {
            const uint8_t c = static_cast<uint8_t>(text[at]);
            put[0] = printableOnly && (c < 32 || c > 126) ? ' ' : text[at];
        }
        const int32_t n = two ? 2 : 1;
        B.textLength += n;
        at += n;
        // Every per-op record at this index takes the live style, so later style changes do not
        // alter characters already appended.
        const int32_t op = B.opCount;
        B.opColour1[op] = B.colour1;
        B.opColour2[op] = B.colour2;
        B.opGradient[op] = B.gradient;
        B.opOrientation[op] = B.orientation;
        B.opBold[op] = B.bold;
        RecordCellSize();
        // A one-byte character waits half as long. With a charDelay of 40, '1' ops get 20 ms and
        // '2' ops get 40 ms.
        B.opDelay[op] = static_cast<int16_t>(two ? B.charDelay : B.charDelay / 2);
        PutOp(two ? '2' : '1');
    }
    B.text[B.textLength] = '\0';
    return 0;
}

// Argument 1 of the settings command: the target CG. 0, or -1 after a report.
int SetTarget(const DecodedArgument* a) {
    char path[TREE_PATH_SIZE];
    // The name is resolved relative to CurrentCgFolder; a missing text is resolved as an empty
    // name.
    if (ResolveScriptPath(path, sizeof path, a->text != nullptr ? a->text : "", CurrentCgFolder, 0) < 0) {
        return -1;
    }
    if (ResolveParentFolder(path, CgTreeRoot) == nullptr) return -1;  // 100230, reported
    TreeNode* node = FindNodeByPath(CgTreeRoot, path, 0);
    CgImage* cg = node != nullptr ? static_cast<CgImage*>(node->payload) : nullptr;
    if (cg == nullptr) {
        ReportScriptErrorFormatted(MSG_CG_MISSING, 1, CommandSlotName(MESSAGE_SETTINGS_SLOT), path);
        return -1;
    }
    // The old flag is cleared before the new one is set, so choosing the same CG again leaves its
    // flag on.
    CgImage* old = B.target != nullptr ? static_cast<CgImage*>(B.target->payload) : nullptr;
    if (old != nullptr) old->isMessageTarget = 0;
    cg->isMessageTarget = 1;
    B.target = node;
    return 0;
}

// An argument value of 0 means no key and becomes MESSAGE_NO_KEY; any other value is used as the
// key number.
int32_t KeyNumber(int64_t value) { return value == 0 ? MESSAGE_NO_KEY : static_cast<int32_t>(value); }

// Copies at most capacity - 1 bytes plus a NUL, for example at most 8191 text bytes for a capacity
// of 8192. When the buffer is null, nothing is written.
void CopyCut(char* buffer, int32_t capacity, const char* text) {
    if (buffer == nullptr) return;
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(capacity - 1)) n = static_cast<size_t>(capacity - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

}  // namespace

// ---- The buffer ---------------------------------------------------------------------------------

int CreateMessageTextBuffer() {
    // Release comes first because SetDefaults zeroes the array pointers. In the other order, the
    // arrays of an earlier buffer would be lost without being freed.
    ReleaseMessageTextBuffer();
    SetDefaults();
    B.text = Allocate<char>(MESSAGE_TEXT_BYTES);
    B.ops = Allocate<char>(MESSAGE_OP_CAPACITY);
    B.opCellWidth = Allocate<int16_t>(MESSAGE_OP_CAPACITY);
    B.opCellHeight = Allocate<int16_t>(MESSAGE_OP_CAPACITY);
    B.opDelay = Allocate<int16_t>(MESSAGE_OP_CAPACITY);
    B.opColour1 = Allocate<uint32_t>(MESSAGE_OP_CAPACITY);
    B.opColour2 = Allocate<uint32_t>(MESSAGE_OP_CAPACITY);
    B.opGradient = Allocate<uint8_t>(MESSAGE_OP_CAPACITY);
    B.opOrientation = Allocate<uint8_t>(MESSAGE_OP_CAPACITY);
    B.opBold = Allocate<uint8_t>(MESSAGE_OP_CAPACITY);
    // On any failed allocation everything is released, which leaves an all-null record and no
    // commands installed.
    if (!B.text || !B.ops || !B.opCellWidth || !B.opCellHeight || !B.opDelay || !B.opColour1 || !B.opColour2 ||
        !B.opGradient || !B.opOrientation || !B.opBold) {
        ReleaseMessageTextBuffer();
        return 1;
    }
    // This clear runs because SetDefaults set finished to 1; the clear then sets finished to 0 for
    // the first block.
    ClearMessageTextBuffer();
    for (int32_t& key : MessageAdvanceKeys) key = MESSAGE_NO_KEY;
    MessageSkipDelays = 0;
    // The handlers are installed only after every allocation has succeeded.
    InstallCommandHandler(APPEND_MESSAGE_TEXT_SLOT, CmdAppendMessageText);
    InstallCommandHandler(APPEND_MESSAGE_VALUE_SLOT, CmdAppendMessageValue);
    InstallCommandHandler(END_MESSAGE_BLOCK_SLOT, CmdEndMessageBlock);
    InstallCommandHandler(MESSAGE_SETTINGS_SLOT, CmdMessageSettings);
    InstallCommandHandler(QUERY_MESSAGE_SETTINGS_SLOT, CmdQueryMessageSettings);
    InstallCommandHandler(SET_TEXT_STYLE_SLOT, CmdSetTextStyle);
    InstallCommandHandler(QUERY_TEXT_STYLE_SLOT, CmdQueryTextStyle);
    return 0;
}

void ReleaseMessageTextBuffer() {
    FreeArrays();
    B = MessageTextBufferRecord{};
}

void ClearMessageTextBuffer() {
    // An unfinished block is kept, so a clear in the middle of a block does nothing. Argument 17
    // of the settings command sets finished first to force the clear.
    if (B.finished == 0 || B.text == nullptr) return;
    B.finished = 0;
    B.restartTiming = 1;
    // readPos and opIndex go back to 0 together with the counts, so the step starts again at the
    // first op.
    B.textLength = B.opCount = B.readPos = B.opIndex = 0;
    std::memset(B.text, 0, MESSAGE_TEXT_BYTES);
    std::memset(B.ops, 0, MESSAGE_OP_CAPACITY);
    std::memset(B.opCellWidth, 0, MESSAGE_OP_CAPACITY * sizeof(int16_t));
    std::memset(B.opCellHeight, 0, MESSAGE_OP_CAPACITY * sizeof(int16_t));
    std::memset(B.opDelay, 0, MESSAGE_OP_CAPACITY * sizeof(int16_t));
    std::memset(B.opColour1, 0, MESSAGE_OP_CAPACITY * sizeof(uint32_t));
    std::memset(B.opColour2, 0, MESSAGE_OP_CAPACITY * sizeof(uint32_t));
    std::memset(B.opGradient, 0, MESSAGE_OP_CAPACITY);
    std::memset(B.opOrientation, 0, MESSAGE_OP_CAPACITY);
    std::memset(B.opBold, 0, MESSAGE_OP_CAPACITY);
}

void ForgetMessageTargetNode(TreeNode* node) {
    // Only the pointer is dropped; the CG's isMessageTarget flag is left as it is. A null node
    // never matches.
    if (node != nullptr && B.target == node) B.target = nullptr;
}

// ---- Commands -----------------------------------------------------------------------------------

int CmdAppendMessageText() {
    // Before the buffer exists, the command succeeds without decoding its arguments.
    if (B.text == nullptr) return 0;
    if (DecodeArguments(APPEND_MESSAGE_TEXT_SLOT) != 0) return -1;
    const DecodedArgument* a = Arg(1);
    if (a == nullptr || a->rawText == nullptr) return 0;
    // The raw text runs to its NUL or to the end of its record, whichever comes first.
    const char* text = reinterpret_cast<const char*>(a->rawText);
    const int32_t length = static_cast<int32_t>(strnlen(text, a->expressionLength));
    // The sum is taken in 64 bits. A text that would pass 8190 bytes is refused whole, and nothing
    // of it is appended.
    if (B.textLength + static_cast<int64_t>(length) > MESSAGE_TEXT_LIMIT) {
        ReportScriptError(MSG_TEXT_TOO_LONG, 1);
        return -1;
    }
    // printableOnly is false, so control bytes in the script's literal text go in unchanged.
    return AppendCharacters(text, length, false);
}

int CmdAppendMessageValue() {
    if (B.text == nullptr) return 0;
    if (DecodeArguments(APPEND_MESSAGE_VALUE_SLOT) != 0) return -1;
    const DecodedArgument* a = Arg(1);
    if (a == nullptr || a->rawText == nullptr) return 0;
    // A static buffer reused by every call; it is emptied at the start of each call.
    static char value[VALUE_BUFFER_BYTES];
    value[0] = '\0';
    // Types 1, 2 and 3 are formatted as integer, real and string. Any other type appends nothing
    // and succeeds. A real is printed with %f, so 1.5 becomes "1.500000".
    switch (a->expressionType) {
    case 1:
        std::snprintf(value, sizeof value, "%" PRId64,
                      EvaluateIntegerByType(a->expressionType, a->rawText, a->expressionLength));
        break;
    case 2:
        std::snprintf(value, sizeof value, "%f", EvaluateRealByType(a->expressionType, a->rawText, a->expressionLength));
        break;
    case 3:
        EvaluateStringByType(a->expressionType, value, sizeof value, a->rawText, a->expressionLength);
        break;
    default: return 0;
    }
    const int32_t length = static_cast<int32_t>(strnlen(value, sizeof value));
    // The buffer-wide limit of 8189 is checked before the value's own limit of 1024. A 2000-byte
    // value on an empty buffer reports 102030, while the same value on a 7000-byte buffer reports
    // 102000.
    if (B.textLength + static_cast<int64_t>(length) > MESSAGE_VALUE_TEXT_LIMIT) {
        ReportScriptError(MSG_TEXT_TOO_LONG, 1);
        return -1;
    }
    if (length > MESSAGE_VALUE_MAX) {
        ReportScriptError(MSG_VALUE_TOO_LONG, 1);
        return -1;
    }
    // printableOnly is true: a one-byte control character in the value is shown as a space, and
    // two-byte characters are copied as they are.
    return AppendCharacters(value, length, true);
}

int CmdEndMessageBlock() {
    ScriptThread* thread = CurrentThread;
    const CompiledScript* script = CurrentCompiledScript;
    uint32_t words[2] = {0, 0};
    // The words are copied only when the compiled instruction has at least one argument. Otherwise
    // both stay 0, and the thread still receives them.
    if (script != nullptr && CurrentInstructionIndex < script->instructionCount &&
        script->argumentCounts[CurrentInstructionIndex] > 0) {
        // The first two 32-bit words of the first argument record, which the compiler fills
        // for this command.
        std::memcpy(words, script->firstArguments[CurrentInstructionIndex], sizeof words);
    }
    if (thread != nullptr) {
        thread->messageBlockArgument[0] = words[0];
        thread->messageBlockArgument[1] = words[1];
    }
    if (B.text != nullptr) {
        // In wait mode the block ends with the enabled ops in the order C, R, P, so a click wait
        // comes before the line or page break; only R records the cell size. In wait mode 0
        // nothing waits, and the block is marked finished for the next clear.
        if (B.waitMode != 0) {
            if (B.endWithClickWait) AppendBlockEndOp('C', false);
            if (B.endWithNewLine) AppendBlockEndOp('R', true);
            if (B.endWithNewPage) AppendBlockEndOp('P', false);
        } else {
            B.finished = 1;
        }
        // E closes the block in both modes.
        AppendBlockEndOp('E', false);
    }
    // The thread is always held at the block, and -1 is returned even when the buffer does not
    // exist.
    if (thread != nullptr) thread->suspended = 1;
    return -1;
}

int CmdMessageSettings() {
    // Arguments are decoded before the buffer check, so a decoding failure is reported even when
    // the buffer does not exist.
    if (DecodeArguments(MESSAGE_SETTINGS_SLOT) != 0) return -1;
    if (B.text == nullptr) return 0;
    const DecodedArgument* a = nullptr;
    // A failed target change stops the command before any later argument is applied.
    if ((a = Arg(1)) != nullptr && SetTarget(a) != 0) return -1;
    if ((a = Arg(2)) != nullptr) B.waitMode = static_cast<uint8_t>(a->value);
    for (int32_t k = 0; k < 8; k++) {
        if ((a = Arg(3 + k)) != nullptr) MessageAdvanceKeys[k] = KeyNumber(a->value);
    }
    if ((a = Arg(11)) != nullptr) B.charDelay = static_cast<int32_t>(a->value);
    // Argument 16 is applied before arguments 12..15, so its 'C' comes before any line or page op.
    // In wait mode the command returns -1 right after it, and arguments 12..20 of that call are
    // not applied.
    if ((a = Arg(16)) != nullptr && a->value == 1) {
        if (AppendControlOp('C') != 0) return -1;
        if (B.waitMode != 0) return -1;
    }
    // Arguments 12..15 append R, P, r and p, in that order.
    const char LETTERS[4] = {'R', 'P', 'r', 'p'};
    for (int32_t k = 0; k < 4; k++) {
        if ((a = Arg(12 + k)) != nullptr && a->value == 1 && AppendControlOp(LETTERS[k]) != 0) return -1;
    }
    if ((a = Arg(17)) != nullptr && a->value == 1) {
        // Argument 17 marks the block finished first so that the clear always runs.
        B.finished = 1;
        ClearMessageTextBuffer();
    }
    if ((a = Arg(18)) != nullptr) B.endWithNewLine = static_cast<int32_t>(a->value);
    if ((a = Arg(19)) != nullptr) B.endWithNewPage = static_cast<int32_t>(a->value);
    if ((a = Arg(20)) != nullptr) B.endWithClickWait = static_cast<int32_t>(a->value);
    return 0;
}

int CmdQueryMessageSettings() {
    if (DecodeArguments(QUERY_MESSAGE_SETTINGS_SLOT) != 0) return -1;
    // Argument 9 receives the answer; without it, nothing is read.
    const DecodedArgument* out = Arg(9);
    if (out == nullptr) return 0;
    // Only the first given argument among 2..8 is answered, because the loop returns after writing
    // it. Argument 8 falls into the default case.
    for (int32_t n = 2; n <= 8; n++) {
        if (Arg(n) == nullptr) continue;
        int64_t value = 0;
        switch (n) {
        case 2: value = B.waitMode; break;
        case 3: value = B.penX; break;
        case 4: value = B.penY; break;
        case 5: value = B.waiting; break;
        case 6: value = B.endWithNewLine; break;
        case 7: value = B.endWithNewPage; break;
        default: value = B.endWithClickWait; break;
        }
        SetIntegerElement(out->referenceVariable, out->referenceElement, value);
        return 0;
    }
    return 0;
}

// ---- System variables 100 and 101 ----------------------------------------------------------------

const char* GetMessageText() { return B.text != nullptr ? B.text : ""; }
// As with the text read, an empty string is returned before the buffer exists.
const char* GetMessageOps() { return B.ops != nullptr ? B.ops : ""; }
// A write before the buffer exists does nothing, since CopyCut ignores a null buffer.
void SetMessageText(const char* text) { CopyCut(B.text, MESSAGE_TEXT_BYTES, text); }
void SetMessageOps(const char* text) { CopyCut(B.ops, MESSAGE_OP_CAPACITY, text); }
