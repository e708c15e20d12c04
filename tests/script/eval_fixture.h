// Shared fixture of the evaluator and variable tests: the headless backend, a fresh variable
// table, the evaluator tables, and an error-message table whose texts start with "#<id>" so a
// test can read which message was reported.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "platform/headless/headless.h"
#include "script/evaluator.h"
#include "script/variables.h"
#include "tests/support/engine_setup.h"
#include "tests/support/error_message_writer.h"
#include "tests/support/expr_asm.h"

// Message ids the tests look for; each text is "#<id>" (with the values where a message has).
inline const std::vector<uint8_t>& TestMessageFile() {
    static const std::vector<uint8_t> file = [] {
        std::vector<ErrorMessageEntry> m;
        for (uint32_t id : {100010u, 101110u, 101140u, 107010u, 108010u, 108200u, 108210u, 108220u,
                            120010u, 120020u, 120110u, 120120u, 160010u, 900030u}) {
            m.push_back({id, "#" + std::to_string(id)});
        }
        m.push_back({101100, "#101100 %d"});
        m.push_back({101450, "#101450 %s %s"});
        return WriteErrorMessageFile(m);
    }();
    return file;
}

struct ScriptFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(BeginEvaluatorRun(1100), 0);
        ClearReports();
    }
    void TearDown() override { EndEvaluatorRun(); }

    // Forgets earlier reports (and the once-per-run dialog) and clears the quit flag.
    static void ClearReports() {
        ResetErrorReporting();
        ParseErrorMessageFile(TestMessageFile().data(), TestMessageFile().size());
        ErrorReportText[0] = 0;
        QuitFlag = 0;
    }
    // The id of the message reported since ClearReports, 0 when none (-1 for a text not
    // recognised). Out of memory has a built-in text, which the file cannot replace.
    static int32_t ReportedId() {
        const char* hash = std::strchr(ErrorReportText, '#');
        if (hash != nullptr) return std::atoi(hash + 1);
        if (ErrorReportText[0] == 0) return 0;
        if (std::strstr(ErrorReportText, LookUpErrorMessage(MSG_OUT_OF_MEMORY)) != nullptr) {
            return MSG_OUT_OF_MEMORY;
        }
        return -1;
    }
    static std::string ReportText() { return ErrorReportText; }

    // Declares variable var with the given sizes (none: one element).
    static void DeclareInt(int32_t var, std::vector<int64_t> dims = {}, int64_t initial = 0) {
        ASSERT_EQ(SetVariableDimensions(var, static_cast<int32_t>(dims.size()), dims.data()), 0);
        ASSERT_EQ(CreateIntegerVariable(var, initial), 0);
    }
    static void DeclareReal(int32_t var, std::vector<int64_t> dims = {}, double initial = 0) {
        ASSERT_EQ(SetVariableDimensions(var, static_cast<int32_t>(dims.size()), dims.data()), 0);
        ASSERT_EQ(CreateRealVariable(var, initial), 0);
    }
    static void DeclareString(int32_t var, std::vector<int64_t> dims = {}, const std::string& initial = "") {
        ASSERT_EQ(SetVariableDimensions(var, static_cast<int32_t>(dims.size()), dims.data()), 0);
        ASSERT_EQ(CreateStringVariable(var, initial.data(), static_cast<int64_t>(initial.size())), 0);
    }
};

// Assembles the text form, failing the test on a bad token.
inline std::vector<uint8_t> Asm(const std::string& text) {
    std::string error;
    std::vector<uint8_t> bytes = AssembleExpr(text, &error);
    EXPECT_TRUE(error.empty()) << text << ": " << error;
    return bytes;
}
