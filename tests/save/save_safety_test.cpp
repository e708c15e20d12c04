// Data safety of save files: a write that fails at any step (creating the temporary file, any
// write, the flush, the close, the rename) reports 102140 and leaves the old file whole and
// loadable with no temporary file behind; a process killed in the middle of a save leaves the old
// slots loadable; damaged files are refused without reading or writing outside any buffer.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/save/save_fixture.h"
#include "tests/support/robustness_mutations.h"

namespace {

// The failure a test plants in the write path.
enum FailStep { FAIL_NONE, FAIL_MAKE_TEMP, FAIL_WRITE, FAIL_WRITE_NO_PROGRESS, FAIL_FSYNC, FAIL_CLOSE, FAIL_RENAME };
struct PlantedFailure {
    FailStep step = FAIL_NONE;
    int writeCall = 1;  // which write call fails (writes are cut to 512 bytes, so there are many)
    int error = ENOSPC;
    int writes = 0;
    bool killInstead = false;  // SIGKILL the process at the step instead of failing it
} Planted;

bool Hit(FailStep step) {
    if (Planted.step != step) return false;
    if (Planted.killInstead) raise(SIGKILL);
    errno = Planted.error;
    return true;
}
int PlantedMakeTemp(char* pattern) { return Hit(FAIL_MAKE_TEMP) ? -1 : DefaultFileSyscalls.makeTemp(pattern); }
intptr_t PlantedWrite(int fd, const void* data, size_t count) {
    if (++Planted.writes == Planted.writeCall) {
        if (Planted.step == FAIL_WRITE_NO_PROGRESS) return 0;
        if (Hit(FAIL_WRITE)) return -1;
    }
    return DefaultFileSyscalls.write(fd, data, count < 512 ? count : 512);
}
int PlantedFsync(int fd) { return Hit(FAIL_FSYNC) ? -1 : DefaultFileSyscalls.fsync(fd); }
int PlantedClose(int fd) {
    int rc = DefaultFileSyscalls.close(fd);  // the descriptor is gone either way, as with close
    return Hit(FAIL_CLOSE) ? -1 : rc;
}
int PlantedRename(const char* from, const char* to) { return Hit(FAIL_RENAME) ? -1 : DefaultFileSyscalls.rename(from, to); }

void Plant(const PlantedFailure& failure) {
    Planted = failure;
    FileSyscalls = {PlantedMakeTemp, PlantedWrite, PlantedFsync, PlantedClose, PlantedRename};
}

class SaveSafetyTest : public SaveTest {
protected:
    // Loads slot k of the save file "name" into V_INT[element] through the loader. 0 or -1.
    int LoadSlot(const std::string& name, int32_t k, int32_t element) {
        std::vector<uint8_t> file = FileBytes(name);
        LoadTarget target{nullptr, V_INT, element, 0};
        return LoadSaveEntryFromMemory(file.data(), file.size(), k, target, name.c_str());
    }
    // Fills slot k with V_INT[element].
    static void FillSlot(int32_t k, int32_t element) {
        SaveItem item{SAVE_ITEM_VARIABLE, nullptr, V_INT, element, 0};
        ASSERT_EQ(SerializeSaveItem(k, item), 0);
    }
};

// Each step of the write path fails in turn, on a new file, an append and a rewrite: the report
// names the error number, the old file (or its absence) stays as it was, no temporary file is
// left, every slot is released, and the old slots still load.
TEST_F(SaveSafetyTest, FailedWritesLeaveTheOldFileWhole) {
    struct Row {
        const char* what;
        PlantedFailure failure;
    };
    const Row rows[] = {
        {"temporary file", {FAIL_MAKE_TEMP, 1, EROFS}},
        {"first write", {FAIL_WRITE, 1, ENOSPC}},
        {"eighth write", {FAIL_WRITE, 8, ENOSPC}},
        {"write without progress", {FAIL_WRITE_NO_PROGRESS, 3, EIO}},
        {"flush", {FAIL_FSYNC, 1, EIO}},
        {"close", {FAIL_CLOSE, 1, EDQUOT}},
        {"rename", {FAIL_RENAME, 1, EACCES}},
    };
    // 0 a new file, 1 an append (slot 3 is new), 2 a rewrite (slot 1 is in the file).
    for (int way = 0; way < 3; way++) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " way " + std::to_string(way));
            Restart();
            KbnScript& s = Script();
            s.Label("SYSTEM_START");
            Quit(s);
            Start();
            SetIntegerElement(V_INT, 0, 111);
            SetIntegerElement(V_INT, 1, 222);
            SetIntegerElement(V_INT, 2, 999);
            if (way > 0) {
                FillSlot(1, 0);
                FillSlot(2, 1);
                ASSERT_EQ(WriteSaveFile("save\\keep.sd", SAVE_COMMAND_SLOT), 0);
            }
            const std::vector<uint8_t> before = FileBytes("keep.sd");
            FillSlot(way == 2 ? 1 : 3, 2);
            FillSlot(7, 2);
            Plant(row.failure);
            EXPECT_EQ(WriteSaveFile("save\\keep.sd", SAVE_COMMAND_SLOT), -1);
            FileSyscalls = DefaultFileSyscalls;
            EXPECT_EQ(ReportedId(), 102140);
            EXPECT_NE(Report().find(" " + std::to_string(row.failure.error)), std::string::npos) << Report();
            EXPECT_EQ(FileBytes("keep.sd"), before);
            EXPECT_EQ(SaveFolderNames(), way > 0 ? std::vector<std::string>{"keep.sd"} : std::vector<std::string>{});
            for (int32_t k = 1; k <= SAVE_SLOT_COUNT; k++) ASSERT_EQ(SaveSlotTable[k].size, 0u) << k;
            if (way > 0) {
                QuitFlag = 0;
                ASSERT_EQ(LoadSlot("keep.sd", 1, 10), 0);
                ASSERT_EQ(LoadSlot("keep.sd", 2, 11), 0);
                EXPECT_EQ(Int(10), 111);
                EXPECT_EQ(Int(11), 222);
            }
        }
    }
}

