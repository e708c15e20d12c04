// System variables: variable numbers below 1000 whose values are engine state (time, keys and
// key counts, the mouse, the frame counters, GOSUB and thread arguments, the folders, the
// window notices ...). The element getters and the evaluator read them through the three
// Get functions; only the assignment command (slot 39) writes them, and only the numbers with a
// write change anything.
//
// The message text (100) and its op stream (101) read the message-text buffer; assigning 100
// copies the new text over the start of the buffer and leaves its length and ops as they were.
// A stopped script timer (1, elements 1..4, and 89) reads the time it was stopped at; the sound
// flag (4) reads 0 when the configuration turns sound off or no sound device could be made; the
// menu command id (110) is set by the window procedure from each menu choice, and by scripts.
//
// Element indexes outside the ranges a number names (a GOSUB value above 10, a joystick above
// 15, a key beyond the key table ...) read 0 or the empty text and are never used to index the
// engine's records; writes through them change nothing.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    ENGINE_VERSION = 475,       // what number 86 reports
    SYSTEM_TEXT_WORK_BYTES = 4096,  // the assignment command's text buffers
};

// The value of integer system variable number at element (the element has passed the
// variable's bound test).
int64_t GetSystemInteger(int32_t number, int32_t element);
// The value of real system variable number at element.
double GetSystemReal(int32_t number, int32_t element);
// Copies the text of string system variable number at element into destination (capacity
// bytes, at least 1; a longer text is cut to at most capacity - 1 bytes at a character
// boundary and NUL-terminated). 0. Number 14 with an element at or above the dropped-file
// count (or beyond the paths the list holds) reports 107010 (fatal) and gives the empty text.
int GetSystemString(int32_t number, int32_t element, char* destination, size_t capacity);

// The key rule on key number key (0..1023; others are ignored): while the key is pressed its
// value becomes value when value > 0, else 0; while released, value when value < 0, else 0.
void SetSystemInteger(int32_t key, int64_t value);

// The write of integer system variable number at element with value: 0 done (or nothing to
// do), -1 when the number cannot be written (101150 reported, fatal).
int WriteSystemInteger(int32_t number, int32_t element, int64_t value);
// The write of string system variable number with text: 0 done, -1 when the number cannot be
// written (101150, fatal). The current-folder texts keep at most 255 bytes: a longer text is
// cut at a character boundary.
int WriteSystemString(int32_t number, int32_t element, const char* text);

// Command slot 39: assignment to a user or system variable. Reads its first two argument
// records itself: the target (a variable reference carrying the operator 0..8) and the value.
// 0 go on; -1 after an error.
int CmdAssign();
