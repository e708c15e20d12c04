// Expressions per second of the evaluator on a typical argument mix: constants, variables,
// array elements, integer and real arithmetic, comparisons and string building.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "platform/headless/headless.h"
#include "script/evaluator.h"
#include "script/variables.h"
#include "tests/support/expr_asm.h"

namespace {

struct Expression {
    std::vector<uint8_t> bytes;
    int mode;  // 1 integer, 2 real, 3 string
};

// The mix: what command arguments of a typical script look like.
std::vector<Expression> BuildMix() {
    const char* const forms[][2] = {
        {"B1", "1"},                                   // a constant
        {"W640", "1"},
        {"H1000", "1"},                                // a variable
        {"H1000 B1 +", "1"},                           // counter + 1
        {"V1001 H1000 B7 A )", "1"},                   // table element
        {"V1002 B1 B2 ) B4 * B3 /", "1"},              // 2-D element with arithmetic
        {"H1000 B10 < H1003 B0 = &", "1"},             // a condition
        {"H1004 F0.5 * F1.25 +", "2"},                 // real arithmetic
        {"M'cg/' M'bg' + H1000 s +", "3"},             // a path built from text and a number
        {"V1005 B2 )", "3"},                           // string element
        {"v1001 V1001 B3 )", "1"},                     // an output reference
    };
    std::vector<Expression> mix;
    for (const auto& f : forms) mix.push_back({AssembleExpr(f[0]), f[1][0] - '0'});
    return mix;
}

void SetUpVariables() {
    InstallPlatform(HeadlessPlatformOps());
    InstallOpcodeTable(1);
    CreateVariableTable(1100);
    auto declare = [](int32_t var, std::vector<int64_t> dims, uint8_t type) {
        SetVariableDimensions(var, static_cast<int32_t>(dims.size()), dims.data());
        if (type == VARIABLE_INTEGER) CreateIntegerVariable(var, 3);
        if (type == VARIABLE_REAL) CreateRealVariable(var, 1.5);
        if (type == VARIABLE_STRING) CreateStringVariable(var, "text", 4);
    };
    declare(1000, {}, VARIABLE_INTEGER);
    declare(1001, {8}, VARIABLE_INTEGER);
    declare(1002, {4, 4}, VARIABLE_INTEGER);
    declare(1003, {}, VARIABLE_INTEGER);
    declare(1004, {}, VARIABLE_REAL);
    declare(1005, {4}, VARIABLE_STRING);
}

void BM_EvaluatorMix(benchmark::State& state) {
    SetUpVariables();
    std::vector<Expression> mix = BuildMix();
    char text[STRING_POOL_TEXT_BYTES];
    int64_t sink = 0;
    for (auto _ : state) {
        for (const Expression& e : mix) {
            const uint32_t n = static_cast<uint32_t>(e.bytes.size());
            if (e.mode == 1) sink += EvaluateInteger(e.bytes.data(), n);
            else if (e.mode == 2) sink += static_cast<int64_t>(EvaluateReal(e.bytes.data(), n));
            else sink += EvaluateToString(text, sizeof text, e.bytes.data(), n);
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * mix.size()));
    ReleaseVariableTable();
}
BENCHMARK(BM_EvaluatorMix);

// One integer expression alone: the floor of the dispatch cost.
void BM_EvaluatorConstant(benchmark::State& state) {
    SetUpVariables();
    std::vector<uint8_t> e = AssembleExpr("H1000 B1 +");
    for (auto _ : state) benchmark::DoNotOptimize(EvaluateInteger(e.data(), static_cast<uint32_t>(e.size())));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    ReleaseVariableTable();
}
BENCHMARK(BM_EvaluatorConstant);

}  // namespace
