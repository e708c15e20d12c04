// Save data through compiled scripts and real files: every item type saved and loaded back, the
// byte layout of a small file, the append and in-place rewrite with the entries they keep, the
// slot commands, save names, and every message id and box of the save and load commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "tests/save/save_fixture.h"

namespace {

std::vector<uint8_t> Compress1(const std::vector<uint8_t>& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 1);
    out.resize(size);
    return out;
}

std::string Text(int32_t var, int32_t element) {
    const char* t = GetStringElement(var, element);
    return t != nullptr ? t : "(null)";
}

// Integer, real and string arrays of several dimensions, single elements of each type and a
// plain (unreferenced) variable go into seven slots and one file, are wiped, and come back.
TEST_F(SaveTest, EveryVariableItemRoundTripsThroughAFile) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Save(s, "", 1, WholeRef(V_CUBE));
    Save(s, "", 2, WholeRef(V_GRID));
    Save(s, "", 3, WholeRef(V_TEXTS));
    Save(s, "", 4, ElementRef(V_INT, 5));
    Save(s, "", 5, ElementRef(V_REAL, 7));
    Save(s, "", 6, ElementRef(V_STR, 1));
    Save(s, "RoundTrip", 7, ExprAsm().Var(V_ONE).bytes);
    Wait(s, 1);
    Load(s, "roundtrip", 1, WholeRef(V_CUBE));
    Load(s, "roundtrip", 2, WholeRef(V_GRID));
    Load(s, "roundtrip", 3, WholeRef(V_TEXTS));
    Load(s, "roundtrip", 4, ElementRef(V_INT, 9));   // into another element
    Load(s, "roundtrip", 5, ElementRef(V_REAL, 8));
    Load(s, "roundtrip", 6, ElementRef(V_STR, 3));   // a string element lands where argument 3 says
    Load(s, "roundtrip.SD", 7, ExprAsm().Var(V_ONE).bytes);
    Quit(s);
    Start();
    const std::string sjis = "\x95\x5C\x8E\xA6";  // two characters, the first with a 0x5C byte
    const std::vector<std::string> texts = {"", "abc", sjis, std::string(300, 'x')};
    for (int32_t i = 0; i < 60; i++) SetIntegerElement(V_CUBE, i, int64_t{i} * 0x0123456789ALL - 7);
    for (int32_t i = 0; i < 6; i++) SetRealElement(V_GRID, i, i * 1.5 - 2.25);
    for (int32_t i = 0; i < 4; i++) SetStringElement(V_TEXTS, i, texts[i].c_str());
    SetIntegerElement(V_INT, 5, INT64_MIN);
    SetRealElement(V_REAL, 7, -0.1);
    SetStringElement(V_STR, 1, sjis.c_str());
    SetIntegerElement(V_ONE, 0, 4242);
    Pass();
    ASSERT_EQ(Report(), "");
    ASSERT_EQ(SaveFolderNames(), std::vector<std::string>{"roundtrip.sd"});
    for (int32_t i = 0; i < 60; i++) SetIntegerElement(V_CUBE, i, 0);
    for (int32_t i = 0; i < 6; i++) SetRealElement(V_GRID, i, 0);
    for (int32_t i = 0; i < 4; i++) SetStringElement(V_TEXTS, i, "-");
    SetIntegerElement(V_ONE, 0, 0);
    RunUntilQuit();
    ASSERT_EQ(Report(), "");
    for (int32_t i = 0; i < 60; i++) EXPECT_EQ(GetIntegerElement(V_CUBE, i), int64_t{i} * 0x0123456789ALL - 7) << i;
    for (int32_t i = 0; i < 6; i++) EXPECT_EQ(GetRealElement(V_GRID, i), i * 1.5 - 2.25) << i;
    for (int32_t i = 0; i < 4; i++) EXPECT_EQ(Text(V_TEXTS, i), texts[i]) << i;
    EXPECT_EQ(GetIntegerElement(V_INT, 9), INT64_MIN);
    EXPECT_EQ(GetRealElement(V_REAL, 8), -0.1);
    EXPECT_EQ(Text(V_STR, 3), sjis);
    EXPECT_EQ(Text(V_STR, 0), "");  // the neighbours are untouched
    EXPECT_EQ(GetIntegerElement(V_ONE, 0), 4242);
}

