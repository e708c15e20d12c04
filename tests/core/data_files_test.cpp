// Data-file look-up and loading: the chain's order, loose files against packs, names without
// regard to case and with two-byte characters, the extension order, the preload cache, pack
// data appended to an executable and the writable-folder probe.
#include <cstdlib>
#include <cstring>

#include "tests/core/data_fixture.h"

using DataFilesTest = DataFolderTest;

namespace {

void SetEnginePath(char* out, const std::string& native) { snprintf(out, ENGINE_PATH_SIZE, "%s", native.c_str()); }

}  // namespace

// The chain: preload cache, hand-over, then loose file before pack (pack before loose file
// when the packs are in the executable).
TEST_F(DataFilesTest, LookUpChainOrder) {
    PutPack("a.kpf", {Entry("x.png", "pack", 2), Entry("only.png", "pack only", 2)});
    Put("x.png", Bytes("loose"));
    ASSERT_EQ(RegisterPackFiles(), 0);
    DataFile f{};
    EXPECT_EQ(Load("x.png", &f), "loose");
    EXPECT_EQ(f.source, DATA_SOURCE_LOOSE);
    EXPECT_EQ(f.kind, 0);  // the chain's own look-up reads no extension
    EXPECT_EQ(Load("only.png", &f), "pack only");
    EXPECT_EQ(f.source, DATA_SOURCE_PACK);
    EXPECT_EQ(f.kind, 2);

    char name[] = "X.PNG";
    uint8_t handed[] = {'h', 'o'};
    HandOverFileRecord record = {name, 2, handed};
    HandOverFileList = {1, &record};
    EXPECT_EQ(Load("x.png", &f), "ho");
    EXPECT_EQ(f.source, DATA_SOURCE_HAND_OVER);

    ASSERT_EQ(PreloadFileIntoCache(1, 0, "x.png", 0, 0), 0);  // takes the hand-over copy
    EXPECT_EQ(Load("x.png", &f), "ho");
    EXPECT_EQ(f.source, DATA_SOURCE_PRELOAD);
    EXPECT_EQ(f.cacheGroup, 1);

    EXPECT_EQ(Load("missing.png"), "<-1>");
    EXPECT_EQ(LastReport(), ReportText(104060, "missing.png"));
    EXPECT_EQ(ProbeFileExists("only.png", 0), 1);
    EXPECT_EQ(ProbeFileExists("missing.png", 0), 0);
    EXPECT_EQ(ProbeFileExists("x.png", 1), 0);  // a plain file is not a folder
    Put("sub/y.txt", Bytes("y"));
    EXPECT_EQ(ProbeFileExists("SUB", 1), 1);
}

// Names resolve without regard to ASCII case, and two-byte characters are never split at
// their second byte: 0x95 0x5C is a kanji whose second byte is "\", 0x83 0x41 one whose second
// byte is "A".
TEST_F(DataFilesTest, NamesWithoutCaseAndWithTwoByteCharacters) {
    Put("\xE8\xA1\xA8/Face.PNG", Bytes("kanji folder"));          // 表/Face.PNG
    Put("Data/\xE8\xA1\xA8" "Ab.txt", Bytes("kanji name"));        // Data/表Ab.txt
    struct Row {
        const char* name;
        const char* expected;
    } rows[] = {
        {"\x95\x5C\\face.png", "kanji folder"},
        {"\x95\x5C/FACE.png", "kanji folder"},
        {"data\\\x95\x5C" "ab.TXT", "kanji name"},
        {"DATA/\x95\x5C" "AB.txt", "kanji name"},
        {"\x95\x5C", "<-1>"},  // a folder is not a data file
    };
    for (const Row& r : rows) EXPECT_EQ(Load(r.name), r.expected) << r.name;

    // In a pack: the resource look-up lower-cases without touching second bytes.
    ImageExtensionOrder[0] = 1;
    PutPack("a.kpf", {Entry("\x83\x41\\bg.png", "katakana", 2)});
    ASSERT_EQ(RegisterPackFiles(), 0);
    DataFile f{};
    char out[DATA_NAME_SIZE];
    ASSERT_EQ(LocateResourceFile(&f, out, "\x83\x41/BG", 0), 0);
    EXPECT_STREQ(out, "\x83\x41\\bg.png");
    EXPECT_EQ(f.source, DATA_SOURCE_PACK);
    char lowered[] = "\x83\x41\x95\x5C" "ABC\x83Z";
    LowerCaseAscii(lowered);
    EXPECT_STREQ(lowered, "\x83\x41\x95\x5C" "abc\x83Z");
}

