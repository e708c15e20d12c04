// System variables: variable numbers below 1000 whose values are engine state. The element
// getters and the evaluator read them through these three functions.
#pragma once

#include <cstddef>
#include <cstdint>

// The value of integer system variable number at element (the element has passed the
// variable's bound test).
int64_t GetSystemInteger(int32_t number, int32_t element);
// The value of real system variable number at element.
double GetSystemReal(int32_t number, int32_t element);
// Copies the text of string system variable number at element into destination (capacity
// bytes, at least 1; a longer text is cut to capacity - 1 bytes and NUL-terminated). 0.
int GetSystemString(int32_t number, int32_t element, char* destination, size_t capacity);