// A save killed at the write, the flush or the rename leaves the old file whole: the killed
// process's temporary file is the only trace, the old slots load, and the next save of the file
// removes the trace.
TEST_F(SaveSafetyTest, SaveKilledAtAnyStepKeepsTheOldSlots) {
    for (FailStep step : {FAIL_MAKE_TEMP, FAIL_WRITE, FAIL_FSYNC, FAIL_CLOSE, FAIL_RENAME}) {
        SCOPED_TRACE(step);
        Restart();
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        Quit(s);
        Start();
        SetIntegerElement(V_INT, 0, 111);
        SetIntegerElement(V_INT, 1, 222);
        FillSlot(1, 0);
        ASSERT_EQ(WriteSaveFile("save\\keep.sd", SAVE_COMMAND_SLOT), 0);
        const std::vector<uint8_t> before = FileBytes("keep.sd");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FillSlot(1, 1);
            Plant({step, 4, 0, 0, true});
            WriteSaveFile("save\\keep.sd", SAVE_COMMAND_SLOT);
            _exit(3);  // not reached: the planted step kills the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        EXPECT_EQ(FileBytes("keep.sd"), before);
        ASSERT_EQ(LoadSlot("keep.sd", 1, 10), 0);
        EXPECT_EQ(Int(10), 111);
        // The killed save's temporary file goes with the next save of the same file.
        EXPECT_EQ(SaveFolderNames().size(), step == FAIL_MAKE_TEMP ? 1u : 2u);
        FillSlot(2, 1);
        ASSERT_EQ(WriteSaveFile("save\\keep.sd", SAVE_COMMAND_SLOT), 0);
        EXPECT_EQ(SaveFolderNames(), std::vector<std::string>{"keep.sd"});
    }
}

