// The message step: every frame, for a thread held at the end of a message block, the characters
// of the message buffer whose delays have fallen due are drawn into the target CG, lines are
// broken by the line-breaking (kinsoku) rules, click-waits hold until an advance key goes down,
// fast-forward keys skip delays and waits, and a block shown to its end is cleared and its thread
// released.
#include <cstring>

#include "core/errors.h"
#include "draw/compositor.h"
#include "host/input.h"
#include "include/cg_image.h"
#include "platform/platform.h"
#include "script_thread.h"
#include "text/glyph_draw.h"
#include "text/message_text.h"

uint8_t MessageSkipDelays = 0;
uint32_t MessageCharClock = 0;

// Characters that may not begin a line (0..22), the exclamation and question marks (23, 24) and
// the opening brackets that may not end a line (25..27), as two-byte Shift-JIS codes.
const uint16_t KinsokuTable[KINSOKU_ENTRIES] = {
    0x816A, 0x8178, 0x8176, 0x8141, 0x8142,  // ） 』 」 、 。
    0x8362, 0x8387, 0x8385, 0x8383, 0x8348, 0x8346, 0x8344, 0x8342, 0x8340,  // ッ ョ ュ ャ ォ ェ ゥ ィ ァ
    0x82C1, 0x82E5, 0x82E3, 0x82E1, 0x82A7, 0x82A5, 0x82A3, 0x82A1, 0x829F,  // っ ょ ゅ ゃ ぉ ぇ ぅ ぃ ぁ
    0x8148,  // ？
    0x8149,  // ！
    0x8169, 0x8177, 0x8175,  // （ 『 「
};

namespace {

enum : int32_t {
    KINSOKU_NO_START_LAST = 22,
    KINSOKU_QUESTION = 23,
    KINSOKU_EXCLAMATION = 24,
    KINSOKU_NO_END_FIRST = 25,
};

MessageTextBufferRecord& B = MessageTextBuffer;

bool KeyDown(int32_t key) { return key >= 0 && key < KEY_COUNT && KeyValues[key] > 0; }
bool KeyWentDown(int32_t key) { return key >= 0 && key < KEY_COUNT && KeyValues[key] == 1; }

bool AnyFastForwardDown() {
    for (int32_t k = 4; k < 8; k++) {
        if (KeyDown(MessageAdvanceKeys[k])) return true;
    }
    return false;
}
bool AnyAdvanceWentDown() {
    for (int32_t k = 0; k < 4; k++) {
        if (KeyWentDown(MessageAdvanceKeys[k])) return true;
    }
    return false;
}

// Passes the click-wait the step stopped at.
void PassClickWait() {
    B.restartTiming = 1;
    B.waiting = 0;
    B.opIndex += 1;
}

CgImage* TargetCg() { return B.target != nullptr ? static_cast<CgImage*>(B.target->payload) : nullptr; }

// The two-byte code of the character at text position pos, or 0 when it is not a whole two-byte
// character inside the text.
uint16_t CodeAt(int32_t pos) {
    if (pos < 0 || pos + 2 > B.textLength) return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(B.text[pos]) << 8 | static_cast<uint8_t>(B.text[pos + 1]));
}

int32_t KinsokuIndex(uint16_t code) {
    for (int32_t i = 0; i < KINSOKU_ENTRIES; i++) {
        if (KinsokuTable[i] == code) return i;
    }
    return -1;
}

// Draws bytes (1 or 2) of the text at readPos at the pen with the style recorded for op styleOp,
// advances the pen and readPos. A character that does not lie inside the text is not drawn (the
// text position then goes to the end of the text). A NUL inside the text, left where a shorter
// text was assigned over the start of the buffer, is passed over without drawing, so the
// characters after it still appear.
void DrawAtPen(int32_t styleOp, int32_t bytes, TreeNode* target) {
    if (B.readPos + bytes > B.textLength) {
        B.readPos = B.textLength;
        return;
    }
    if (B.text[B.readPos] == '\0') {
        B.readPos += bytes;
        return;
    }
    char character[3] = {B.text[B.readPos], bytes == 2 ? B.text[B.readPos + 1] : '\0', '\0'};
    TextCharStyle style{B.opColour1[styleOp], B.opColour2[styleOp], B.opGradient[styleOp], B.opOrientation[styleOp],
                        B.opCellWidth[styleOp], B.opCellHeight[styleOp], B.opBold[styleOp], B.smoothing, 0,
                        B.blitMode};
    // A one-byte op draws one byte, even a lone lead byte.
    if (bytes == 1) character[1] = '\0';
    B.penX += DrawTextChar(character, style, B.penX, B.penY, target);
    B.readPos += bytes;
}

void NewLine(int32_t h) {
    B.penX = 0;
    B.penY += h;
}

// The rest of the buffer's characters are not drawn: the text position goes to its end.
int Drop() {
    B.readPos = B.textLength;
    return -1;
}

int BottomTest(int32_t hNext, int32_t height) { return B.penY + hNext + 2 >= height ? Drop() : 0; }

}  // namespace