// A CG with alpha keeps its size and every pixel byte; its position, opacity, blend mode and
// alpha flag take the defaults, it moves to sort key 1 among its siblings, and the file holds no
// pointer value.
TEST_F(SaveTest, CgRoundTripKeepsSizeAndPixelsOnly) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Save(s, "pictures", 9, {}, "star");
    Wait(s, 1);
    Load(s, "pictures", 9, {}, "star");
    Quit(s);
    Start();
    MakeCg("first", 2, 2, 1, 0);
    CgImage* star = MakeCg("star", 13, 7, 99, 5);
    MakeCg("last", 2, 2, 2, 3);
    const std::vector<uint8_t> pixels(star->pixels, star->pixels + 13 * 7 * 4);
    Pass();
    ASSERT_EQ(Report(), "");
    std::vector<uint8_t> file = FileBytes("pictures.sd");
    std::vector<uint8_t> raw = InflateSaveEntry(file, SaveIndexEntry(file, 9));
    ASSERT_EQ(raw.size(), 8u + 1536u + pixels.size());
    EXPECT_EQ(SaveWord(raw, 0), 1536u);
    EXPECT_EQ(SaveWord(raw, 4), pixels.size());
    EXPECT_EQ(file[SaveIndexEntry(file, 9) + 4], 1);  // kind: CG
    for (size_t slot : {76u, 144u, 156u, 504u}) EXPECT_EQ(SaveWord(raw, 8 + slot), 0u) << slot;
    for (size_t slot = 512; slot < 1536; slot += 4) ASSERT_EQ(SaveWord(raw, 8 + slot), 0u) << slot;
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), raw.begin() + 8 + 1536));

    std::memset(star->pixels, 0, pixels.size());
    RunUntilQuit();
    ASSERT_EQ(Report(), "");
    CgImage* back = CgOf("star");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 13);
    EXPECT_EQ(back->height, 7);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), back->pixels));
    EXPECT_EQ(back->x, 0);
    EXPECT_EQ(back->y, 0);
    EXPECT_EQ(back->opacity, 256);
    EXPECT_EQ(back->blendMode, 0);
    EXPECT_EQ(back->hasAlpha, 0);
    EXPECT_EQ(back->refCount, 1);
    EXPECT_EQ(back->isWindowRoot, 0);
    TreeNode* node = CgNode("star");
    EXPECT_EQ(node->sortKey, 1);
    EXPECT_STREQ(node->prevSibling->name, "first");
    EXPECT_STREQ(node->nextSibling->name, "last");
}

// One integer element into slot 3 and the file "a": the header, the index with one entry at
// 4112, the entry's slot number and head, and the level-1 zlib stream of the 20-byte raw item.
TEST_F(SaveTest, SmallFileHasTheGoldenLayout) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Save(s, "A", 3, ElementRef(V_INT, 5));
    Quit(s);
    Start();
    SetIntegerElement(V_INT, 5, 0x1122334455667788);
    RunUntilQuit();
    ASSERT_EQ(Report(), "");
    const std::vector<uint8_t> raw = {1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    const std::vector<uint8_t> stream = Compress1(raw);
    std::vector<uint8_t> expected = {'K', 'R', 'S', 'D', 0x38, 1, 0, 0, 1, 0, 0, 0, 0, 4, 0, 0};
    expected.resize(4112, 0);
    expected[16 + 4 * 2] = 0x10;  // slot 3 at 4112 = 0x1010
    expected[16 + 4 * 2 + 1] = 0x10;
    expected.insert(expected.end(), {3, 0, 0, 0, 0, 1, 0, 0});
    for (uint32_t v : {uint32_t(stream.size()), uint32_t(raw.size())}) {
        for (int i = 0; i < 4; i++) expected.push_back(uint8_t(v >> (8 * i)));
    }
    expected.insert(expected.end(), stream.begin(), stream.end());
    std::vector<uint8_t> file = FileBytes("a.sd");
    EXPECT_EQ(file.size(), 4112u + 4 + 12 + stream.size());
    EXPECT_EQ(file, expected);
}

