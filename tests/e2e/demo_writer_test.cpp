// The sample-game writer takes one folder and no options: "--help" prints its usage, another
// option is refused, and neither becomes a folder. The game it writes carries a text of its own
// for every message id the engine reports, each taking the values the engine passes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/errors.h"
#include "core/pack_files.h"
#include "core/safe_format.h"
#include "platform/posix/process.h"
#include "platform/posix/text_conv.h"
#include "tests/support/engine_setup.h"
#include "tests/support/error_message_writer.h"
#include "tests/support/pack_writer.h"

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

// Every message id the engine reports, with the values it passes: "s" a text, "d" a number.
// The ids the engine knows by itself are among them.
const std::map<uint32_t, std::string> ENGINE_MESSAGES = {
    {100000, ""}, {100010, ""}, {100030, "ss"}, {100070, "s"}, {100080, "s"}, {100090, "s"},
    {100091, "s"}, {100092, "s"}, {100200, ""}, {100210, ""}, {100215, ""}, {100220, "s"},
    {100230, "s"}, {100240, "s"}, {100242, "s"}, {100243, "s"}, {100244, "s"}, {100260, "ss"},
    {100310, "sddsdd"}, {101000, "ssddd"}, {101010, "ssdd"}, {101020, "ssd"}, {101030, "ssd"},
    {101100, "d"}, {101110, ""}, {101140, ""}, {101150, ""}, {101210, "ssdd"}, {101220, "ssd"},
    {101230, "ss"}, {101240, "ssdd"}, {101250, "ss"}, {101280, "s"}, {101281, "ss"},
    {101282, "ss"}, {101283, "ss"}, {101284, "ss"}, {101291, "ss"}, {101292, "s"},
    {101293, "ss"}, {101295, "ss"}, {101296, "ss"}, {101297, "ss"}, {101298, "ss"},
    {101300, "sss"}, {101310, "ssd"}, {101320, "s"}, {101330, "ssd"}, {101400, "ss"},
    {101420, "s"}, {101450, "ss"}, {101510, ""}, {101520, "s"}, {101600, "ssd"}, {102000, ""},
    {102030, ""}, {102040, ""}, {102100, "sss"}, {102110, "ss"}, {102120, "ss"}, {102130, "ss"},
    {102140, "ssds"}, {102150, "ss"}, {102160, "ss"}, {102170, "ssd"}, {104010, "s"},
    {104030, "s"}, {104060, "s"}, {104100, "ss"}, {104110, ""}, {104111, ""}, {104120, "s"},
    {104130, "d"}, {104140, "d"}, {104150, "s"}, {105000, ""}, {105210, ""}, {106010, "s"},
    {107010, ""}, {108010, ""}, {108030, ""}, {108040, ""}, {108050, ""}, {108070, ""},
    {108080, ""}, {108090, ""}, {108100, ""}, {108110, ""}, {108120, ""}, {108180, "s"},
    {108200, ""}, {108210, ""}, {108220, ""}, {110010, ""}, {110200, ""}, {120010, ""},
    {120020, ""}, {120110, ""}, {120120, ""}, {160010, ""}, {900000, ""}, {900010, ""},
    {900020, ""}, {900030, ""}, {900040, "s"}, {900050, ""}, {900070, ""}, {901000, ""},
    {901020, ""}, {901030, ""}, {901040, "s"},
};

// The kinds of the printf conversions in text, in order: "s" for %s, "d" for the number
// conversions; "%%" takes no value.
std::string ConversionKinds(const std::string& text) {
    std::string kinds;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') continue;
        size_t j = i + 1;
        while (j < text.size() && std::strchr("-+ #0123456789.", text[j]) != nullptr) j++;
        if (j == text.size()) break;
        if (text[j] != '%') kinds += text[j] == 's' ? 's' : std::strchr("diuxXc", text[j]) ? 'd' : '?';
        i = j;
    }
    return kinds;
}

// The error-message file of the game the writer put into folder, read through the engine's
// own pack look-up; empty when it cannot be had.
std::vector<uint8_t> WrittenMessageFile(const std::string& folder) {
    BeginDataFolderRun(folder);
    std::vector<uint8_t> bytes;
    DataFile file{};
    if (RegisterPackFiles() == 0 && OpenDataFile(&file, "krbin\\kre.kbn", 1, 1) == DATA_FILE_LOADED) {
        bytes.assign(file.data, file.data + file.size);
        std::free(file.data);
    }
    EndDataFolderRun();
    return bytes;
}

TEST(DemoWriter, EveryMessageIdHasATextTakingTheEnginesValues) {
    const std::string folder = MakeScratchFolder();
    const char* argv[] = {"kr_demo_writer", folder.c_str(), nullptr};
    int32_t pid = 0;
    ASSERT_EQ(SpawnProcess(KR_DEMO_WRITER, argv, &pid), 0);
    int exitCode = -1;
    ASSERT_EQ(WaitProcess(pid, &exitCode), 0);
    ASSERT_EQ(exitCode, 0);
    const std::vector<uint8_t> file = WrittenMessageFile(folder);
    RemoveFolderTree(folder);
    ASSERT_FALSE(file.empty());

    // The engine takes the file whole, and it names each id once.
    ResetErrorReporting();
    std::vector<uint8_t> loaded = file;
    EXPECT_EQ(ParseErrorMessageFile(loaded.data(), loaded.size()), 0);
    std::set<uint32_t> ids;
    for (const ErrorMessageEntry& m : ErrorMessagesIn(file)) {
        SCOPED_TRACE(m.first);
        EXPECT_TRUE(ids.insert(m.first).second) << "named twice";
        auto known = ENGINE_MESSAGES.find(m.first);
        if (known == ENGINE_MESSAGES.end()) {
            ADD_FAILURE() << "no id of the engine";
            continue;
        }
        const std::string text = Cp932ToUtf8(m.second.c_str());
        EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << "not CP932: " << text;

        // The engine shows the file's text, except for the ids it knows by itself: those carry
        // its own texts in the file too (the licence only its heading).
        const auto engineText = reinterpret_cast<uintptr_t>(LookUpErrorMessage(static_cast<int32_t>(m.first)));
        const auto fileStart = reinterpret_cast<uintptr_t>(loaded.data());
        if (engineText < fileStart || engineText >= fileStart + loaded.size()) {
            const std::string builtIn = Cp932ToUtf8(reinterpret_cast<const char*>(engineText));
            EXPECT_EQ(m.first == 100000 ? builtIn.substr(0, text.size()) : builtIn, text);
        }

        // The text's conversions take the engine's values one for one, and the engine's
        // formatter honours each of them.
        EXPECT_EQ(ConversionKinds(text), known->second) << text;
        std::vector<FormatArg> args;
        for (char kind : known->second) args.push_back(kind == 's' ? MakeFormatArg("v") : MakeFormatArg(7));
        args.push_back(FormatArg{});
        char out[ERROR_TEXT_SIZE];
        SafeFormatArgs(out, sizeof out, m.second.c_str(), args.data(), known->second.size());
        EXPECT_EQ(std::string(out).find('%'), std::string::npos) << Cp932ToUtf8(out);
    }
    for (const auto& [id, values] : ENGINE_MESSAGES) {
        EXPECT_EQ(ids.count(id), 1u) << "no text for " << id;
    }
    ResetErrorReporting();
}

}  // namespace
