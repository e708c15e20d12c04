// Damaged packs (folder packs, update packs, packs appended to the executable, repair blocks) and
// damaged error-message files: registration and loading must stay inside the bytes, end, and
// either refuse with a reported message or give records that agree with each other.
#include <cstring>
#include <set>

#include "tests/core/data_fixture.h"
#include "tests/support/error_message_writer.h"
#include "tests/support/robustness_mutations.h"

namespace {

// Offsets of the pack's count, size, position and length fields.
std::vector<uint32_t> PackFields(const std::vector<PackWriterEntry>& entries, const PackLayout& l, uint32_t shift) {
    std::vector<uint32_t> out = {8, 12};
    for (size_t i = 0; i < entries.size(); ++i) {
        uint32_t afterName = l.entryOffsets[i] + 5 + static_cast<uint32_t>(entries[i].name.size());
        for (uint32_t at : {l.entryOffsets[i], afterName + 2, afterName + 6, afterName + 10, afterName + 14}) {
            out.push_back(at);
        }
        if (entries[i].parity) {
            uint32_t repair = l.dataOffsets[i] + l.storedSizes[i];
            out.push_back(repair);
            out.push_back(repair + 4);
            out.push_back(repair + 8);
        }
    }
    for (uint32_t& at : out) at += shift;
    return out;
}

class PackRobustnessTest : public DataFolderTest {
protected:
    std::vector<PackWriterEntry> entries = RobustnessPackEntries();

    std::string Native(const std::string& name) const { return folder + "/" + name; }

    // Registers the packs and loads every sample name and one missing name.
    void RegisterAndLoadAll() { ASSERT_EQ(RegisterAndLoadPacks(entries), ""); }
};

// The sample pack loads whole before any damage (so the loops below start from a good file).
TEST_F(PackRobustnessTest, SamplePackLoadsWhole) {
    Put("a.kpf", BuildPack(entries));
    ASSERT_EQ(RegisterPackFiles(), 0);
    for (const PackWriterEntry& e : entries) {
        EXPECT_EQ(Load(e.name.c_str()), std::string(e.data.begin(), e.data.end())) << e.name;
    }
}

TEST_F(PackRobustnessTest, DamagedPacksAreRefusedOrLoadInsideTheirBytes) {
    PackLayout layout;
    const std::vector<uint8_t> good = BuildPack(entries, 475, &layout);
    Mutator mutator(1001, PackFields(entries, layout, 0));
    for (int round = 0; round < 2500; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(WriteFileBytes(Native("a.kpf"), mutator.Damage(good)));
        ASSERT_NO_FATAL_FAILURE(RegisterAndLoadAll());
    }
}

// Every cut of a small pack, and every cut of the large one through its directory and the
// first bytes of its data.
TEST_F(PackRobustnessTest, EveryCutIsRefusedOrLoadsInsideTheBytes) {
    const std::vector<uint8_t> small = BuildPack({Entry("a.txt", "alpha"), Entry("b.png", "beta", 2)});
    PackLayout layout;
    const std::vector<uint8_t> large = BuildPack(entries, 475, &layout);
    std::vector<std::vector<uint8_t>> cuts;
    for (size_t n = 0; n < small.size(); ++n) cuts.emplace_back(small.begin(), small.begin() + n);
    size_t directoryEnd = PACK_HEADER_SIZE + layout.directorySize;
    for (size_t n = 0; n < large.size(); n += n < directoryEnd + 64 ? 1 : 97) {
        cuts.emplace_back(large.begin(), large.begin() + n);
    }
    for (const std::vector<uint8_t>& cut : cuts) {
        SCOPED_TRACE(cut.size());
        ASSERT_TRUE(WriteFileBytes(Native("a.kpf"), cut));
        ASSERT_NO_FATAL_FAILURE(RegisterAndLoadAll());
    }
}

// A good pack with a damaged update pack holding some of the same names (and new ones).
TEST_F(PackRobustnessTest, DamagedUpdatePacks) {
    Put("a.kpf", BuildPack(entries));
    std::vector<PackWriterEntry> update = {entries[0], entries[2], Entry("new.txt", "new")};
    update[0].data = Bytes("updated");
    entries.push_back(update[2]);
    PackLayout layout;
    const std::vector<uint8_t> good = BuildPack(update, 475, &layout);
    Mutator mutator(1002, PackFields(update, layout, 0));
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(WriteFileBytes(Native("update2.kpf"), mutator.Damage(good)));
        ASSERT_NO_FATAL_FAILURE(RegisterAndLoadAll());
    }
}

