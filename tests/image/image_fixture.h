// Shared fixture of the image reader, writer and CG command tests: the headless backend, a
// scratch game folder for image files, an error-message table whose texts start with "#<id>"
// and show their values, and a CG record outside any tree.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/engine_paths.h"
#include "core/errors.h"
#include "core/pack_files.h"
#include "core/span_kernels.h"
#include "image/cg_image.h"
#include "image/gif_reader.h"
#include "platform/headless/headless.h"
#include "platform/posix/paths.h"
#include "tests/support/engine_setup.h"
#include "tests/support/error_message_writer.h"
#include "tests/support/pack_writer.h"

// Message texts "#<id> <values>" for every id the image code reports from the message file.
inline const std::vector<uint8_t>& ImageTestMessages() {
    static const std::vector<uint8_t> file = [] {
        std::vector<ErrorMessageEntry> m;
        for (uint32_t id : {100030u, 100070u, 100080u, 100090u, 100091u, 100092u, 100200u, 100210u,
                            100215u, 100220u, 100240u, 100243u, 100244u, 101230u, 101250u, 101280u,
                            101295u, 101000u, 101140u, 101281u, 101282u, 101283u, 101284u, 101291u,
                            101296u, 101297u, 101298u}) {
            m.push_back({id, "#" + std::to_string(id) + " %s %s %s %s %s"});
        }
        return WriteErrorMessageFile(m);
    }();
    return file;
}

class ImageTest : public ::testing::Test {
protected:
    std::string folder;
    TreeNode* holder = nullptr;  // owns cg outside any tree
    CgImage* cg = nullptr;

    void SetUp() override {
        folder = MakeScratchFolder();
        BeginImageRun(folder);
        ClearReports();
        holder = static_cast<TreeNode*>(std::calloc(1, sizeof(TreeNode)));
        ASSERT_EQ(AttachNewCgImage(holder), 0);
        cg = static_cast<CgImage*>(holder->payload);
    }
    void TearDown() override {
        ReleaseGifFrames(cg);
        FreeCgNode(holder);
        EndImageRun();
        RemoveFolderTree(folder);
    }

    static void ClearReports() {
        ResetErrorReporting();
        ParseErrorMessageFile(ImageTestMessages().data(), ImageTestMessages().size());
        ErrorReportText[0] = 0;
        QuitFlag = 0;
    }
    // The id of the last report since ClearReports (texts from the message file), 0 when none.
    static int32_t ReportedId() {
        const char* hash = std::strchr(ErrorReportText, '#');
        return hash != nullptr ? std::atoi(hash + 1) : 0;
    }
    static std::string ReportText() { return ErrorReportText; }

    // Writes bytes into the scratch game folder ("/" separators).
    void Put(const std::string& relative, const std::vector<uint8_t>& bytes) {
        std::filesystem::path p = std::filesystem::path(folder) / relative;
        std::filesystem::create_directories(p.parent_path());
        ASSERT_TRUE(WriteFileBytes(p.string(), bytes));
    }
    std::vector<uint8_t> Get(const std::string& relative) const {
        std::vector<uint8_t> out;
        FILE* f = std::fopen((std::filesystem::path(folder) / relative).c_str(), "rb");
        if (f == nullptr) return out;
        int c;
        while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
        return out;
    }
};

// The pixel at (x, y) as 0xAARRGGBB.
inline uint32_t Px(const CgImage* image, int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, image->pixels + (static_cast<size_t>(y) * image->width + x) * 4, 4);
    return v;
}