// Slots 1 and 2 go after the entry of slot 5 in an existing file; then slot 5 is replaced where
// it stands, slot 9 is appended, and the entries of 1 and 2 are kept byte for byte.
TEST_F(SaveTest, AppendAndInPlaceRewriteKeepTheOtherEntries) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Save(s, "f", 5, ElementRef(V_INT, 0));
    Save(s, "", 1, ElementRef(V_INT, 1));
    Save(s, "f", 2, ElementRef(V_STR, 0));
    Wait(s, 1);
    Save(s, "", 9, ElementRef(V_INT, 4));
    Save(s, "f", 5, ElementRef(V_INT, 3));  // slot 5 was released by the first write
    Wait(s, 1);
    Load(s, "f", 5, ElementRef(V_INT, 10));
    Load(s, "f", 1, ElementRef(V_INT, 11));
    Load(s, "f", 2, ElementRef(V_STR, 2));
    Load(s, "f", 9, ElementRef(V_INT, 12));
    Quit(s);
    Start();
    SetIntegerElement(V_INT, 0, 50);
    SetIntegerElement(V_INT, 1, 11);
    SetStringElement(V_STR, 0, "twenty-two");
    SetIntegerElement(V_INT, 3, 0x5555555555555);
    SetIntegerElement(V_INT, 4, 99);
    Pass();
    ASSERT_EQ(Report(), "");
    std::vector<uint8_t> first = FileBytes("f.sd");
    uint32_t at5 = SaveIndexEntry(first, 5), at1 = SaveIndexEntry(first, 1), at2 = SaveIndexEntry(first, 2);
    EXPECT_EQ(SaveWord(first, 8), 2u + 1);
    EXPECT_EQ(at5, 4112u);
    EXPECT_EQ(at1, at5 + 16 + SaveWord(first, at5 + 8));
    EXPECT_EQ(at2 - at1, 4 + 12 + SaveWord(first, at1 + 8));  // 4 + the first slot's byte count
    const std::vector<uint8_t> entry1(first.begin() + at1, first.begin() + at2);
    const std::vector<uint8_t> entry2(first.begin() + at2, first.end());

    Pass();
    ASSERT_EQ(Report(), "");
    std::vector<uint8_t> second = FileBytes("f.sd");
    EXPECT_EQ(SaveWord(second, 8), 4u);
    uint32_t new5 = SaveIndexEntry(second, 5), new1 = SaveIndexEntry(second, 1), new2 = SaveIndexEntry(second, 2);
    uint32_t new9 = SaveIndexEntry(second, 9);
    EXPECT_EQ(new5, 4112u);
    EXPECT_TRUE(new5 < new1 && new1 < new2 && new2 < new9);
    EXPECT_TRUE(std::equal(entry1.begin(), entry1.end(), second.begin() + new1));
    EXPECT_TRUE(std::equal(entry2.begin(), entry2.end(), second.begin() + new2));
    EXPECT_EQ(new9 + 16 + SaveWord(second, new9 + 8), second.size());
    RunUntilQuit();
    ASSERT_EQ(Report(), "");
    EXPECT_EQ(GetIntegerElement(V_INT, 10), 0x5555555555555);
    EXPECT_EQ(GetIntegerElement(V_INT, 11), 11);
    EXPECT_EQ(Text(V_STR, 2), "twenty-two");
    EXPECT_EQ(GetIntegerElement(V_INT, 12), 99);
}

