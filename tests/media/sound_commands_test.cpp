// The sound commands run from compiled instructions against the running sound thread: loading,
// playing, querying, stopping with a fade, replacing a file, deleting folders, and bad files
// that must end the script's wait instead of hanging it.
#include <chrono>
#include <thread>

#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/evaluator.h"
#include "script/variables.h"
#include "tests/media/sound_fixture.h"
#include "tests/support/command_runner.h"
#include "tests/support/error_message_writer.h"
#include "tests/support/expr_asm.h"
#include "tests/support/kbn_writer.h"
#include "tests/support/sound_makers.h"

namespace {

enum : int32_t { INT_VAR = RUNNER_INT_VAR, STR_VAR = RUNNER_STR_VAR };

uint8_t P(int n) { return static_cast<uint8_t>(n - 1); }
KbnArg Int(int n, int64_t value) { return IntArg(P(n), value); }
KbnArg Text(int n, const std::string& text) { return TextArg(P(n), text); }
KbnArg Out(int32_t var) { return IntArg(P(23), ExprAsm().Ref(var).Sub(var).Int(0).End().bytes); }

class SoundCommands : public SoundTest {
public:
    CommandRunner runner;

    void SetUp() override {
        SoundTest::SetUp();
        ASSERT_TRUE(BeginCommandRun(&runner));
        const uint8_t order[4] = {1, 2, 0, 0};
        std::memcpy(SoundExtensionOrder, order, sizeof order);
        StartSoundThread();
    }
    void TearDown() override {
        StopSoundThread();
        EndCommandRun();
        SoundTest::TearDown();
    }

    int Run(uint8_t command, std::vector<KbnArg> args) {
        return RunCommandInstruction(&runner, command, std::move(args));
    }
    int64_t Query(const std::string& path, int n) {
        EXPECT_EQ(Run(QUERY_SOUND_SLOT, {Text(1, path), Int(n, 1), Out(INT_VAR)}), 0);
        return GetIntegerElement(INT_VAR, 0);
    }
    std::string QueryName(const std::string& path) {
        EXPECT_EQ(Run(QUERY_SOUND_SLOT, {Text(1, path), Int(9, 1), Out(STR_VAR)}), 0);
        const char* t = GetStringElement(STR_VAR, 0);
        return t != nullptr ? t : "";
    }
    // Lets the virtual clock run on by ms while the sound thread follows it.
    static void Pass(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 5) {
            HeadlessAudioAdvance(5);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
    // Runs the clock until the state byte of path's sound is state, at most ms of virtual time.
    bool PassUntilState(const char* path, uint8_t state, uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 5) {
            TreeNode* node = FindNodeByPath(SoundTreeRoot, path, 0);
            EnterEngineLock();
            const bool reached = node != nullptr && SoundOf(node)->state == state;
            LeaveEngineLock();
            if (reached) return true;
            Pass(5);
        }
        return false;
    }
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(WriteFileBytes(folder + "/" + name, bytes));
    }
};

std::vector<uint8_t> Wav(int32_t ms, uint32_t seed = 1) {
    WavSpec spec;
    spec.pcm = SamplesAsBytes(MakeToneSamples(44100 * ms / 1000, 2, 44100, seed), 16);
    return MakeWav(spec);
}

TEST_F(SoundCommands, LoadPlayQueryStopReplaceAndDelete) {
    Put("bgm.ogg", EncodeOgg(MakeToneSamples(88200, 2, 44100), 2, 44100));
    Put("se.wav", Wav(500));
    Put("other.wav", Wav(700, 3));

    // Without a file name a missing sound stays missing, whatever else is given.
    ASSERT_EQ(Run(SOUND_SLOT, {Text(1, "nothing"), Int(11, 100)}), 0);
    EXPECT_EQ(FindNodeByPath(SoundTreeRoot, "S0/nothing", 0), nullptr);
    // A file that is not there leaves an empty sound whose position reads 0.
    ASSERT_EQ(Run(SOUND_SLOT, {Text(1, "ghost"), Text(3, "missing"), Int(4, 1)}), 0);
    EXPECT_EQ(Query("ghost", 16), 0);
    EXPECT_EQ(Query("ghost", 2), 0);

    ASSERT_EQ(Run(SOUND_SLOT, {Text(1, "bgm"), Text(3, "bgm"), Int(4, 1), Int(10, 0), Int(11, 200)}), 0);
    // The play was waited for: the next line sees it playing.
    struct Row {
        int n;
        int64_t want;
    };
    for (const Row& r : {Row{2, 1}, Row{4, 1}, Row{10, 1}, Row{18, 2}, Row{19, 16}, Row{20, 44100}, Row{17, 2000}, Row{8, 256}, Row{7, 256}}) {
        EXPECT_EQ(Query("bgm", r.n), r.want) << "query " << r.n;
    }
    EXPECT_EQ(QueryName("bgm"), "bgm.ogg");
    ASSERT_TRUE(PassUntilState("S0/bgm", 3, 500));
    EXPECT_EQ(Query("bgm", 6), 200);
    Pass(300);
    EXPECT_GT(Query("bgm", 16), 0);

    // Stopping with a fade returns at once; the sound fades out, unloads and gets its volume
    // settings back.
    ASSERT_EQ(Run(SOUND_SLOT, {Text(1, "bgm"), Int(4, 0), Int(6, 1000)}), 0);
    ASSERT_TRUE(PassUntilState("S0/bgm", 4, 100));
    ASSERT_TRUE(PassUntilState("S0/bgm", 0, 1500));
    EXPECT_EQ(Query("bgm", 6), 256);
    EXPECT_EQ(Query("bgm", 4), 0);

    // A new file on a playing sound unloads the old one and does not start the new one.
    ASSERT_EQ(Run(SOUND_SLOT, {Text(1, "fx/"), Int(11, 128)}), 0);
    ASSERT_EQ(Run(SOUND_SLOT, {Text(1, "fx/a"), Text(3, "se"), Int(4, 1)}), 0);
    ASSERT_EQ(Run(SOUND_SLOT, {Text(1, "fx/b"), Text(3, "se"), Int(4, 1)}), 0);
    EXPECT_EQ(Query("fx/a", 4), 1);
    ASSERT_EQ(Run(SOUND_SLOT, {Text(1, "fx/a"), Text(3, "other")}), 0);
    EXPECT_EQ(Query("fx/a", 4), 0);
    EXPECT_EQ(Query("fx/a", 2), 1);
    EXPECT_EQ(QueryName("fx/a"), "other.wav");
    EXPECT_EQ(Query("fx/a", 17), 700);

    // Deleting the folder unloads and removes every sound below it.
    const int32_t before = AudioBufferCount();
    ASSERT_EQ(Run(DELETE_SOUND_SLOT, {Text(1, "fx/")}), 0);
    EXPECT_EQ(FindNodeByPath(SoundTreeRoot, "S0/fx", 1), nullptr);
    EXPECT_EQ(AudioBufferCount(), before - 2);
    EXPECT_EQ(QuitFlag.load(), 0) << ErrorReportText << (HeadlessBoxCalls().empty() ? "" : HeadlessBoxCalls().back().text);
}

