// The message text: the one MessageTextBuffer that script text commands fill with characters and
// control marks (ops), its commands (append text, append a value, end of block, message settings
// and their query), and the per-frame message step that draws due characters into the target
// CG with their delays, the advance and fast-forward keys and line breaking.
//
// The op stream holds one letter per op: '1' and '2' draw the next one- or two-byte character
// of the text, 'C' waits for an advance key, 'R'/'r' start a new line, 'P'/'p' a new page (the
// target is cleared), 'E' ends the block.
#pragma once

#include <cstdint>

struct ScriptThread;
struct TreeNode;

enum : int32_t {
    MESSAGE_TEXT_BYTES = 8192,      // text buffer, NUL-terminated
    MESSAGE_TEXT_LIMIT = 8190,      // bytes the append-text command may fill
    MESSAGE_VALUE_TEXT_LIMIT = 8189,// bytes the append-value command may fill
    MESSAGE_VALUE_MAX = 1024,       // longest value the append-value command takes
    // Op entries: a full text of one-byte characters (8190 ops), the four ops an end of block
    // adds and the terminator fit; character and settings ops stop at MESSAGE_OP_LIMIT so that
    // an end of block always has room.
    MESSAGE_OP_CAPACITY = 8196,
    MESSAGE_OP_LIMIT = 8191,
    MESSAGE_KEY_COUNT = 8,          // four advance keys, then four fast-forward keys
    MESSAGE_NO_KEY = 1023,          // a key number that is never down
    KINSOKU_ENTRIES = 28,
};

// Command slots.
enum : int32_t {
    SET_TEXT_STYLE_SLOT = 21,
    QUERY_TEXT_STYLE_SLOT = 22,
    END_MESSAGE_BLOCK_SLOT = 64,
    MESSAGE_SETTINGS_SLOT = 80,
    QUERY_MESSAGE_SETTINGS_SLOT = 81,
    APPEND_MESSAGE_TEXT_SLOT = 90,
    APPEND_MESSAGE_VALUE_SLOT = 94,
};

// Message ids of the message text.
enum : int32_t {
    MSG_TEXT_TOO_LONG = 102000,   // the text would pass its limit
    MSG_VALUE_TOO_LONG = 102030,  // an appended value longer than 1024 bytes
    MSG_BAD_MESSAGE_OP = 900010,  // an op letter the step does not know
};

struct MessageTextBufferRecord {
    TreeNode* target;           // the CG whose pixels receive the text; null = none
    int32_t charDelay;          // ms per two-byte character; one-byte characters get half
    int32_t endWithNewLine;     // which ops an end of block appends
    int32_t endWithNewPage;
    int32_t endWithClickWait;
    int32_t penX;               // pen in the target CG, pixels
    int32_t penY;
    uint8_t waitMode;           // 1 step by step with key waits; 0 each block ends at once
    // Live text style, copied into every character op when it is appended.
    int32_t cellWidth;
    int32_t cellHeight;
    uint32_t colour1;           // 0xRRGGBB
    uint32_t colour2;           // 0xFFFFFFFF (-1) = same as colour 1
    uint8_t gradient;           // 0..8
    uint8_t orientation;        // 0..3
    uint8_t bold;
    uint8_t blitMode;           // read live by the step
    uint8_t smoothing;          // read live by the step
    uint8_t waiting;            // the step stopped at a 'C'
    uint8_t finished;           // the block was shown and may be cleared
    uint8_t restartTiming;      // the next step restarts the character clock
    char* text;                 // MESSAGE_TEXT_BYTES, Shift-JIS, NUL-terminated
    char* ops;                  // MESSAGE_OP_CAPACITY, NUL-terminated
    // Per-op records, indexed by op number.
    int16_t* opCellWidth;
    int16_t* opCellHeight;
    int16_t* opDelay;
    uint32_t* opColour1;
    uint32_t* opColour2;
    uint8_t* opGradient;
    uint8_t* opOrientation;
    uint8_t* opBold;
    int32_t textLength;
    int32_t opCount;
    int32_t readPos;            // byte of text of the next character to draw
    int32_t opIndex;            // next op to run
};
extern MessageTextBufferRecord MessageTextBuffer;

extern int32_t MessageAdvanceKeys[MESSAGE_KEY_COUNT];
extern uint8_t MessageSkipDelays;    // while set, character delays are not waited for
extern uint32_t MessageCharClock;    // clock time (ms) at which the last delayed character fell due
extern const uint16_t KinsokuTable[KINSOKU_ENTRIES];

// Start-up: allocates the buffer with its defaults, clears it and installs the message and
// text-style commands. 1 when an allocation failed, else 0.
int CreateMessageTextBuffer();
// Frees the buffer's arrays (tests that create it again).
void ReleaseMessageTextBuffer();
// Clears text, ops and counters when the block is finished; the pen and the live style stay.
void ClearMessageTextBuffer();

// The commands.
int CmdAppendMessageText();
int CmdAppendMessageValue();
int CmdEndMessageBlock();
int CmdMessageSettings();
int CmdQueryMessageSettings();
int CmdSetTextStyle();
int CmdQueryTextStyle();

// The per-frame message step of a thread held at a message block. Always 0.
int UpdateMessageText(ScriptThread* thread);
// Runs ops from opIndex until one must wait.
void RunMessageTextStep();
// 0 when the character at opIndex may be drawn now, -1 when not yet.
int WaitCharDelay();
// Called before each character is drawn: 0 draw it at the pen; -1 it has been dealt with (drawn
// here by a line-breaking rule, or dropped at the bottom of the target).
int BreakLine(TreeNode* target);

// Forgets node when it is the message target (the CG is being freed).
void ForgetMessageTargetNode(TreeNode* node);

// The text and the op stream as string system variables 100 and 101: reads give the texts;
// writes copy the new text with its NUL over the start of the buffer (cut to fit), leaving the
// lengths and counters as they are. Empty texts before the buffer exists.
const char* GetMessageText();
const char* GetMessageOps();
void SetMessageText(const char* text);
void SetMessageOps(const char* text);