// The release command empties every slot, so a slot can be filled again; slot 71 only decodes
// its arguments; a save without a file name writes nothing.
TEST_F(SaveTest, ReleaseCommandEmptiesTheSlots) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Save(s, "", 1, ElementRef(V_INT, 0));
    Save(s, "", 1024, ElementRef(V_INT, 0));
    s.Add(C_SAVE_RELEASE);
    s.Add(C_SAVE_ARGS, {IntArg(0, 1), IntArg(1, 2)});
    Save(s, "", 1, ElementRef(V_INT, 0));
    EXPECT_EQ(Run(), "");
    EXPECT_GT(SaveSlotTable[1].size, 0u);
    EXPECT_EQ(SaveSlotTable[1024].size, 0u);
    EXPECT_TRUE(SaveFolderNames().empty());
}

// With the settings' per-user save folder, files go under $XDG_DATA_HOME, every missing level of
// the folder is made, and the file loads back from there.
TEST_F(SaveTest, SavesGoToTheUserSaveFolderOfTheSettings) {
    const std::string data = folder + "/xdg data";
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string kept = old != nullptr ? old : "";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    BuildSaveFolderPath(1);
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Save(s, "user", 2, ElementRef(V_INT, 0));
    Load(s, "user", 2, ElementRef(V_INT, 1));
    Quit(s);
    Start();
    SetIntegerElement(V_INT, 0, 31337);
    RunUntilQuit();
    std::string report = Report();
    if (old != nullptr) setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(report, "");
    EXPECT_TRUE(std::filesystem::is_regular_file(data + "/KESSLOW_SaveData/tavolire_trial/save/user.sd"));
    EXPECT_EQ(Int(1), 31337);
}

// Save names: lower-cased outside two-byte characters, "/" turned into "\" (and so refused),
// ".sd" added once, a trail byte 0x5C kept as part of its character, 33 bytes refused.
TEST_F(SaveTest, SaveNamesStayInsideTheSaveFolder) {
    struct Row {
        std::string given;
        int32_t id;
        std::string name;
    };
    const Row rows[] = {
        {"Slot01", 0, "slot01.sd"},
        {"GAME.SD", 0, "game.sd"},
        {"\x95\x5CX", 0, "\x95\x5Cx.sd"},   // the 0x5C is the second byte of a character
        {"\x82\x60", 0, "\x82\x60.sd"},     // a two-byte letter is not lower-cased
        {"a/b", MSG_SAVE_NAME_SEPARATOR, "a\\b"},
        {"..\\up", MSG_SAVE_NAME_SEPARATOR, "..\\up"},
        {std::string(32, 'n'), 0, std::string(32, 'n') + ".sd"},
        {std::string(33, 'n'), MSG_SAVE_NAME_TOO_LONG, ""},
    };
    for (const Row& row : rows) {
        char name[64] = {}, path[1200] = {};
        EXPECT_EQ(MakeSaveFilePath(row.given.c_str(), name, path, sizeof path), row.id) << row.given;
        if (row.id != MSG_SAVE_NAME_TOO_LONG) {
            EXPECT_EQ(std::string(name), row.name) << row.given;
        }
        if (row.id == 0) {
            EXPECT_EQ(std::string(path), "save\\" + row.name) << row.given;
        }
    }
}