TEST_F(DataFilesTest, PackEntryWithTheSameHashButAnotherNameIsSkipped) {
    PackWriterEntry impostor = Entry("b.png", "impostor");
    impostor.hash = ComputeCrc32("a.png", 5);
    PutPack("a.kpf", {impostor, Entry("c.png", "c")});
    ASSERT_EQ(RegisterPackFiles(), 0);
    EXPECT_EQ(Load("a.png"), "<-1>");

    TearDown();
    SetUp();
    PutPack("a.kpf", {impostor, Entry("a.png", "real")});
    ASSERT_EQ(RegisterPackFiles(), 0);
    EXPECT_EQ(Load("a.png"), "real");
}

// More packs than stay open between reads, read in turn, and streams that hold a kept pack
// while every slot is in use or while the kept packs are closed under them.
TEST_F(DataFilesTest, KeptPacks) {
    const int packs = KEPT_PACK_SLOTS + 4;
    for (int i = 0; i < packs; ++i) {
        std::string n = std::to_string(i);
        PutPack("p" + n + ".kpf", {Entry("e" + n + ".png", "entry " + n), Entry("f" + n + ".png", "other " + n)});
    }
    ASSERT_EQ(RegisterPackFiles(), 0);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < packs; ++i) {
            std::string n = std::to_string(i);
            ASSERT_EQ(Load(("e" + n + ".png").c_str()), "entry " + n);
            ASSERT_EQ(Load(("f" + std::to_string(packs - 1 - i) + ".png").c_str()),
                      "other " + std::to_string(packs - 1 - i));
        }
    }

    std::vector<DataStream> held(KEPT_PACK_SLOTS + 1);
    for (int i = 0; i < static_cast<int>(held.size()); ++i) {
        ASSERT_EQ(OpenKeptDataStream(&held[i], ("p" + std::to_string(i) + ".kpf").c_str(), 0), 0);
    }
    EXPECT_EQ(held.back().keptSlot, -1);  // every slot was in use: this one owns its file
    DataStream again;
    ASSERT_EQ(OpenKeptDataStream(&again, "p0.kpf", 0), 0);
    EXPECT_EQ(again.keptSlot, held[0].keptSlot);  // shared, each with its own position
    ASSERT_EQ(SeekDataPosition(&again, 8), 0);
    CloseKeptPacks();  // the held streams keep reading until they close
    for (DataStream& s : held) {
        uint8_t magic[4] = {};
        EXPECT_EQ(ReadDataBytes(&s, magic, 4), 0);
        EXPECT_EQ(memcmp(magic, "KPF", 4), 0);
        CloseDataStream(&s);
    }
    uint32_t count = 0;
    EXPECT_EQ(ReadDataU32(&again, &count), 0);
    EXPECT_EQ(count, 2u);
    CloseDataStream(&again);
    EXPECT_EQ(Load("e3.png"), "entry 3");
}

