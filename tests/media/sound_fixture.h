// Shared fixture of the sound tests: the headless backend with its audio device open, the sound
// tree, the request ring without the sound thread (tests run the passes themselves on the
// virtual clock), and helpers that load a sound straight from file bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/engine_paths.h"
#include "core/errors.h"
#include "core/pack_files.h"
#include "core/object_tree.h"
#include "host/startup.h"
#include "media/sound_system.h"
#include "platform/audio.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_audio.h"
#include "platform/posix/engine_lock.h"
#include "script/engine_config.h"
#include "tests/support/pack_writer.h"
#include "tree_payloads.h"

class SoundTest : public ::testing::Test {
protected:
    std::string folder;  // the game folder: loaded sounds are also written here as loose files
    int files = 0;

    void SetUp() override {
        folder = MakeScratchFolder();
        std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s", folder.c_str());
        ReleasePackIndex();
        InstallPlatform(HeadlessPlatformOps());
        HeadlessReset();
        HeadlessSetTime(1000);
        ResetErrorReporting();
        QuitFlag = 0;
        InstallAudioDevice(HeadlessAudioDevice());
        HeadlessSetAudioAvailable(true);
        SoundEnabled = 1;
        ASSERT_EQ(CreateSoundDevice(), 1);
        ASSERT_NE(BuildObjectTrees(64, 48), nullptr);
        InitSoundRequests();
    }
    void TearDown() override {
        FreeObjectTrees();
        ReleaseSoundDevice();
        EXPECT_EQ(AudioBufferCount(), 0);  // every buffer freed
        InstallAudioDevice(nullptr);
        HeadlessAudioCapture(false);
        SoundEnabled = 0;
        SoundThreadState = 255;
        ResetErrorReporting();
        QuitFlag = 0;
        GameFolderNative[0] = '\0';
        RemoveFolderTree(folder);
    }

    // A sound node under "S0" (a folder when the name ends with "/"), created as the sound
    // command creates it.
    static TreeNode* NewNode(const std::string& path, int64_t key = 1) {
        const bool folder = !path.empty() && path.back() == '/';
        std::string tree = "S0/" + (folder ? path.substr(0, path.size() - 1) : path);
        TreeNode* node = CreateTreeNode(SoundTreeRoot, tree.c_str(), folder ? 1 : 0, key, nullptr);
        if (node != nullptr) NewSoundObject(node);
        return node;
    }
    // Gives the node the file bytes and opens its decoder (what the load request does after
    // reading the file). Returns the decoder's result; the sound is loaded (state 1) on 0.
    int LoadBytes(TreeNode* node, const std::vector<uint8_t>& bytes, uint8_t type) {
        SoundObject* s = SoundOf(node);
        s->fileType = type;
        std::snprintf(s->fileName, sizeof s->fileName, "f%d.%s", ++files, type == 1 ? "ogg" : "wav");
        EXPECT_TRUE(WriteFileBytes(folder + "/" + s->fileName, bytes));
        s->fileData = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
        if (!bytes.empty()) std::memcpy(s->fileData, bytes.data(), bytes.size());
        s->fileSize = static_cast<int32_t>(bytes.size());
        s->rate = 256;
        s->halfFilled = 1;
        const int r = OpenSoundDecoder(s);
        if (r == 0) s->state = 1;
        return r;
    }
    // Posts a request and runs one pass; the pass's result.
    static int Request(TreeNode* node, uint8_t code, int32_t parameter = 0) {
        PostSoundRequest(node, code, parameter);
        return RunSoundPass();
    }
    // Moves the virtual clock on by ms in steps of step ms, mixing and running a pass after each
    // step. The first negative pass result, else 0.
    static int Run(uint32_t ms, uint32_t step = 20) {
        for (uint32_t t = 0; t < ms; t += step) {
            HeadlessAudioAdvance(step);
            const int r = RunSoundPass();
            if (r < 0) return r;
        }
        return 0;
    }
    static int32_t BufferVolume(TreeNode* node) {
        int32_t v = 1;
        AudioGetVolume(SoundOf(node)->buffer, &v, nullptr, nullptr);
        return v;
    }
};