// Every message of the save and load commands, one game per row: the file a row crafts (if any),
// the script, and the id reported. Each refused load leaves the target as it was.
TEST_F(SaveTest, EveryErrorIsReported) {
    const std::vector<int64_t> cube(60, 3);
    struct Row {
        const char* what;
        std::vector<uint8_t> file;  // written as "bad.sd" when not empty
        std::function<void(KbnScript&)> script;
        int32_t id;
        std::string mentions;  // a value the report must show
    };
    auto entry = [](uint8_t kind, std::vector<uint8_t> raw) {
        return BuildSaveFileImage({SaveEntrySpec{1, kind, std::move(raw)}});
    };
    auto patched = [](std::vector<uint8_t> raw, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) raw[at + i] = uint8_t(v >> (8 * i));
        return raw;
    };
    const std::vector<uint8_t> cg = RawCgItem(2, 2, std::vector<uint8_t>(16, 1));
    const std::vector<Row> rows = {
        {"slash", {}, [](KbnScript& s) { Save(s, "a/b", 1, ElementRef(V_INT, 0)); }, 102150, "a\\b"},
        {"33 bytes", {}, [](KbnScript& s) { Save(s, std::string(33, 'x'), 1, ElementRef(V_INT, 0)); }, 102160, "SAVE"},
        {"slot filled", {}, [](KbnScript& s) {
             Save(s, "", 4, ElementRef(V_INT, 0));
             Save(s, "", 4, ElementRef(V_INT, 0));
         }, 102170, "slot"},
        {"save slot -1", {}, [](KbnScript& s) { Save(s, "", -1, ElementRef(V_INT, 0)); }, 102110, "SAVE"},
        {"save slot 1025", {}, [](KbnScript& s) { Save(s, "", 1025, ElementRef(V_INT, 0)); }, 102110, "slot"},
        {"load slot 2000", entry(0, RawIntegerItem({}, {1})),
         [](KbnScript& s) { Load(s, "bad", 2000, ElementRef(V_INT, 0)); }, 102110, "LOAD"},
        {"no file", {}, [](KbnScript& s) { Load(s, "none", 1, ElementRef(V_INT, 0)); }, 102100, "none.sd"},
        {"no entry", entry(0, RawIntegerItem({}, {1})),
         [](KbnScript& s) { Load(s, "bad", 2, ElementRef(V_INT, 0)); }, 102110, "slot"},
        {"magic", {'K', 'R', 'S', 'X', 0x38, 1, 0, 0}, [](KbnScript& s) { Load(s, "bad", 1, ElementRef(V_INT, 0)); }, 108030, ""},
        {"version", BuildSaveFileImage({}, 311), [](KbnScript& s) { Load(s, "bad", 1, ElementRef(V_INT, 0)); }, 108040, ""},
        {"save into bad file", {'K', 'R', 'S', 'X'}, [](KbnScript& s) { Save(s, "bad", 1, ElementRef(V_INT, 0)); }, 108030, ""},
        {"CG into variable", entry(1, cg), [](KbnScript& s) { Load(s, "bad", 1, ElementRef(V_INT, 0)); }, 108050, ""},
        {"variable into CG", entry(0, RawIntegerItem({}, {1})),
         [](KbnScript& s) { Load(s, "bad", 1, {}, "target"); }, 108100, ""},
        {"record word", entry(1, RawCgItem(2, 2, std::vector<uint8_t>(16, 1), 1500)),
         [](KbnScript& s) { Load(s, "bad", 1, {}, "target"); }, 108110, ""},
        {"pixels short", entry(1, RawCgItem(3, 2, std::vector<uint8_t>(16, 1))),
         [](KbnScript& s) { Load(s, "bad", 1, {}, "target"); }, 108110, ""},
        {"stored type", entry(0, patched(RawIntegerItem({}, {1}), 0, 7)),
         [](KbnScript& s) { Load(s, "bad", 1, ElementRef(V_INT, 0)); }, 900000, ""},
        {"dimension count", entry(0, patched(RawIntegerItem({}, {1}), 4, 9)),
         [](KbnScript& s) { Load(s, "bad", 1, ElementRef(V_INT, 0)); }, 900000, ""},
        {"into a string variable", entry(0, RawIntegerItem({3, 4, 5}, cube)),
         [](KbnScript& s) { Load(s, "bad", 1, WholeRef(V_TEXTS)); }, 102120, "STR"},
        {"into a real variable", entry(0, RawIntegerItem({}, {1})),
         [](KbnScript& s) { Load(s, "bad", 1, ElementRef(V_REAL, 0)); }, 102120, "REAL"},
        {"data too large", entry(0, patched(RawIntegerItem({60}, std::vector<int64_t>(60, 1)), 12, 40000008)),
         [](KbnScript& s) { Load(s, "bad", 1, WholeRef(V_FLAT)); }, 108070, ""},
        {"two dimensions into three", entry(0, RawIntegerItem({3, 20}, cube)),
         [](KbnScript& s) { Load(s, "bad", 1, WholeRef(V_CUBE)); }, 108080, ""},
        {"element into whole", entry(0, RawIntegerItem({}, {1})),
         [](KbnScript& s) { Load(s, "bad", 1, WholeRef(V_CUBE)); }, 108080, ""},
        {"whole into element", entry(0, RawIntegerItem({3, 4, 5}, cube)),
         [](KbnScript& s) { Load(s, "bad", 1, ElementRef(V_CUBE, 0)); }, 108080, ""},
        {"other sizes", entry(0, RawIntegerItem({3, 4, 5}, cube)),
         [](KbnScript& s) { Load(s, "bad", 1, WholeRef(V_OTHER)); }, 108090, ""},
        {"missing CG", {}, [](KbnScript& s) { Save(s, "x", 1, {}, "nothing"); }, 101250, "W0/nothing"},
        {"missing folder", {}, [](KbnScript& s) { Load(s, "x", 1, {}, "nofolder/x"); }, 100230, "nofolder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Restart();
        if (!row.file.empty()) WriteFileBytes("bad.sd", row.file);
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        row.script(s);
        Set(s, 31, 1);  // not reached after a fatal report
        Quit(s);
        Start();
        MakeCg("target", 2, 2, 5);
        SetIntegerElement(V_CUBE, 0, -5);
        RunUntilQuit();
        EXPECT_EQ(ReportedId(), row.id) << Report();
        EXPECT_NE(Report().find(row.mentions), std::string::npos) << Report();
        EXPECT_EQ(Int(31), 0);
        EXPECT_EQ(GetIntegerElement(V_CUBE, 0), -5);
        EXPECT_EQ(CgOf("target")->x, 17);  // the CG was not replaced
    }
}