// A child saves ever new values into slot 1 and 2 of one file and is killed from outside after a
// few milliseconds: whatever the moment, the file loads and both slots hold the values of one
// and the same completed save.
TEST_F(SaveSafetyTest, ChildKilledDuringSavesLeavesALoadableFile) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Quit(s);
    Start();
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE(round);
        SetIntegerElement(V_INT, 0, 0);
        SetIntegerElement(V_INT, 1, 0);
        FillSlot(1, 0);
        FillSlot(2, 1);
        ASSERT_EQ(WriteSaveFile("save\\busy.sd", SAVE_COMMAND_SLOT), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int64_t v = 1; v < 100000; v++) {
                SetIntegerElement(V_INT, 0, v);
                SetIntegerElement(V_INT, 1, -v);
                FillSlot(1, 0);
                FillSlot(2, 1);
                WriteSaveFile("save\\busy.sd", SAVE_COMMAND_SLOT);
            }
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_EQ(LoadSlot("busy.sd", 1, 10), 0);
        ASSERT_EQ(LoadSlot("busy.sd", 2, 11), 0);
        EXPECT_EQ(Int(10), -Int(11));
        EXPECT_EQ(ReportedId(), 0) << Report();
    }
}

// Damaged files: mutations of a good file (header, index, entry heads, streams) and good files
// made of damaged raw items (types, dimensions, counts, string lengths, CG records) go through the
// loader into variables and a CG. Each either loads or is refused with a report or a box; the
// sanitizers watch every copy.
TEST_F(SaveSafetyTest, DamagedFilesAreRefusedWithoutOverrun) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Quit(s);
    Start();
    MakeCg("target", 2, 2, 5);
    std::vector<int64_t> cube(60);
    for (int i = 0; i < 60; i++) cube[i] = i * 7;
    const std::vector<std::vector<uint8_t>> raws = {
        RawIntegerItem({3, 4, 5}, cube),
        RawRealItem({2, 3}, {1, 2, 3, 4, 5, 6}),
        RawStringItem({2, 2}, {"a", "", "\x95\x5C", "long text"}),
        RawIntegerItem({}, {77}),
        RawStringItem({}, {"one"}),
        RawCgItem(3, 2, std::vector<uint8_t>(24, 9)),
    };
    // Targets by slot: the variable each raw item fits, and the CG for slot 6.
    const LoadTarget targets[] = {
        {nullptr, V_CUBE, 0, 1}, {nullptr, V_GRID, 0, 1}, {nullptr, V_TEXTS, 0, 1},
        {nullptr, V_INT, 31, 0}, {nullptr, V_STR, 3, 0}, {"W0/target", 0, 0, 0},
    };
    std::vector<SaveEntrySpec> entries;
    for (uint32_t k = 0; k < raws.size(); k++) entries.push_back({k + 1, uint8_t(k == 5 ? 1 : 0), raws[k]});
    const std::vector<uint8_t> good = BuildSaveFileImage(entries);
    std::vector<uint32_t> fields = {4, 8, 12};
    for (uint32_t k = 1; k <= raws.size(); k++) {
        uint32_t at = SaveIndexEntry(good, k);
        fields.insert(fields.end(), {16 + 4 * (k - 1), at, at + 8, at + 12});
    }
    Mutator fileMutator(9101, fields);
    Mutator rawMutator(9102, {0, 4, 8, 12, 16, 20, 24, 28});
    auto loadAll = [&](const std::vector<uint8_t>& file) {
        for (uint32_t k = 0; k < raws.size(); k++) {
            QuitFlag = 0;
            LoadSaveEntryFromMemory(file.data(), file.size(), int32_t(k + 1), targets[k], "bad.sd");
            if (CgNode("target") == nullptr) MakeCg("target", 2, 2, 5);
        }
    };
    loadAll(good);
    EXPECT_EQ(GetIntegerElement(V_CUBE, 59), 59 * 7);
    EXPECT_EQ(GetStringElement(V_TEXTS, 3), std::string("long text"));
    EXPECT_EQ(CgOf("target")->width, 3);
    for (int round = 0; round < 1500; round++) loadAll(fileMutator.Damage(good));
    for (int round = 0; round < 3000; round++) {
        std::vector<SaveEntrySpec> damaged = entries;
        SaveEntrySpec& e = damaged[round % damaged.size()];
        e.raw = rawMutator.Damage(e.raw);
        loadAll(BuildSaveFileImage(damaged));
    }
    QuitFlag = 0;
}

}  // namespace