// Damage to the repair blocks and the stored bytes they guard: repair must never write outside
// the entry or follow a block count that does not fit it.
TEST_F(PackRobustnessTest, DamagedRepairBlocks) {
    entries = RepairBlockPackEntries();
    PackLayout layout;
    const std::vector<uint8_t> good = BuildPack(entries, 475, &layout);
    // Damage only the stored bytes and repair blocks, so registration always succeeds.
    uint32_t dataStart = layout.dataOffsets[0];
    Mutator mutator(1003);
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t repair = layout.dataOffsets[i] + layout.storedSizes[i];
        for (uint32_t at : {repair, repair + 4, repair + 8, repair + 10}) mutator.fields.push_back(at - dataStart);
    }
    const std::vector<uint8_t> tail(good.begin() + dataStart, good.end());
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> damaged = tail;
        mutator.DamageOnce(&damaged, static_cast<int>(mutator.Below(6)));
        if (mutator.Below(2) == 0) mutator.DamageOnce(&damaged, 4);
        std::vector<uint8_t> pack(good.begin(), good.begin() + dataStart);
        pack.insert(pack.end(), damaged.begin(), damaged.end());
        ASSERT_TRUE(WriteFileBytes(Native("a.kpf"), pack));
        ASSERT_NO_FATAL_FAILURE(RegisterAndLoadAll());
    }
}

// The trailer ("KRER", base offset, preview size) and the appended pack, damaged.
TEST_F(PackRobustnessTest, DamagedAppendedTrailerAndPack) {
    const std::vector<uint8_t> exe = FakeExecutable();
    PackLayout layout;
    const std::vector<uint8_t> pack = BuildPack(entries, 475, &layout);
    const std::vector<uint8_t> preview = Bytes("preview");
    const std::vector<uint8_t> built = AppendPackToExecutable(exe, pack, preview);
    ASSERT_FALSE(built.empty());
    const std::vector<uint8_t> tail(built.begin() + static_cast<long>(exe.size()), built.end());
    std::vector<uint32_t> fields = PackFields(entries, layout, 16 + static_cast<uint32_t>(preview.size()));
    fields.push_back(4);
    fields.push_back(8);
    Mutator mutator(1004, fields);
    snprintf(ExecutablePath, ENGINE_PATH_SIZE, "%s", Native("game.bin").c_str());
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> file(built.begin(), built.begin() + static_cast<long>(exe.size()));
        std::vector<uint8_t> damaged = mutator.Damage(tail);
        file.insert(file.end(), damaged.begin(), damaged.end());
        ASSERT_TRUE(WriteFileBytes(Native("game.bin"), file));
        BareExecutableSize = static_cast<uint32_t>(exe.size());
        PackBaseOffset = 0;
        EXPECT_EQ(ReadAppendedTrailer(), file.size());
        PacksInExecutable = 1;
        ASSERT_NO_FATAL_FAILURE(RegisterAndLoadAll());
        ScreenSaverWord = 0;
        ScreenSaverFlag = 0;
    }
}

// ---- Error-message files ----------------------------------------------------------------------

// Each text the table gives is a built-in one or lies inside the file with its NUL.
void ExpectTextsInside(const std::vector<uint8_t>& file, const std::set<uint32_t>& ids) {
    const char* begin = reinterpret_cast<const char*>(file.data());
    const char* end = begin + file.size();
    for (uint32_t id : ids) {
        const char* text = LookUpErrorMessage(static_cast<int32_t>(id));
        ASSERT_NE(text, nullptr);
        if (text >= begin && text < end) {
            ASSERT_NE(memchr(text, 0, static_cast<size_t>(end - text)), nullptr) << id;
        }
    }
}

TEST(ErrorMessageRobustness, DamagedAndCutFilesAreRefusedOrKeepTheirTextsInside) {
    std::vector<ErrorMessageEntry> messages;
    for (uint32_t i = 0; i < 40; ++i) messages.push_back({104000 + 10 * i, "text %s number " + std::to_string(i)});
    const std::vector<uint8_t> good = WriteErrorMessageFile(messages);
    std::set<uint32_t> goodIds = ErrorMessageIdsIn(good);
    std::vector<std::vector<uint8_t>> files;
    for (size_t n = 0; n <= good.size(); ++n) files.emplace_back(good.begin(), good.begin() + n);
    Mutator mutator(1005, {8});
    for (int round = 0; round < 3000; ++round) files.push_back(mutator.Damage(good));
    for (const std::vector<uint8_t>& file : files) {
        int rc = ParseErrorMessageFile(file.data(), file.size());
        ASSERT_TRUE(rc == 0 || rc == -1);
        std::set<uint32_t> ids = ErrorMessageIdsIn(file);
        ids.insert(goodIds.begin(), goodIds.end());
        ASSERT_NO_FATAL_FAILURE(ExpectTextsInside(file, ids));
        ResetErrorReporting();
    }
}

}  // namespace