int WaitCharDelay() {
    if (MessageSkipDelays != 0 || B.readPos == 0) return 0;
    const uint32_t elapsed = Platform->GetTime() - MessageCharClock;
    // Compared unsigned: a negative recorded delay never falls due.
    const uint32_t d = static_cast<uint32_t>(static_cast<int32_t>(B.opDelay[B.opIndex]));
    if (d > elapsed) return -1;
    MessageCharClock += d;  // not the current time: several characters may fall due in one frame
    return 0;
}

int BreakLine(TreeNode* target) {
    const CgImage* cg = static_cast<const CgImage*>(target->payload);
    const int64_t W = cg->width, H = cg->height;
    const int64_t x = B.penX, y = B.penY;
    const int32_t w = B.opCellWidth[B.opIndex], h = B.opCellHeight[B.opIndex];
    const int32_t next = B.opIndex + 1;
    const int32_t hNext = next < B.opCount ? B.opCellHeight[next] : 0;
    const bool twoByte = B.ops[B.opIndex] == '2';
    if (y + hNext + 2 >= H) return Drop();
    if (x + w + 2 >= W) {
        NewLine(h);
        return BottomTest(hNext, static_cast<int32_t>(H));
    }
    if (x + 2 * int64_t{w} + 2 >= W) {
        // Room for one cell: a character that may not begin a line hangs into it.
        const int32_t k = twoByte ? KinsokuIndex(CodeAt(B.readPos)) : -1;
        if (k >= 0 && k <= KINSOKU_NO_START_LAST) {
            DrawAtPen(B.opIndex, 2, target);
            MarkDirtyUpwards(target);
            return -1;
        }
        NewLine(h);
        return BottomTest(hNext, static_cast<int32_t>(H));
    }
    if (x + 4 * int64_t{w} + 2 >= W && twoByte) {
        uint16_t tested = CodeAt(B.readPos);
        if (tested == KinsokuTable[KINSOKU_EXCLAMATION] && next < B.opCount && B.ops[next] == '2') {
            const uint16_t following = CodeAt(B.readPos + 2);
            if (following == KinsokuTable[KINSOKU_QUESTION]) {
                // "！？" stays on one line: both drawn here with this op's style.
                DrawAtPen(B.opIndex, 2, target);
                DrawAtPen(B.opIndex, 2, target);
                MarkDirtyUpwards(target);
                B.opIndex += 1;
                return -1;
            }
            tested = following;
        }
        const int32_t k = KinsokuIndex(tested);
        if (k >= KINSOKU_NO_END_FIRST) {
            NewLine(h);
            return BottomTest(hNext, static_cast<int32_t>(H));
        }
    }
    return 0;
}

void RunMessageTextStep() {
    TreeNode* target = B.target;
    CgImage* cg = TargetCg();
    if (cg == nullptr || B.ops == nullptr) return;
    bool marking = false;
    while (B.opIndex < B.opCount) {
        if (B.restartTiming != 0) {
            B.restartTiming = 0;
            MessageCharClock = Platform->GetTime();
        }
        switch (B.ops[B.opIndex]) {
        case '1':
        case '2':
            if (WaitCharDelay() != 0) return;
            if (BreakLine(target) == 0) {
                DrawAtPen(B.opIndex, B.ops[B.opIndex] == '2' ? 2 : 1, target);
                marking = true;
            }
            break;
        case 'C':
            B.waiting = 1;
            MessageSkipDelays = 0;
            return;
        case 'E': break;
        case 'P':
        case 'p':
            if (cg->pixels != nullptr) {
                std::memset(cg->pixels, 0, static_cast<size_t>(cg->width) * static_cast<size_t>(cg->height) * 4);
            }
            B.penX = B.penY = 0;
            marking = true;
            break;
        case 'R':
        case 'r': NewLine(B.opCellHeight[B.opIndex]); break;
        default:
            ReportEngineError(MSG_BAD_MESSAGE_OP, 1);
            return;
        }
        B.opIndex += 1;
        if (marking) MarkDirtyUpwards(target);
    }
    MessageSkipDelays = 0;
}

int UpdateMessageText(ScriptThread* thread) {
    if (thread == nullptr || thread->suspended == 0) return 0;
    if (B.waitMode != 1 || B.ops == nullptr) {
        ClearMessageTextBuffer();
        thread->suspended = 0;
        return 0;
    }
    const bool fastForward = AnyFastForwardDown();
    if (fastForward) {
        if (B.waiting != 0) PassClickWait();
        else MessageSkipDelays = 1;
    }
    RunMessageTextStep();
    if (B.opCount > 0 && (AnyAdvanceWentDown() || fastForward)) {
        if (B.waiting != 0) PassClickWait();
        else if (B.opIndex < B.opCount) MessageSkipDelays = 1;
    }
    if (B.opIndex < B.opCount) return 0;
    if (B.opIndex > 0) B.finished = 1;
    ClearMessageTextBuffer();
    thread->suspended = 0;
    return 0;
}