// With several of arguments 9..22 given, the query stores each answer in turn (10, 9, 11, ...,
// 22), each overwriting the output; a text answer for a number variable, or a number for a text
// variable, is reported on the way even when a later answer fits.
TEST_F(SoundCommands, QueryStoresEachLaterAnswerInTurn) {
    Put("se.wav", Wav(500));
    ASSERT_EQ(Run(SOUND_SLOT, {Text(1, "se"), Text(3, "se")}), 0);
    const std::vector<uint8_t> messages = WriteErrorMessageFile({{101140, "#101140 %s %s %s"}});
    struct Row {
        const char* name;
        std::vector<int> given;
        int32_t output;
        int32_t reported;    // message id, 0 for none
        int64_t number;      // the number variable's value afterwards
        const char* text;    // the text variable's value afterwards
    };
    const Row rows[] = {
        {"file type then length", {10, 17}, INT_VAR, 0, 500, nullptr},
        {"file name then length into a number", {9, 17}, INT_VAR, 101140, 500, nullptr},
        {"file type then file name into a text", {9, 10}, STR_VAR, 101140, 0, "se.wav"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ResetErrorReporting();
        ParseErrorMessageFile(messages.data(), messages.size());
        ErrorReportText[0] = '\0';
        std::vector<KbnArg> args = {Text(1, "se")};
        for (int n : r.given) args.push_back(Int(n, 1));
        args.push_back(Out(r.output));
        Run(QUERY_SOUND_SLOT, args);
        const char* hash = std::strchr(ErrorReportText, '#');
        EXPECT_EQ(hash != nullptr ? std::atoi(hash + 1) : 0, r.reported);
        if (r.output == INT_VAR) {
            EXPECT_EQ(GetIntegerElement(INT_VAR, 0), r.number);
        } else {
            EXPECT_STREQ(GetStringElement(STR_VAR, 0), r.text);
        }
    }
}

TEST_F(SoundCommands, FolderWithFileNameIsAnError) {
    Put("se.wav", Wav(100));
    EXPECT_NE(Run(SOUND_SLOT, {Text(1, "dir/"), Text(3, "se")}), 0);
    EXPECT_EQ(QuitFlag.load(), 1);
}

// A bad sound file stops the engine with the sound thread's box, and the script line that
// waits for it (a load, a play and a pause) returns instead of hanging.
void ExpectStopsWithoutHanging(SoundCommands* t, const char* file, const std::vector<uint8_t>& bytes,
                               const char* number) {
    t->Put(file, bytes);
    const auto start = std::chrono::steady_clock::now();
    t->Run(SOUND_SLOT, {Text(1, "bad"), Text(3, file), Int(4, 1), Int(5, 1)});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(QuitFlag.load(), 1);
    StopSoundThread();  // serves the box the thread shows
    ASSERT_FALSE(HeadlessBoxCalls().empty());
    EXPECT_EQ(HeadlessBoxCalls().back().caption, "DEBUG Message");
    EXPECT_NE(HeadlessBoxCalls().back().text.find(number), std::string::npos);
}

TEST_F(SoundCommands, CorruptWavNeverHangsAScript) {
    WavSpec bad;
    bad.pcm = std::vector<uint8_t>(100, 0);
    bad.bits = 12;
    ExpectStopsWithoutHanging(this, "bad.wav", MakeWav(bad), "10200");
}

TEST_F(SoundCommands, CorruptOggNeverHangsAScript) {
    ExpectStopsWithoutHanging(this, "bad.ogg", std::vector<uint8_t>(500, 0x4F), "1030");
}

}  // namespace
