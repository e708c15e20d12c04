// Script helpers of the sample game's writers: key and variable reads, assignment, IF blocks
// and comparisons, as compiled instructions of the reference command list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/expr_asm.h"
#include "tests/support/kbn_writer.h"
#include "tests/support/sample_game.h"

enum : uint8_t { SAMPLE_IF = 30, SAMPLE_ENDIF = 34, SAMPLE_LET = 39 };
enum : uint8_t { OP_SET = 0, OP_ADD = 1, OP_SUBTRACT = 2 };

inline std::vector<uint8_t> Key(int32_t key) { return ExprAsm().Sub(SAMPLE_VAR_KEYS).Int(key).End().bytes; }
inline std::vector<uint8_t> Var(int32_t var) { return ExprAsm().Var(var).bytes; }

// var op= expr
inline void Let(KbnScript& s, int32_t var, const std::vector<uint8_t>& expr, uint8_t op = OP_SET) {
    s.Add(SAMPLE_LET, {IntArg(0, ExprAsm().Ref(var).bytes, op), IntArg(1, expr)});
}

// IF condition ... ENDIF around the instructions that body adds.
template <typename Body>
void If(KbnScript& s, const std::vector<uint8_t>& condition, Body body) {
    std::string end = "endif" + std::to_string(s.instructions.size());
    s.Add(SAMPLE_IF, {IntArg(0, condition), RawFieldsArg(1, 0, 0), TargetArg(2, end)});
    body();
    s.Mark(end);
    s.Add(SAMPLE_ENDIF);
}

inline std::vector<uint8_t> Compare(const std::vector<uint8_t>& left, int64_t right, char op) {
    return ExprAsm().Append(left).Int(right).Op(op).bytes;
}
