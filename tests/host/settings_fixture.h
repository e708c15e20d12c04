// Fixture of the settings-file tests: a scratch game folder on the headless backend, with the
// settings put back to their defaults before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/engine_paths.h"
#include "host/settings.h"
#include "platform/headless/headless.h"
#include "tests/support/pack_writer.h"

class SettingsFolderTest : public ::testing::Test {
protected:
    std::string folder;
    void SetUp() override {
        InstallPlatform(HeadlessPlatformOps());
        HeadlessReset();
        folder = MakeScratchFolder();
        std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s", folder.c_str());
        ExecutableFolder[0] = '\0';
        ResetEngineSettings();
    }
    void TearDown() override {
        ResetEngineSettings();
        BuildSaveFolderPath(0);
        GameFolderNative[0] = '\0';
        RemoveFolderTree(folder);
    }
};
