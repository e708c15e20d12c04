// The sample-game writer takes one folder and no options: "--help" prints its usage, another
// option is refused, and neither becomes a folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/posix/process.h"

namespace {

TEST(DemoWriter, OptionsAreNotFolders) {
    struct Row {
        const char* argument;
        int exitCode;
    };
    for (const Row& row : {Row{"--help", 0}, Row{"-h", 0}, Row{"--output", 2}, Row{"-x", 2}}) {
        SCOPED_TRACE(row.argument);
        const char* argv[] = {"kr_demo_writer", row.argument, nullptr};
        int32_t pid = 0;
        ASSERT_EQ(SpawnProcess(KR_DEMO_WRITER, argv, &pid), 0);
        int exitCode = -1;
        ASSERT_EQ(WaitProcess(pid, &exitCode), 0);
        EXPECT_EQ(exitCode, row.exitCode);
        struct stat st;
        EXPECT_NE(stat(row.argument, &st), 0) << "a folder was made for an option";
    }
}

}  // namespace
