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
#include "tests/support/engine_setup.h"
#include "tests/support/pack_writer.h"

class SettingsFolderTest : public ::testing::Test {
protected:
    std::string folder;
    void SetUp() override {
        folder = MakeScratchFolder();
        BeginSettingsRun(folder);
    }
    void TearDown() override {
        EndSettingsRun();
        RemoveFolderTree(folder);
    }
};