// The boxes of the loader: a stream that does not inflate or runs past the file, a raw size that
// its stream cannot give, and a CG too wide for the allocation rule, whose box is followed by
// engine error 100010. The target is never written.
TEST_F(SaveTest, LoaderBoxesShowAndNothingIsWritten) {
    struct Row {
        const char* what;
        SaveEntrySpec entry;
        std::string text;
    };
    const std::vector<int64_t> values(60, 8);
    const Row rows[] = {
        {"damaged stream", {1, 0, RawIntegerItem({60}, values), -1, -1, true}, "Load Error."},
        {"stream past the end", {1, 0, RawIntegerItem({60}, values), 100000, -1, false}, "Load Error."},
        {"raw size lies", {1, 0, RawIntegerItem({60}, values), -1, 0x7FFFFFFF, false}, "Load Error."},
        {"raw size short", {1, 0, RawIntegerItem({60}, values), -1, 10, false}, "Load Error."},
        {"too wide", {1, 1, RawCgItem(8193, 1, std::vector<uint8_t>(8193 * 4, 1)), -1, -1, false},
         "\x82\x62\x82\x66\x83\x54\x83\x43\x83\x59"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Restart();
        WriteFileBytes("bad.sd", BuildSaveFileImage({row.entry}));
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        if (row.entry.kind == 1) Load(s, "bad", 1, {}, "target");
        else Load(s, "bad", 1, WholeRef(V_FLAT));
        Quit(s);
        Start();
        MakeCg("target", 2, 2, 5);
        SetIntegerElement(V_FLAT, 0, -5);
        RunUntilQuit(3);
        const std::vector<HeadlessBoxCall>& calls = HeadlessBoxCalls();
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const HeadlessBoxCall& c) {
            return !c.error_dialog && c.text.rfind(row.text, 0) == 0;
        }));
        // Only the size box is followed by an engine error (its built-in text in the dialog).
        bool dialog = std::any_of(calls.begin(), calls.end(), [](const HeadlessBoxCall& c) { return c.error_dialog; });
        EXPECT_EQ(dialog, row.entry.kind == 1);
        EXPECT_EQ(GetIntegerElement(V_FLAT, 0), -5);
        EXPECT_EQ(CgOf("target")->x, 17);
    }
}

}  // namespace
