// Pack files: check values, registration (order, update packs, duplicates, limits), refusal of
// packs that lie, and the repair of damaged entries.
#include <zlib.h>

#include <atomic>
#include <cstring>

#include "tests/core/data_fixture.h"

// The sanitizer runtime's malloc hooks (absent from a build without it).
extern "C" __attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));

namespace {

std::atomic<size_t> LargestAllocation{0};

void NoteAllocation(const volatile void*, size_t size) {
    size_t seen = LargestAllocation.load();
    while (size > seen && !LargestAllocation.compare_exchange_weak(seen, size)) {
    }
}
void NoteFree(const volatile void*) {}

// Starts watching the size of single allocations; false when the runtime cannot report them.
bool WatchAllocations() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(NoteAllocation, NoteFree) != 0;
    LargestAllocation = 0;
    return installed;
}

}  // namespace

TEST(PackChecksums, CheckValues) {
    struct Row {
        const char* text;
        uint32_t crc32;
        uint32_t adler32;
    } rows[] = {
        {"", 0x00000000u, 0x00000001u},
        {"abc", 0x352441C2u, 0x024D0127u},
        {"123456789", 0xCBF43926u, 0x091E01DEu},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u, 0x5BDC0FDAu},
    };
    for (const Row& r : rows) {
        size_t n = strlen(r.text);
        EXPECT_EQ(ComputeCrc32(r.text, n), r.crc32) << r.text;
        EXPECT_EQ(adler32(1, reinterpret_cast<const Bytef*>(r.text), static_cast<uInt>(n)), r.adler32) << r.text;
    }
}

using PackRegistrationTest = DataFolderTest;

// Names whose lengths the key exchanges move (3, 5, 17, 200) survive the round trip.
TEST_F(PackRegistrationTest, NamesOfExchangedLengthsAreFound) {
    std::vector<PackWriterEntry> entries;
    for (size_t n : {3u, 5u, 17u, 200u, 1u}) entries.push_back(Entry(std::string(n, 'q'), "len" + std::to_string(n)));
    PutPack("a.kpf", entries);
    ASSERT_EQ(RegisterPackFiles(), 0);
    for (size_t n : {3u, 5u, 17u, 200u, 1u}) {
        EXPECT_EQ(Load(std::string(n, 'q').c_str()), "len" + std::to_string(n));
    }
}

