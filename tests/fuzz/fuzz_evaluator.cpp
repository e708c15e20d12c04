// The expression evaluator on raw bytecode. The first byte picks the entry point (bits 0-1:
// integer, real, string with integer arithmetic, string with real arithmetic), the load-time
// opcode table (bit 2) and declaration mode (bit 3); the rest is the expression. Variables of
// every type and shape are declared so the variable opcodes reach real storage.
#include <cstring>

#include "core/errors.h"
#include "script/evaluator.h"
#include "script/variables.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/support/engine_setup.h"
#include "tests/support/expr_asm.h"
#include "tests/support/script_builders.h"

namespace {

// Each variable is given its dimensions and then created: a 32-element integer array, a 2 by 3
// real array, a 4-element string array and a scalar integer, created with 7, 1.5, "ab" (length 2)
// and -1. The seed expressions subscript and reference these.
void Declare() {
    const int64_t ints[] = {32}, reals[] = {2, 3}, strings[] = {4};
    KR_FUZZ_CHECK(SetVariableDimensions(V_INT, 1, ints) == 0 && CreateIntegerVariable(V_INT, 7) == 0);
    KR_FUZZ_CHECK(SetVariableDimensions(V_REAL, 2, reals) == 0 && CreateRealVariable(V_REAL, 1.5) == 0);
    KR_FUZZ_CHECK(SetVariableDimensions(V_STR, 1, strings) == 0 && CreateStringVariable(V_STR, "ab", 2) == 0);
    KR_FUZZ_CHECK(SetVariableDimensions(V_N, 0, nullptr) == 0 && CreateIntegerVariable(V_N, -1) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Setup runs once per process through a static initializer. The variables are never reset, so
    // values one input assigns remain for the next input.
    static const bool ready = [] {
        KR_FUZZ_CHECK(BeginEvaluatorRun(1100) == 0);
        Declare();
        return true;
    }();
    (void)ready;
    // An empty input has no pick byte and is skipped.
    if (size == 0) return 0;
    FuzzFreshHeadless();
    const uint8_t pick = data[0];
    const std::vector<uint8_t> expr(data + 1, data + size);
    const uint32_t length = static_cast<uint32_t>(expr.size());
    // Bit 2 swaps in opcode table 0 for this run only. Table 1 is reinstalled after the evaluation
    // so later inputs start from it.
    if ((pick & 4) != 0) InstallOpcodeTable(0);
    DeclarationMode = (pick & 8) != 0 ? 1 : 0;
    char text[64];
    // For example, pick 6 (binary 110) installs table 0 and takes case 2, a string with integer
    // arithmetic.
    switch (pick & 3) {
    case 0:
        EvaluateInteger(expr.data(), length);
        break;
    case 1:
        EvaluateReal(expr.data(), length);
        break;
    case 2:
        // The count returned for a string result must stay below the 64-byte buffer size.
        KR_FUZZ_CHECK(EvaluateToString(text, sizeof text, expr.data(), length) < static_cast<int32_t>(sizeof text));
        break;
    default:
        KR_FUZZ_CHECK(EvaluateToStringReal(text, sizeof text, expr.data(), length) < static_cast<int32_t>(sizeof text));
        break;
    }
    if ((pick & 4) != 0) InstallOpcodeTable(1);
    // Declaration mode, error reporting and the quit flag are cleared whatever the pick, so no
    // state carries into the next input.
    DeclarationMode = 0;
    ResetErrorReporting();
    QuitFlag = 0;
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    // The ten expressions cover integer, real and string arithmetic, text-to-number conversion,
    // subscripted and referenced variables, bit operators, comparisons and INT64_MIN divided by
    // -1.
    const std::vector<std::vector<uint8_t>> exprs = {
        ExprAsm().Int(5).Int(-3).Op('*').Int(7).Op('%').Int(2).Op('/').bytes,
        ExprAsm().Real(1.5).Int(2).Op('+').Op('R').Real(0.25).Op('/').bytes,
        ExprAsm().Str("ab").Str("cd").Op('+').Int(3).Op('s').Op('+').bytes,
        ExprAsm().Str("0x1F").Op('i').Str("2.5").Op('i').Op('+').bytes,
        ExprAsm().Sub(V_INT).Int(3).End().Var(V_N).Op('+').Int(1).Op('=').Int(0).Op('|').bytes,
        ExprAsm().Sub(V_REAL).Int(1).Op(',').Int(2).End().Int(2).Op('>').bytes,
        ExprAsm().Ref(V_STR).Sub(V_STR).Int(1).End().Var(V_STR).Op('!').bytes,
        ExprAsm().Int(0xFF).Int(0x0F).Op('A').Int(1).Op('O').Int(3).Op('^').Int(1).Op('&').bytes,
        ExprAsm().Int(4).Int(4).Op('Z').Int(5).Int(6).Op('S').Op('<').bytes,
        ExprAsm().Int64(INT64_MIN).Int(-1).Op('/').bytes,
    };
    for (const std::vector<uint8_t>& expr : exprs) {
        // Each expression gets six picks: the four entry points, then 4 (integer arithmetic with
        // table 0) and 8 (integer arithmetic in declaration mode). That gives 60 seeds.
        for (uint8_t pick : {0, 1, 2, 3, 4, 8}) {
            std::vector<uint8_t> seed = {pick};
            seed.insert(seed.end(), expr.begin(), expr.end());
            seeds->push_back(seed);
        }
    }
}