TEST_F(DataFilesTest, ExtensionOrder) {
    struct Row {
        const char* what;
        uint8_t kind;                    // 0 image, 1 sound
        std::vector<uint8_t> order;
        std::vector<const char*> files;  // loose files present
        const char* name;
        int result;
        const char* found;
        uint8_t foundKind;
    } rows[] = {
        {"bmp before png", 0, {2, 1, 0, 0}, {"bg.png", "bg.bmp"}, "bg", 0, "bg.bmp", 1},
        {"png second", 0, {2, 1, 0, 0}, {"bg.png", "bg.jpg"}, "bg", 0, "bg.png", 2},
        {"nothing past the order", 0, {2, 1, 0, 0}, {"bg.jpg", "bg.gif"}, "bg", 1, "", 0},
        {"unknown codes skip their turn", 0, {9, 0, 4, 3}, {"bg.jpg", "bg.gif"}, "bg", 0, "bg.gif", 4},
        {"an own extension is looked up as it is", 0, {2, 1, 0, 0}, {"bg.png", "bg.png.bmp"}, "BG.PNG", 0, "bg.png", 2},
        // The default lists: every extension in them is looked up as it stands, none added.
        {"bmp as it is", 0, {0, 0, 0, 0}, {"bg.bmp"}, "bg.bmp", 0, "bg.bmp", 1},
        {"jpg as it is", 0, {0, 0, 0, 0}, {"bg.jpg"}, "bg.jpg", 0, "bg.jpg", 3},
        {"gif as it is", 0, {0, 0, 0, 0}, {"bg.gif"}, "bg.gif", 0, "bg.gif", 4},
        {"wav as it is", 1, {0, 0}, {"se.wav"}, "se.wav", 0, "se.wav", 5},
        {"psd is not an image extension here", 0, {2, 1, 0, 0}, {"bg.psd"}, "bg.psd", 1, "", 0},
        {"sound order", 1, {2, 1}, {"se.ogg", "se.wav"}, "se", 0, "se.wav", 5},
        {"sound with its extension", 1, {0, 0}, {"se.ogg"}, "Se.Ogg", 0, "se.ogg", 6},
        {"image extensions are not sound ones", 1, {1, 2}, {"se.png"}, "se.png", 1, "", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        memset(ImageExtensionOrder, 0, sizeof ImageExtensionOrder);
        memset(SoundExtensionOrder, 0, sizeof SoundExtensionOrder);
        memcpy(r.kind == 0 ? ImageExtensionOrder : SoundExtensionOrder, r.order.data(), r.order.size());
        for (const char* file : r.files) Put(file, Bytes(file));
        DataFile f{};
        char out[DATA_NAME_SIZE];
        EXPECT_EQ(LocateResourceFile(&f, out, r.name, r.kind), r.result);
        if (r.result == 0) {
            EXPECT_STREQ(out, r.found);
            EXPECT_EQ(f.kind, r.foundKind);
            EXPECT_EQ(OpenDataFile(&f, out, 1, 0), 0);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(f.data), f.size), r.found);
            free(f.data);
        }
    }
}

TEST_F(DataFilesTest, LongNamesAreNotFound) {
    std::string name(300, 'a');
    EXPECT_EQ(Load(name.c_str()), "<-1>");
    DataFile f{};
    char out[DATA_NAME_SIZE];
    EXPECT_EQ(LocateResourceFile(&f, out, std::string(258, 'b').c_str(), 0), 1);
}

TEST_F(DataFilesTest, PreloadServesTheCachedCopy) {
    Put("a.png", Bytes("old"));
    ASSERT_EQ(PreloadFileIntoCache(2, 0, "a.png", 0, 0), 0);
    Put("a.png", Bytes("new"));
    DataFile f{};
    EXPECT_EQ(Load("A.PNG", &f), "old");
    EXPECT_EQ(f.source, DATA_SOURCE_PRELOAD);
    EXPECT_EQ(f.cacheGroup, 2);
    // Not found changes nothing; a slot that is not the group's count is refused.
    EXPECT_EQ(PreloadFileIntoCache(2, 1, "none.png", 0, 0), 0);
    EXPECT_EQ(PreloadCacheTable.groups[2].count, 1);
    EXPECT_EQ(PreloadFileIntoCache(2, 5, "a.png", 0, 0), -1);
    EXPECT_EQ(PreloadFileIntoCache(2, 1, "a.png", 0, 1), -1);
    EXPECT_EQ(PreloadFileIntoCache(4, 0, "a.png", 0, 0), -1);
}

