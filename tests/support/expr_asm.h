// Expression assembler for tests, benchmarks and the sample game: builds the evaluator's stack
// bytecode (opcode byte, u16 little-endian operand length, operand bytes) for every opcode,
// either through calls or from a short text form.
//
// Text form: tokens separated by spaces.
//   B<n> W<n> I<n> L<n>   push a signed 8-, 16-, 32- or 64-bit integer (B-5, I70000, L-1)
//   F<x>                  push a double (F1.5, F-2e3)
//   M<d>text<d>           string literal with delimiter d (M"abc", M'a b'); the bytes between
//                         the delimiters are written as they stand (backslash escapes are the
//                         evaluator's business), spaces included
//   H<n> V<n> v<n>        push variable n, open a subscript of n, reference n
//   )                     close a subscript
//   R s i + - * / % A O ^ & | = ! > < Z S ,   the operators without operands
//   #<hex>                any opcode byte without an operand (#7F)
//   #<hex>:<hex bytes>    any opcode byte with raw operand bytes (#42:05)
// A bad token makes AssembleExpr return an empty vector and set *error (when given).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ExprAsm {
    std::vector<uint8_t> bytes;

    // Any opcode with the given operand bytes.
    ExprAsm& Raw(uint8_t opcode, const void* operand, uint16_t length);
    // An opcode without operand (the operators).
    ExprAsm& Op(char opcode);
    ExprAsm& Int8(int8_t value);    // "B"
    ExprAsm& Int16(int16_t value);  // "W"
    ExprAsm& Int32(int32_t value);  // "I"
    ExprAsm& Int64(int64_t value);  // "L"
    // The smallest of B, W, I, L that holds value.
    ExprAsm& Int(int64_t value);
    ExprAsm& Real(double value);    // "F"
    // "M" with the text between two delimiters (the text must not hold the delimiter unescaped).
    ExprAsm& Str(const std::string& text, char delimiter = '"');
    ExprAsm& Var(int32_t var, char sigil = '$');   // "H"
    ExprAsm& Sub(int32_t var, char sigil = '$');   // "V"
    ExprAsm& Ref(int32_t var, char sigil = '$');   // "v"
    ExprAsm& End();                                // ")"
    // Appends another assembled expression.
    ExprAsm& Append(const std::vector<uint8_t>& more);
};

// Assembles the text form; an empty vector (and a message in *error) on a bad token.
std::vector<uint8_t> AssembleExpr(const std::string& text, std::string* error = nullptr);
