// The math command (one function of x, y or a text into a variable) and the coordinate
// projection command.
#include "script/math_commands.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/pack_files.h"
#include "script/decode_args.h"
#include "script/evaluator.h"
#include "script/mersenne_twister.h"
#include "script/variables.h"

namespace {

// The slot numbers handed to DecodeArguments, one per command below, which select that command's
// argument layout.
enum : int32_t {
    SLOT_MATH = 46,
    SLOT_PROJECT = 47,
};

// Argument n of the current decoding (numbered from 1), or null.
const DecodedArgument* Argument(int32_t n) { return GivenArgument(n - 1); }

// x (argument 2) or y (argument 3): raw expression bytes evaluated here. 0 when absent.
double RealValue(int32_t n) {
    const DecodedArgument* a = Argument(n);
    if (a == nullptr || a->rawText == nullptr) return 0.0;
    return EvaluateRealByType(a->expressionType, a->rawText, a->expressionLength);
}
// The same evaluated in real mode whatever the expression's own type.
double RealModeValue(int32_t n) {
    const DecodedArgument* a = Argument(n);
    if (a == nullptr || a->rawText == nullptr) return 0.0;
    return EvaluateReal(a->rawText, a->expressionLength);
}
int64_t IntegerValue(int32_t n) {
    const DecodedArgument* a = Argument(n);
    if (a == nullptr || a->rawText == nullptr) return 0;
    return EvaluateIntegerByType(a->expressionType, a->rawText, a->expressionLength);
}

// The function arguments in the order in which the first given one is computed.
constexpr int32_t FUNCTION_ORDER[] = {5, 8, 11, 6, 9, 7, 10, 14, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22};

// Only sine (5) and cosine (8) force real mode; every other function evaluates x in the
// expression's own type through RealValue.
double RealFunction(int32_t function) {
    switch (function) {
    case 5: return std::sin(RealModeValue(2));
    case 8: return std::cos(RealModeValue(2));
    case 11: return std::tan(RealValue(2));
    case 6: return std::asin(RealValue(2));
    case 9: return std::acos(RealValue(2));
    case 7: return std::sinh(RealValue(2));
    case 10: return std::cosh(RealValue(2));
    case 14: return std::tanh(RealValue(2));
    case 12: return std::atan(RealValue(2));
    case 13: {
        // x is read into a local first so that argument 2 is evaluated before argument 3; the
        // order of evaluating a call's arguments is unspecified in C++.
        double x = RealValue(2);
        return std::atan2(x, RealValue(3));
    }
    case 15: return std::sqrt(RealValue(2));
    case 16: return std::fabs(RealValue(2));
    case 17: return std::exp(RealValue(2));
    case 18: return std::log(RealValue(2));
    case 19: return std::log10(RealValue(2));
    default: {  // 20
        double x = RealValue(2);
        return std::pow(x, RealValue(3));
    }
    }
}

}  // namespace

// The bounds may come in either order and both are included. Subtraction runs in unsigned
// arithmetic, so a negative bound still gives the right span: a = 2, b = -3 gives lo = -3 (as 2^64
// - 3), hi = 2 and span = 6, so lo + r % 6 lies in -3..2.
int64_t RandomInRange(int64_t a, int64_t b) {
    uint64_t lo = static_cast<uint64_t>(a < b ? a : b);
    uint64_t hi = static_cast<uint64_t>(a < b ? b : a);
    uint64_t r = NextMersenneTwister();
    uint64_t span = hi - lo + 1;
    // A range of every 64-bit value wraps span to 0: every draw already lies in it.
    uint64_t offset = span == 0 ? r : r % span;
    return static_cast<int64_t>(lo + offset);
}