TEST_F(DataFilesTest, PreloadGroupLimitAndMoveToNewest) {
    for (int i = 0; i <= PRELOAD_GROUP_CAPACITY; ++i) Put("f" + std::to_string(i) + ".png", Bytes("v" + std::to_string(i)));
    PreloadGroup& g = PreloadCacheTable.groups[0];
    for (int i = 0; i < PRELOAD_GROUP_CAPACITY; ++i) {
        ASSERT_EQ(PreloadFileIntoCache(0, g.count, ("f" + std::to_string(i) + ".png").c_str(), 0, 0), 0);
    }
    ASSERT_EQ(g.count, PRELOAD_GROUP_CAPACITY);

    // Preloading a file already there moves it to the end without reading it again.
    Put("f1.png", Bytes("changed"));
    ASSERT_EQ(PreloadFileIntoCache(0, g.count, "f1.png", 0, 1), 0);
    EXPECT_EQ(g.count, PRELOAD_GROUP_CAPACITY);
    EXPECT_STREQ(g.records[0].name, "f0.png");
    EXPECT_STREQ(g.records[1].name, "f2.png");
    EXPECT_STREQ(g.records[PRELOAD_GROUP_CAPACITY - 1].name, "f1.png");
    EXPECT_EQ(Load("f1.png"), "v1");

    // The 513th file drops the oldest.
    ASSERT_EQ(PreloadFileIntoCache(0, g.count, "f512.png", 0, 1), 0);
    EXPECT_EQ(g.count, PRELOAD_GROUP_CAPACITY);
    EXPECT_STREQ(g.records[0].name, "f2.png");
    EXPECT_STREQ(g.records[PRELOAD_GROUP_CAPACITY - 1].name, "f512.png");
    DataFile f{};
    EXPECT_EQ(Load("f0.png", &f), "v0");
    EXPECT_EQ(f.source, DATA_SOURCE_LOOSE);
    EXPECT_EQ(Load("f512.png", &f), "v512");
    EXPECT_EQ(f.source, DATA_SOURCE_PRELOAD);
}

// The executable's appended pack, read in this process from an executable the writer built.
TEST_F(DataFilesTest, AppendedPackIsReadFromTheExecutable) {
    std::vector<uint8_t> exe = FakeExecutable();
    std::vector<uint8_t> pack = BuildPack({Entry("x.png", "appended"), Entry("krbin\\krcfg.kbn", "cfg")});
    std::vector<uint8_t> built = AppendPackToExecutable(exe, pack, Bytes("preview"));
    ASSERT_FALSE(built.empty());
    uint32_t patched;
    memcpy(&patched, &built[108], 4);
    EXPECT_EQ(patched, exe.size());
    Put("game.bin", built);
    Put("x.png", Bytes("loose"));
    PutPack("a.kpf", {Entry("a.png", "folder pack")});
    PutPack("update1.kpf", {Entry("x.png", "update")});
    SetEnginePath(ExecutablePath, folder + "/game.bin");

    BareExecutableSize = patched;
    EXPECT_EQ(ReadAppendedTrailer(), built.size());
    EXPECT_EQ(HasAppendedTrailer(), 1);
    EXPECT_EQ(PackBaseOffset, 16u + 7u);
    EXPECT_EQ(ScreenSaverWord, 7u);
    ScreenSaverFlag = 0;
    ScreenSaverWord = 0;

    PacksInExecutable = 1;
    ASSERT_EQ(RegisterPackFiles(), 0);
    EXPECT_EQ(PackIndexTable.packCount, 1);  // no folder scan, no update pack
    EXPECT_EQ(ReleaseMode, 1);               // the pack holds the compiled configuration
    DataFile f{};
    EXPECT_EQ(Load("x.png", &f), "appended");  // the pack before the loose file
    EXPECT_EQ(f.source, DATA_SOURCE_PACK);
    EXPECT_EQ(Load("a.png"), "<-1>");

    // A trailer offset past the end of the file is refused without reading past it.
    PackBaseOffset = 0x7FFFFFFF;
    EXPECT_EQ(RegisterPackFiles(), 0);
    EXPECT_EQ(Load("x.png"), "loose");
}

TEST_F(DataFilesTest, WritableProbeKeepsAnExistingFile) {
    ProbeFolderWritable();
    EXPECT_EQ(FolderReadOnly, 0);
    EXPECT_FALSE(std::filesystem::exists(folder + "/krcfg.ini"));

    Put("krcfg.ini", Bytes("user settings"));
    ProbeFolderWritable();
    EXPECT_EQ(FolderReadOnly, 0);
    EXPECT_EQ(ReadFileBytesNative(folder + "/krcfg.ini"), Bytes("user settings"));
}