// Which packs are registered and which entry wins.
TEST_F(PackRegistrationTest, OrderUpdatePacksAndDuplicates) {
    struct Pack {
        const char* path;
        const char* content;  // of the entry "x.bmp"; null: a file that is not a pack
    };
    struct Row {
        const char* what;
        std::vector<Pack> packs;
        int result;            // of RegisterPackFiles
        const char* expected;  // content loaded for x.bmp, or the failure
    } rows[] = {
        {"update2 replaces update1 and the base pack",
         {{"a.kpf", "base"}, {"update2.kpf", "u2"}, {"update1.kpf", "u1"}}, 0, "u2"},
        {"an update pack found in pac", {{"a.kpf", "base"}, {"pac/update3.kpf", "u3"}}, 0, "u3"},
        {"the update name in capitals", {{"a.kpf", "base"}, {"UPDATE1.KPF", "u1"}}, 0, "u1"},
        {"pac in capitals is scanned", {{"PAC/b.kpf", "in pac"}}, 0, "in pac"},
        {"a file in pac that is not a pack", {{"pac/data.kpf", nullptr}, {"a.kpf", "base"}}, 0, "base"},
        {"deeper folders and other folders are not scanned",
         {{"pac/sub/a.kpf", "deep"}, {"other/b.kpf", "other"}}, 0, "<-1>"},
        {"two base packs with one name", {{"a.kpf", "one"}, {"b.kpf", "two"}}, -1, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        for (const Pack& p : r.packs) {
            if (p.content == nullptr) Put(p.path, Bytes("PK\x03\x04 not a pack"));
            else PutPack(p.path, {Entry("x.bmp", p.content, 1)});
        }
        EXPECT_EQ(RegisterPackFiles(), r.result);
        if (r.expected != nullptr) {
            // Earlier rows of a replaced name are disabled: one row keeps the name's hash.
            int live = 0;
            for (int32_t row = 0; row < PackIndexTable.entryCount; ++row) live += PackIndexTable.hashes[row] == ComputeCrc32("x.bmp", 5);
            EXPECT_EQ(live, r.result == 0 && strcmp(r.expected, "<-1>") != 0 ? 1 : 0);
            EXPECT_EQ(Load("x.bmp"), r.expected);
        } else {
            EXPECT_EQ(LastReport(), ReportText(104150, "x.bmp"));
        }
    }
}

TEST_F(PackRegistrationTest, SameNameTwiceInOnePackIsADuplicate) {
    PutPack("a.kpf", {Entry("Dup.png", "1"), Entry("DUP.png", "2"), Entry("Dup.png", "3")});
    EXPECT_EQ(RegisterPackFiles(), -1);
    EXPECT_EQ(LastReport(), ReportText(104150, "Dup.png"));
    EXPECT_EQ(QuitFlag, 0);  // reported as not fatal; the registration still fails
}

TEST_F(PackRegistrationTest, VersionAndLimits) {
    PutPack("old.kpf", {Entry("a", "a")}, 233);
    EXPECT_EQ(RegisterPackFiles(), -1);
    EXPECT_EQ(LastReport(), ReportText(104120, ".\\old.kpf"));

    TearDown();
    SetUp();
    PutPack("old.kpf", {Entry("a", "a")}, 234);
    EXPECT_EQ(RegisterPackFiles(), 0);

    // The 101st pack is refused and nothing is written past the list.
    TearDown();
    SetUp();
    for (int i = 0; i < 101; ++i) PutPack("p" + std::to_string(i) + ".kpf", {Entry("e" + std::to_string(i), "x")});
    EXPECT_EQ(RegisterPackFiles(), -1);
    EXPECT_EQ(LastReport(), ReportText(104130, 100));
    EXPECT_EQ(PackIndexTable.packCount, 100);

    TearDown();
    SetUp();
    std::vector<PackWriterEntry> many;
    for (int i = 0; i < 60000; ++i) many.push_back(Entry("n" + std::to_string(i), ""));
    PutPack("a.kpf", many);
    for (auto& e : many) e.name += "b";
    PutPack("b.kpf", many);
    EXPECT_EQ(RegisterPackFiles(), -1);
    EXPECT_EQ(LastReport(), ReportText(104140, 100000));
}

// A pack whose header or directory lies is refused whole; a lying update pack is dropped and
// the other packs stay usable.
TEST_F(PackRegistrationTest, LyingDirectoriesAreRefused) {
    struct Row {
        const char* what;
        void (*spoil)(std::vector<uint8_t>* pack, const PackLayout& layout);
    } rows[] = {
        {"directory size past the end", [](std::vector<uint8_t>* p, const PackLayout&) { (*p)[13] = 0x7F; }},
        {"more entries than the directory holds", [](std::vector<uint8_t>* p, const PackLayout&) { (*p)[8] = 200; }},
        {"a name running past the directory",
         [](std::vector<uint8_t>* p, const PackLayout& l) { (*p)[l.entryOffsets[1] + 4] = PackNameLengthByte(250); }},
        {"cut inside the directory", [](std::vector<uint8_t>* p, const PackLayout& l) { p->resize(l.entryOffsets[1] + 3); }},
        {"cut inside the header", [](std::vector<uint8_t>* p, const PackLayout&) { p->resize(14); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        PackLayout layout;
        std::vector<uint8_t> bad = BuildPack({Entry("u.png", "u"), Entry("v.png", "v")}, 475, &layout);
        r.spoil(&bad, layout);
        Put("bad.kpf", bad);
        EXPECT_EQ(RegisterPackFiles(), -1);
        EXPECT_EQ(LastReport(), ReportText(901040, ".\\bad.kpf"));

        TearDown();
        SetUp();
        PutPack("a.kpf", {Entry("a.png", "fine")});
        Put("update1.kpf", bad);
        EXPECT_EQ(RegisterPackFiles(), 0);
        EXPECT_EQ(Load("a.png"), "fine");
        EXPECT_EQ(Load("u.png"), "<-1>");
    }
}

// A pack that ends inside its header while the header names a large directory is refused
// before any room is made for that directory (the room left after the header is negative, not
// huge), loose and appended to the executable alike.
TEST_F(PackRegistrationTest, APackCutInsideItsHeaderReservesNoDirectory) {
    if (!WatchAllocations()) GTEST_SKIP() << "no malloc hooks in this build";
    std::vector<uint8_t> header = BuildPack({Entry("u.png", "u")});
    header.resize(16);
    const uint32_t directorySize = 64u << 20;
    std::memcpy(&header[12], &directorySize, 4);

    Put("bad.kpf", header);
    WatchAllocations();
    EXPECT_EQ(RegisterPackFiles(), -1);
    EXPECT_EQ(LastReport(), ReportText(901040, ".\\bad.kpf"));
    EXPECT_LT(LargestAllocation.load(), size_t{1} << 20);

    TearDown();
    SetUp();
    const std::vector<uint8_t> exe = FakeExecutable();
    std::vector<uint8_t> built = AppendPackToExecutable(exe, BuildPack({Entry("u.png", "u")}));
    ASSERT_FALSE(built.empty());
    built.resize(exe.size() + 16 + header.size());  // trailer, then the cut pack
    std::copy(header.begin(), header.end(), built.end() - static_cast<long>(header.size()));
    Put("game.bin", built);
    snprintf(ExecutablePath, ENGINE_PATH_SIZE, "%s/game.bin", folder.c_str());
    BareExecutableSize = static_cast<uint32_t>(exe.size());
    ReadAppendedTrailer();
    PacksInExecutable = 1;
    WatchAllocations();
    RegisterPackFiles();  // the appended pack's refusal is reported (fatal); the index stays empty
    EXPECT_NE(LastReport(), "");
    EXPECT_EQ(PackIndexTable.entryCount, 0);
    EXPECT_LT(LargestAllocation.load(), size_t{1} << 20);
}

TEST_F(PackRegistrationTest, SortKeepsRowsTogether) {
    std::vector<PackWriterEntry> entries;
    for (int i = 0; i < 500; ++i) entries.push_back(Entry("f" + std::to_string(i) + ".png", std::to_string(i)));
    PutPack("a.kpf", entries);
    ASSERT_EQ(RegisterPackFiles(), 0);
    for (int32_t row = 1; row < PackIndexTable.entryCount; ++row) {
        ASSERT_LE(PackIndexTable.hashes[row - 1], PackIndexTable.hashes[row]);
    }
    for (int i = 0; i < 500; i += 37) EXPECT_EQ(Load(("f" + std::to_string(i) + ".png").c_str()), std::to_string(i));
}

using PackRepairTest = DataFolderTest;

TEST_F(PackRepairTest, DamagedBlocks) {
    struct Row {
        const char* what;
        bool compress;
        size_t size;
        bool parity;
        std::vector<uint32_t> damaged;
        uint32_t offset;
        bool loads;
    } rows[] = {
        {"intact, no repair data", false, 5000, false, {}, 0, true},
        {"block 3 of a stored entry", false, 5000, true, {3}, 100, true},
        {"the short last block", false, 5000, true, {4}, 900, true},
        {"block 0 of a compressed entry", true, 5000, true, {0}, 10, true},
        {"damage without repair data", false, 5000, false, {2}, 10, false},
        {"two blocks at the same position", false, 5000, true, {1, 3}, 7, false},
        {"two blocks at other positions", false, 5000, true, {1, 3}, 0, false},
        {"two blocks of a compressed entry", true, 5000, true, {0, 2}, 7, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        PackWriterEntry e;
        e.name = "bg.png";
        e.data = NoiseBytes(r.size, 7);
        e.compress = r.compress;
        e.parity = r.parity;
        e.damagedBlocks = r.damaged;
        e.damageOffset = r.offset;
        if (r.what == std::string("two blocks at other positions")) {
            // Block 1 at byte 0, block 3 at byte 600.
            e.damagedBlocks = {1};
            e.damageOffset = 0;
            PackLayout l;
            std::vector<uint8_t> pack = BuildPack({e, Entry("other.png", "other")}, 475, &l);
            pack[l.dataOffsets[0] + 3 * 1024 + 600] ^= 0x11;
            Put("a.kpf", pack);
        } else {
            PutPack("a.kpf", {e, Entry("other.png", "other")});
        }
        ASSERT_EQ(RegisterPackFiles(), 0);
        std::string got = Load("bg.png");
        if (r.loads) {
            EXPECT_EQ(got, std::string(e.data.begin(), e.data.end()));
        } else {
            EXPECT_EQ(got, "<-2>");
            EXPECT_EQ(LastReport(), ReportText(104100, ".\\a.kpf", "bg.png"));
        }
        EXPECT_EQ(Load("other.png"), "other");  // the rest of the pack stays usable
    }
}

// VerifyPackEntry over a buffer: a repair block whose block count does not fit the entry is
// refused, never followed.
TEST_F(PackRepairTest, RepairBlockMustFitItsEntry) {
    for (uint32_t lie : {0u, 4u, 6u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(lie);
        TearDown();
        SetUp();
        PackWriterEntry e;
        e.name = "a.png";
        e.data = NoiseBytes(5000, 3);  // 5 blocks
        e.parity = true;
        e.damagedBlocks = {2};
        PackLayout l;
        std::vector<uint8_t> pack = BuildPack({e}, 475, &l);
        uint32_t countAt = l.dataOffsets[0] + l.storedSizes[0] + 4;
        memcpy(&pack[countAt], &lie, 4);
        Put("a.kpf", pack);
        ASSERT_EQ(RegisterPackFiles(), 0);
        EXPECT_EQ(Load("a.png"), "<-2>");
    }
}

// Entries that lie about their data: each is refused with a message and the others load.
TEST_F(PackRepairTest, LyingEntriesAreRefused) {
    struct Row {
        const char* what;
        bool compress;
        uint32_t field;  // offset after the name: 0 flag, 1 size, 5 stored size, 9 position
        uint32_t value;
        int result;
        int32_t message;
    } rows[] = {
        {"data position past the end", false, 9, 0x7FFFFFF0u, -2, 104100},
        {"size past the end", false, 1, 0x00100000u, -2, 104100},
        {"stored size past the end", true, 5, 0x00100000u, -2, 104100},
        {"unknown compression flag", false, 0, 7, -3, 901040},
        {"inflated size beyond any ratio", true, 1, 0xFFFFFFF0u, -2, 104100},
        {"inflated size too small", true, 1, 100, -2, 900040},
        {"inflated size too large", true, 1, 3000, -2, 104100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        PackWriterEntry e;
        e.name = "a.png";
        e.data = std::vector<uint8_t>(2000, 'z');
        e.compress = r.compress;
        PackLayout l;
        std::vector<uint8_t> pack = BuildPack({e, Entry("b.png", "bee")}, 475, &l);
        uint32_t at = l.entryOffsets[0] + 5 + 5 + 1 + r.field;
        if (r.field == 0) pack[at] = static_cast<uint8_t>(r.value);
        else memcpy(&pack[at], &r.value, 4);
        Put("a.kpf", pack);
        ASSERT_EQ(RegisterPackFiles(), 0);
        EXPECT_EQ(Load("a.png"), "<" + std::to_string(r.result) + ">");
        std::string expected = r.message == 104100   ? ReportText(104100, ".\\a.kpf", "a.png")
                               : r.message == 901040 ? ReportText(901040, ".\\a.kpf")
                                                     : ReportText(r.message, "a.png");
        EXPECT_EQ(LastReport(), expected);
        EXPECT_EQ(Load("b.png"), "bee");
    }
}