// Returns -1 only when decoding fails. With no destination or no function argument, nothing is
// written and 0 is returned.
int CmdMath() {
    if (DecodeArguments(SLOT_MATH) != 0) return -1;
    const DecodedArgument* destination = Argument(1);
    int32_t function = 0;
    // When several function arguments are given, the first one in FUNCTION_ORDER wins, not the
    // lowest number.
    for (int32_t candidate : FUNCTION_ORDER) {
        if (Argument(candidate) != nullptr) {
            function = candidate;
            break;
        }
    }
    if (function == 0 || destination == nullptr) return 0;
    int32_t var = destination->referenceVariable;
    int32_t element = destination->referenceElement;
    // 21 draws an integer in the range of x and y, and 22 stores the CRC-32 of text argument 4,
    // with an absent text hashed as an empty string. Both write integers; all others write reals.
    if (function == 21) {
        int64_t x = IntegerValue(2);
        SetIntegerElement(var, element, RandomInRange(x, IntegerValue(3)));
    } else if (function == 22) {
        const DecodedArgument* text = Argument(4);
        const char* bytes = text != nullptr && text->text != nullptr ? text->text : "";
        SetIntegerElement(var, element, ComputeCrc32(bytes, std::strlen(bytes)));
    } else {
        SetRealElement(var, element, RealFunction(function));
    }
    return 0;
}

// n[0] and n[3] are never read, and r[20] and r[21] are percentages scaled to fractions. When n[7]
// is nonzero, the result is flat: r[13] and r[14] are shifted by the r[18] and r[19] offsets times
// r[16] and r[17] percent. Otherwise each factor is 2 raised to a difference in hundredths, so a
// difference of 100 gives k1 = 2.
void ProjectCoordinates(const int64_t n[8], const double r[31], double out[4]) {
    double a20 = r[20] / 100;
    double a21 = r[21] / 100;
    double x, y, s, t;
    if (n[7] != 0) {  // flat placement
        x = r[13] - r[18] * r[16] / 100;
        y = r[14] - r[19] * r[17] / 100;
        s = r[16];
        t = r[17];
    } else {  // projected placement; zoom values are hundredths of a doubling
        double c = r[5] + r[30];
        double k1 = std::pow(2.0, (c + r[27] - r[8]) / 100);
        double k2 = std::pow(2.0, (c + r[27] - r[15]) / 100);
        x = static_cast<double>(n[5]) * 0.5 + r[11] * a20 + k1 * (r[6] - r[9] - a20 * (r[3] + r[28]));
        y = static_cast<double>(n[6]) * 0.5 + r[12] * a21 + k1 * (r[7] - r[10] - a21 * (r[4] + r[29]));
        double k = k2;
        // The offset terms are added only when n[1] differs from n[2]. n[4] then picks between
        // scale k2 and a third scale taken from r[24].
        if (n[1] != n[2]) {
            x += k1 * r[9];
            y += k1 * r[10];
            if (n[4] == 0) {
                x += k2 * (r[13] * a20 - r[18]);
                y += k2 * (r[14] * a21 - r[19]);
            } else {
                k = std::pow(2.0, (c + r[27] - r[24]) / 100);
                x += k * ((r[13] + r[22]) * a20 - r[18] - r[25]);
                y += k * ((r[14] + r[23]) * a21 - r[19] - r[26]);
            }
        }
        // With r[16] = 100, nothing is added to x, and s is the bare scale k.
        x += k * r[18] * (100 - r[16]) / 100;
        y += k * r[19] * (100 - r[17]) / 100;
        s = k * r[16];
        t = k * r[17];
    }
    out[0] = x;
    out[1] = y;
    out[2] = s;
    out[3] = t;
}

// Elements 1, 2 and 4 to 7 of the integer array and 3 to 30 of the real array are read. The four
// results go to real elements 31 to 34, and only those the array already has are written.
int CmdProjectCoordinates() {
    if (DecodeArguments(SLOT_PROJECT) != 0) return -1;
    const DecodedArgument* integers = Argument(1);
    const DecodedArgument* reals = Argument(2);
    if (integers == nullptr || reals == nullptr) return 0;
    int32_t nVar = integers->referenceVariable;
    int32_t rVar = reals->referenceVariable;
    int64_t n[8] = {};
    double r[31] = {};
    for (int32_t i : {1, 2, 4, 5, 6, 7}) n[i] = GetIntegerElement(nVar, i);  // missing ones read 0
    for (int32_t i = 3; i <= 30; i++) r[i] = GetRealElement(rVar, i);
    double out[4];
    ProjectCoordinates(n, r, out);
    const ScriptVariable* target = FindVariable(rVar);
    for (int32_t i = 0; i < 4; i++) {
        if (target != nullptr && 31 + i < target->elementCount) SetRealElement(rVar, 31 + i, out[i]);
    }
    return 0;
}
