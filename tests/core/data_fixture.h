// Shared fixture of the pack and data-file tests: a scratch game folder, the engine's data
// globals reset around each test, and helpers that write packs and read the last report.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/engine_paths.h"
#include "core/errors.h"
#include "platform/headless/headless.h"
#include "tests/support/engine_setup.h"
#include "tests/support/pack_writer.h"

// The text a report of id with these values shows.
template <typename... Values>
std::string ReportText(int32_t id, Values... values) {
    const FormatArg args[] = {MakeFormatArg(values)..., FormatArg{}};
    char out[ERROR_TEXT_SIZE];
    SafeFormatArgs(out, sizeof out, LookUpErrorMessage(id), args, sizeof...(Values));
    return out;
}

class DataFolderTest : public ::testing::Test {
protected:
    std::string folder;

    void SetUp() override {
        folder = MakeScratchFolder();
        BeginDataFolderRun(folder);
    }

    void TearDown() override {
        EndDataFolderRun();
        RemoveFolderTree(folder);
    }

    // Writes bytes at a path relative to the scratch folder ("/" separators, UTF-8), creating
    // the folders on the way.
    void Put(const std::string& relative, const std::vector<uint8_t>& bytes) {
        std::filesystem::path p = std::filesystem::path(folder) / relative;
        std::filesystem::create_directories(p.parent_path());
        ASSERT_TRUE(WriteFileBytes(p.string(), bytes));
    }
    void PutPack(const std::string& relative, const std::vector<PackWriterEntry>& entries, uint32_t version = 475) {
        Put(relative, BuildPack(entries, version));
    }

    // Loads name through the whole chain; returns the content, or "<rc>" on failure.
    std::string Load(const char* name, DataFile* out = nullptr) {
        DataFile f{};
        int rc = OpenDataFile(&f, name, 1, 1);
        if (out != nullptr) *out = f;
        if (rc != DATA_FILE_LOADED) return "<" + std::to_string(rc) + ">";
        std::string s(reinterpret_cast<char*>(f.data), f.size);
        free(f.data);
        return s;
    }

    std::string LastReport() const { return ErrorReportText; }
};
