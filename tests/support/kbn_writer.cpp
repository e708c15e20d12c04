// Compiled-file writer: file images of krbin built from C++ records.
#include "tests/support/kbn_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/data_keys.h"
#include "core/pack_files.h"
#include "script/compiled_files.h"
#include "tests/support/expr_asm.h"
#include "tests/support/pack_writer.h"

namespace {

void PutU8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& out, uint64_t v) {
    PutU32(out, static_cast<uint32_t>(v));
    PutU32(out, static_cast<uint32_t>(v >> 32));
}
void PutText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}
void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Crc32(const std::string& text) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

std::vector<KbnParam> Params(std::initializer_list<KbnParam> list) { return list; }

// The OS commands: clipboard, CSV, input dialog, file operation and query, registry. Texts are
// string parameters; outputs are references (integer kind, or string kind for text outputs).
void AddOsCommandParams(std::vector<KbnCommand>& list) {
    // Slots 5..8, 10, 15, 16 and 61 are filled here. ReferenceCommandList calls this after its own
    // assignments, and none of those touch these slots.
    list[5].params = Params({{"flag", KBN_INT, 0}, {"text", KBN_STR, 0}});
    list[6].params = Params({{"flag", KBN_INT, 0}, {"out", KBN_STR, 0}});
    list[7].params = Params({{"file", KBN_STR, 0}, {"out", KBN_STR, 0}});
    list[8].params = Params({{"file", KBN_STR, 0}, {"flag", KBN_INT, 0}, {"out", KBN_INT, 0}});
    {
        std::vector<KbnParam>& p = list[10].params;
        p = Params({{"caption", KBN_STR, 0}, {"text", KBN_STR, 0}});
        // Caption and text are arguments 1 and 2, then a3..a20 fill arguments 3..20. So p[i] is
        // argument i + 1, and the list holds 20 parameters.
        for (int i = 3; i <= 20; i++) p.push_back({"a" + std::to_string(i), KBN_INT, 0});
        p[9].kind = KBN_STR;   // 10 initial text
        p[10].kind = KBN_STR;  // 11 the typed text
    }
    {
        // Appends rather than assigns, so slot 15's list must still be empty here; a1..a16 start
        // as integers.
        std::vector<KbnParam>& p = list[15].params;
        for (int i = 1; i <= 16; i++) p.push_back({"a" + std::to_string(i), KBN_INT, 0});
        // Converts 1-based argument numbers to indexes: arguments 1, 2, 3, 9 and 11 become
        // strings, and the other eleven stay integers.
        for (int i : {1, 2, 3, 9, 11}) p[i - 1].kind = KBN_STR;
    }
    {
        std::vector<KbnParam>& p = list[16].params;
        // Arguments 1..4 are strings and 5..8 integers, chosen by the loop counter alone.
        for (int i = 1; i <= 8; i++) p.push_back({"a" + std::to_string(i), i <= 4 ? KBN_STR : KBN_INT, 0});
    }
    // Registry read: key and value texts, then an integer output.
    list[61].params = Params({{"key", KBN_STR, 0}, {"value", KBN_STR, 0}, {"out", KBN_INT, 0}});
}

// n parameters of one kind, named prefix + number.
void AddParams(std::vector<KbnParam>& params, int n, uint8_t kind, const std::string& prefix,
               uint8_t check = 0) {
    // Numbering restarts at 1 on each call, so a name's number is its place within this run, not
    // its argument number: in GOSUB the parameter "i1" is argument 2.
    for (int i = 1; i <= n; i++) params.push_back({prefix + std::to_string(i), kind, check});
}

}  // namespace

std::vector<KbnCommand> ReferenceCommandList() {
    // Indexed by slot: NAMES[slot] names command slot, and the vector below has one entry per
    // name.
    static const char* const NAMES[103] = {
        "ARGS0",       "CG",          "CGEDIT",      "CGDEL",       "CGGET",
        "CLIPSET",     "CLIPGET",     "CSVREAD",     "CSVCOUNT",    "NOP9",
        "INPUT",       "ELSEIF",      "QUIT",        "ENGINEFLAGS", "ARGS14",
        "FILE",        "FILEGET",     "FLASH",       "FLASHSTOP",   "FLASHGET",
        "REAL",        "FONT",        "FONTGET",     "FPS",         "UNUSED24",
        "UNUSED25",    "UNUSED26",    "UNUSED27",    "GOTO",        "GOSUB",
        "IF",          "ELSE",        "BREAKIF",     "REDOIF",      "ENDIF",
        "INPUTSET",    "INT",         "NOP37",       "LABELEXISTS", "LET",
        "LOAD",        "LOOP",        "BREAK",       "CONTINUE",    "LOOPEND",
        "UNUSED45",    "MATH",        "PROJECT",     "MENU",        "POPUP",
        "MENUDEL",     "MENUGET",     "ARGS52",      "ARGS53",      "ARGS54",
        "CURSOR",      "MOVIE",       "MOVIESTOP",   "MOVIEGET",    "ARGS59",
        "NOP60",       "REGREAD",     "RETURN",      "NOP63",       "MSGEND",
        "NOP65",       "NOP66",       "NOP67",       "UNUSED68",    "SAVE",
        "SAVERELEASE", "ARGS71",      "SOUND",       "SOUNDDEL",    "SOUNDGET",
        "STR",         "WINDOWSET",   "THREAD",      "THREADEND",   "THREADGET",
        "MSGSET",      "MSGGET",      "TRAY",        "ARGS83",      "VAROP",
        "VARGET",      "WAIT",        "WINDOW",      "WINDOWHIDE",  "WINDOWGET",
        "MSG",         "FRAMESET",    "FRAMESETDEL", "FRAMESETGET", "MSGVALUE",
        "UNUSED95",    "UNUSED96",    "UNUSED97",    "UNUSED98",    "UNUSED99",
        "UNUSED100",   "UNUSED101",   "UNUSED102",
    };
    // All 103 slots exist with empty parameter lists until a statement below fills them;
    // WriteCommandListFile writes this count.
    std::vector<KbnCommand> list(103);
    for (int slot = 0; slot < 103; slot++) list[slot].name = NAMES[slot];

    // Decode-only slots: a few integer parameters without checks.
    for (int slot : {0, 14, 52, 53, 54, 83}) AddParams(list[slot].params, 4, KBN_INT, "p");
    // Engine flags: parameter ids 0..99.
    AddParams(list[13].params, 100, KBN_INT, "flag");
    // QUIT takes a single integer argument.
    list[12].params = Params({{"restart", KBN_INT, 0}});
    // Declarations: the name (with its subscripts as sizes) and the initial value are read by
    // the handler itself.
    for (int slot : {20, 36, 75}) {
        // Slots 20, 36 and 75 (REAL, INT, STR) share the same two raw parameters.
        list[slot].params = Params({{"name", KBN_RAW, 0}, {"value", KBN_RAW, 0}});
    }
    // Control flow: labels are strings, jump targets raw records.
    list[28].params = Params({{"label", KBN_STR, 0}});
    {
        std::vector<KbnParam>& p = list[29].params;
        p.push_back({"label", KBN_STR, 0});
        // GOSUB arguments: 1 the label, 2..11 integers, 12..21 raw records, 22..31 strings, 31
        // parameters in all.
        AddParams(p, 10, KBN_INT, "i");
        AddParams(p, 10, KBN_RAW, "r");
        AddParams(p, 10, KBN_STR, "s");
    }
    {
        std::vector<KbnParam>& p = list[62].params;
        // RETURN has the same three groups of ten without the label, so its integers are arguments
        // 1..10, raw 11..20 and strings 21..30.
        AddParams(p, 10, KBN_INT, "i");
        AddParams(p, 10, KBN_RAW, "r");
        AddParams(p, 10, KBN_STR, "s");
    }
    // IF carries its condition and two raw jump records, for the else branch and the end, which
    // TargetArg can supply as mark names.
    list[30].params = Params({{"condition", KBN_INT, 0}, {"else", KBN_RAW, 0}, {"end", KBN_RAW, 0}});
    // ELSEIF has a condition and one raw record for the next branch.
    list[11].params = Params({{"condition", KBN_INT, 0}, {"next", KBN_RAW, 0}});
    // BREAKIF, REDOIF, BREAK and CONTINUE each take only a level count.
    for (int slot : {32, 33, 42, 43}) list[slot].params = Params({{"levels", KBN_INT, 0}});
    // LABELEXISTS: the label to look up, then two integer parameters.
    list[38].params = Params({{"label", KBN_STR, 0}, {"result", KBN_INT, 0}, {"test", KBN_INT, 0}});
    // LOOP: repeat count and the raw record of its end.
    list[41].params = Params({{"count", KBN_INT, 0}, {"end", KBN_RAW, 0}});
    // WAIT's two parameters carry check code 1. The only other non-zero codes are 12 and 11 on
    // CG's opacity and blend; every other parameter has 0.
    list[86].params = Params({{"frames", KBN_INT, 1}, {"ms", KBN_INT, 1}});
    // Save data: 1 file name, 2 slot, 3 variable (a reference), 4 CG path; slot 71 checks only.
    for (int slot : {40, 69}) {
        // LOAD (40) and SAVE (69) share this four-parameter list.
        list[slot].params = Params({{"file", KBN_STR, 0}, {"slot", KBN_INT, 0}, {"variable", KBN_INT, 0},
                                    {"cg", KBN_STR, 0}});
    }
    // Slot 71 gets four plain integers p1..p4.
    AddParams(list[71].params, 4, KBN_INT, "p");
    // Thread commands: 1 path, 2-3 enable flags, 4 order, 5-14 integers, 15-24 reals (given as
    // integers), 35 start label, 36 state text, 38 re-run; the others are not read.
    {
        // THREAD: 4 leading parameters, three runs of ten (arguments 5..14, 15..24, 25..34) and
        // four singles at 35..38, 38 parameters in all.
        std::vector<KbnParam>& p = list[77].params;
        p = Params({{"path", KBN_STR, 0}, {"enable1", KBN_INT, 0}, {"enable2", KBN_INT, 0},
                    {"order", KBN_INT, 0}});
        AddParams(p, 10, KBN_INT, "i");
        AddParams(p, 10, KBN_INT, "r");
        AddParams(p, 10, KBN_INT, "unused");
        p.push_back({"label", KBN_STR, 0});
        p.push_back({"state", KBN_STR, 0});
        p.push_back({"unused37", KBN_INT, 0});
        p.push_back({"rerun", KBN_INT, 0});
    }
    // THREADEND takes only the path.
    list[78].params = Params({{"path", KBN_STR, 0}});
    {
        std::vector<KbnParam>& p = list[79].params;
        // THREADGET: path and destination, then q1..q18.
        p = Params({{"path", KBN_STR, 0}, {"dest", KBN_INT, 0}});
        AddParams(p, 18, KBN_INT, "q");  // arguments 3..20
    }
    // Math: 1 destination, 2 x and 3 y as raw expressions, 4 a text, 5..22 the function.
    {
        std::vector<KbnParam>& p = list[46].params;
        // Only x and y are raw. The destination and the 18 function arguments are integers and the
        // text is a string, 22 parameters in all.
        p = Params({{"dest", KBN_INT, 0}, {"x", KBN_RAW, 0}, {"y", KBN_RAW, 0}, {"text", KBN_STR, 0}});
        AddParams(p, 18, KBN_INT, "f");  // arguments 5..22
    }
    // PROJECT: two integer counts.
    list[47].params = Params({{"integers", KBN_INT, 0}, {"reals", KBN_INT, 0}});
    // Frame rate: frames per second and the frame-skip flag, both optional.
    list[23].params = Params({{"fps", KBN_INT, 0}, {"skip", KBN_INT, 0}});
    // Assignment: the target reference (carrying the operator) and the value, both read by the
    // handler itself.
    list[39].params = Params({{"target", KBN_RAW, 0}, {"value", KBN_RAW, 0}});
    // Variable commands.
    {
        std::vector<KbnParam>& p = list[84].params;
        // VAROP: seven named parameters, then op1..op9, 16 in all.
        p = Params({{"source", KBN_INT, 0}, {"dest", KBN_INT, 0}, {"remove", KBN_INT, 0},
                    {"extract", KBN_INT, 0}, {"start", KBN_INT, 0}, {"count", KBN_INT, 0},
                    {"convert", KBN_INT, 0}});
        AddParams(p, 9, KBN_INT, "op");  // arguments 8..16
    }
    {
        std::vector<KbnParam>& p = list[85].params;
        // VARGET: after query1..query13 come integer 16, a raw real 17, text 18 and start 19.
        p = Params({{"variable", KBN_INT, 0}, {"dest", KBN_INT, 0}});
        AddParams(p, 13, KBN_INT, "query");  // arguments 3..15
        p.push_back({"integer", KBN_INT, 0});
        p.push_back({"real", KBN_RAW, 0});
        p.push_back({"text", KBN_STR, 0});
        p.push_back({"start", KBN_INT, 0});
    }
    // CG object, delete and query commands.
    {
        std::vector<KbnParam>& p = list[1].params;
        // CG opens with 8 named parameters; opacity carries check code 12.
        p = Params({{"path", KBN_STR, 0}, {"show", KBN_INT, 0}, {"opacity", KBN_INT, 12},
                    {"x", KBN_INT, 0}, {"y", KBN_INT, 0}, {"key", KBN_INT, 0},
                    {"width", KBN_INT, 0}, {"height", KBN_INT, 0}});
        AddParams(p, 4, KBN_INT, "unused");  // arguments 9..12
        // Fourteen names, one per argument 13..26, pushed in this order.
        for (const char* name : {"ignored", "capture", "gpux", "gpuy", "gpuscalex", "gpuscaley",
                                 "gpureala", "gpurealb", "gpurealc", "gpuparama", "gpuparamb",
                                 "gpulevel", "gpucolour", "gpuflag"}) {
            p.push_back({name, KBN_INT, 0});  // arguments 13..26
        }
        // Arguments 27..39 follow one by one. Names such as unused33 and unused38 match their
        // argument numbers, which checks that the count so far is right.
        p.push_back({"gputext", KBN_STR, 0});
        p.push_back({"gpushader", KBN_INT, 0});
        p.push_back({"reuse", KBN_INT, 0});
        p.push_back({"image", KBN_STR, 0});
        p.push_back({"share", KBN_STR, 0});
        p.push_back({"mask", KBN_STR, 0});
        p.push_back({"unused33", KBN_INT, 0});
        p.push_back({"threshold", KBN_INT, 0});
        p.push_back({"maskpath", KBN_STR, 0});
        p.push_back({"softness", KBN_INT, 0});
        // blend is argument 37 and carries check code 11.
        p.push_back({"blend", KBN_INT, 11});
        p.push_back({"unused38", KBN_INT, 0});
        p.push_back({"value", KBN_INT, 0});
    }
    // Sound commands: 1 path, 2 enabled, 3 file, 4..13 integers; delete: the path; query: 1
    // path, 2..22 the questions, 23 the output.
    {
        std::vector<KbnParam>& p = list[72].params;
        // SOUND: path, enable and file, then ten named integers at arguments 4..13.
        p = Params({{"path", KBN_STR, 0}, {"enable", KBN_INT, 0}, {"file", KBN_STR, 0}});
        for (const char* name : {"play", "pause", "fade", "start", "loopstart", "end", "plays", "volume", "pan", "rate"}) {
            p.push_back({name, KBN_INT, 0});
        }
        // SOUNDDEL takes the path only. SOUNDGET is built through q with path, q1..q21 and result,
        // 23 parameters.
        list[73].params = Params({{"path", KBN_STR, 0}});
        std::vector<KbnParam>& q = list[74].params;
        q.push_back({"path", KBN_STR, 0});
        AddParams(q, 21, KBN_INT, "q");  // arguments 2..22
        q.push_back({"result", KBN_INT, 0});
    }
    // CG edit command: 1-4 CG paths, 6 value and 7 colour as raw expressions, 8 the text, 9-26
    // rectangles, sizes, resizes and rotation, 28-63 operation flags (5 and 27 are not read).
    {
        std::vector<KbnParam>& p = list[2].params;
        // Arguments 1..8: value and colour are raw, and unused5 keeps argument 5 in its place.
        p = Params({{"path", KBN_STR, 0}, {"path2", KBN_STR, 0}, {"path3", KBN_STR, 0}, {"path4", KBN_STR, 0},
                    {"unused5", KBN_INT, 0}, {"value", KBN_RAW, 0}, {"colour", KBN_RAW, 0}, {"text", KBN_STR, 0}});
        // Nineteen names for arguments 9..27, the last a placeholder.
        for (const char* name : {"left", "top", "right", "bottom", "width", "height", "left100", "top100",
                                 "right100", "bottom100", "width100", "height100", "nearest", "bilinear",
                                 "bicubic", "shrink", "lanczos", "rotate", "unused27"}) {
            p.push_back({name, KBN_INT, 0});  // arguments 9..27
        }
        // op1..op36 make the list 63 parameters long.
        AddParams(p, 36, KBN_INT, "op");  // arguments 28..63
    }
    // Frame-set commands.
    list[91].params = Params({{"path", KBN_STR, 0}, {"file", KBN_STR, 0}, {"frame", KBN_INT, 0}});
    // FRAMESETGET: five integer parameters, dest first.
    list[93].params = Params({{"dest", KBN_INT, 0}, {"count", KBN_INT, 0}, {"a", KBN_INT, 0}, {"b", KBN_INT, 0},
                              {"c", KBN_INT, 0}});
    // CGDEL takes the path only.
    list[3].params = Params({{"path", KBN_STR, 0}});
    {
        std::vector<KbnParam>& p = list[4].params;
        // CGGET: path, then 22 integers at arguments 2..23.
        p.push_back({"path", KBN_STR, 0});
        for (const char* name : {"exists", "show", "opacity", "x", "y", "key", "unused8", "threshold",
                                 "maskpath", "softness", "blend", "width", "height", "wincolour",
                                 "winalpha", "winpixel", "colour", "box", "value", "result",
                                 "px", "py"}) {
            p.push_back({name, KBN_INT, 0});  // arguments 2..23
        }
    }
    // Message text and text styles: the texts of slots 90 and 94 and the end-of-block record of
    // slot 64 are raw records read by the handlers themselves.
    {
        // FONT: slot, font and face, then nine integers (arguments 4..12) appended to the same
        // list.
        list[21].params = Params({{"slot", KBN_INT, 0}, {"font", KBN_INT, 0}, {"face", KBN_STR, 0}});
        for (const char* name : {"smooth", "colour1", "colour2", "gradient", "orientation", "blit",
                                 "width", "height", "bold"}) {
            list[21].params.push_back({name, KBN_INT, 0});  // arguments 4..12
        }
        std::vector<KbnParam>& q = list[22].params;
        // FONTGET: q1..q17, then text 18 and dest 19.
        AddParams(q, 17, KBN_INT, "q");  // arguments 1..17
        q.push_back({"text", KBN_STR, 0});
        q.push_back({"dest", KBN_INT, 0});
        // MSGEND takes one raw record.
        list[64].params = Params({{"record", KBN_RAW, 0}});
        // MSGSET: target string, then s1..s19.
        list[80].params = Params({{"target", KBN_STR, 0}});
        AddParams(list[80].params, 19, KBN_INT, "s");  // arguments 2..20
        // MSGGET: q1..q8, then dest at argument 9; slot 81's list starts empty, so AddParams
        // builds it from nothing.
        AddParams(list[81].params, 8, KBN_INT, "q");   // arguments 1..8
        list[81].params.push_back({"dest", KBN_INT, 0});
        // MSG and MSGVALUE each take one raw record.
        list[90].params = Params({{"text", KBN_RAW, 0}});
        list[94].params = Params({{"value", KBN_RAW, 0}});
    }
    // Runs after the other slots are set. It assigns slots 5..8, 10 and 61 and appends to 15 and
    // 16, all still untouched here.
    AddOsCommandParams(list);
    // Menu commands: define (1 path, 2 text, 3 key, 4..7), popup (1 path, 2 show), delete (1 path),
    // query (1 output, 2 path, 3..9 the questions); cursor (1..10 integers, 11 CG path); tray
    // (1 show, 2 tooltip, 3 icon path, 4 menu path).
    {
        // MENU: seven parameters; path and text are strings, the rest integers.
        list[48].params = Params({{"path", KBN_STR, 0}, {"text", KBN_STR, 0}, {"key", KBN_INT, 0},
                                  {"shown", KBN_INT, 0}, {"enabled", KBN_INT, 0}, {"checked", KBN_INT, 0},
                                  {"value", KBN_INT, 0}});
        list[49].params = Params({{"path", KBN_STR, 0}, {"show", KBN_INT, 0}});
        list[50].params = Params({{"path", KBN_STR, 0}});
        // MENUGET: the output first, the path second, then q1..q7.
        list[51].params = Params({{"result", KBN_INT, 0}, {"path", KBN_STR, 0}});
        AddParams(list[51].params, 7, KBN_INT, "q");  // arguments 3..9
        // CURSOR: c1..c10, then the CG path at argument 11.
        AddParams(list[55].params, 10, KBN_INT, "c");  // arguments 1..10
        list[55].params.push_back({"cg", KBN_STR, 0});
        // TRAY: show, then three strings.
        list[82].params = Params({{"show", KBN_INT, 0}, {"tooltip", KBN_STR, 0}, {"icon", KBN_STR, 0},
                                  {"menu", KBN_STR, 0}});
    }
    // Movie commands: play (1 file, 2 play/stop, 3..6 x, y, width, height, 7 volume), stop,
    // query (1..6 the questions, 7 output) and slot 59 (a few integers).
    {
        // MOVIE: seven parameters, of which only the file is a string.
        list[56].params = Params({{"file", KBN_STR, 0}, {"play", KBN_INT, 0}, {"x", KBN_INT, 0},
                                  {"y", KBN_INT, 0}, {"width", KBN_INT, 0}, {"height", KBN_INT, 0},
                                  {"volume", KBN_INT, 0}});
        // MOVIESTOP takes two integers.
        AddParams(list[57].params, 2, KBN_INT, "p");
        // MOVIEGET: six questions, then the output at argument 7.
        AddParams(list[58].params, 6, KBN_INT, "q");
        list[58].params.push_back({"output", KBN_INT, 0});
        // Slot 59 takes two integers.
        AddParams(list[59].params, 2, KBN_INT, "p");
    }
    // Window command (87): 1 window, 2 title, 3..21 integers, 22 CG path, 23 menu path, 24 and 25
    // CG paths, 26 an integer.
    {
        // WINDOW: 2 + 19 + 4 + 1 = 26 parameters; p1..p4 are the strings at arguments 22..25.
        list[87].params = Params({{"window", KBN_INT, 0}, {"title", KBN_STR, 0}});
        AddParams(list[87].params, 19, KBN_INT, "w");  // arguments 3..21
        AddParams(list[87].params, 4, KBN_STR, "p");   // arguments 22..25
        list[87].params.push_back({"w26", KBN_INT, 0});
    }
    // KbnGame's default member initializer calls this for each new game, so edits here change
    // every game's command list.
    return list;
}

// Builds an evaluator argument of type code 1 with the expression bytes copied in; RealArg and
// StrArg reuse it and change only the type.
KbnArg IntArg(uint8_t parameterId, const std::vector<uint8_t>& expr, uint8_t op) {
    KbnArg a;
    a.parameterId = parameterId;
    a.type = 1;
    a.op = op;
    a.expr = expr;
    return a;
}
// Assembles value as a one-literal expression with ExprAsm, then wraps it like the byte form.
KbnArg IntArg(uint8_t parameterId, int64_t value, uint8_t op) {
    return IntArg(parameterId, ExprAsm().Int(value).bytes, op);
}
// op stays 0, since RealArg and StrArg take no operator.
KbnArg RealArg(uint8_t parameterId, const std::vector<uint8_t>& expr) {
    KbnArg a = IntArg(parameterId, expr);
    a.type = 2;
    return a;
}
KbnArg StrArg(uint8_t parameterId, const std::vector<uint8_t>& expr) {
    KbnArg a = IntArg(parameterId, expr);
    a.type = 3;
    return a;
}
// The literal becomes a string expression through ExprAsm and is stored with type code 3.
KbnArg TextArg(uint8_t parameterId, const std::string& literal) {
    return StrArg(parameterId, ExprAsm().Str(literal).bytes);
}
// Only the id and mark name are set. The writer replaces length with the mark's instruction index
// and offset with 0, and writes no expression bytes.
KbnArg TargetArg(uint8_t parameterId, const std::string& mark) {
    KbnArg a;
    a.parameterId = parameterId;
    a.target = mark;
    return a;
}
// The writer copies length and offset unchanged and appends nothing to the expression section, so
// they can point anywhere, even past the section.
KbnArg RawFieldsArg(uint8_t parameterId, uint32_t length, uint32_t offset) {
    KbnArg a;
    a.parameterId = parameterId;
    a.raw = true;
    a.length = length;
    a.offset = offset;
    return a;
}

uint32_t KbnScript::Add(uint8_t command, std::vector<KbnArg> args, uint32_t line) {
    uint32_t index = static_cast<uint32_t>(instructions.size());
    instructions.push_back({command, std::move(args), line == 0 ? index + 1 : line});
    return index;
}

// A mark points at the index the next Add will return. Marking a name twice keeps the later index,
// and a mark after the last instruction equals the instruction count.
void KbnScript::Mark(const std::string& mark) {
    marks[mark] = static_cast<uint32_t>(instructions.size());
}

// Records the script's current number and the next instruction's index; the mark of the same name
// lets TargetArg jumps reach the label too.
void KbnScript::Label(const std::string& labelName, uint8_t ifDepth, uint8_t loopDepth) {
    Mark(labelName);
    labels.push_back({labelName, number, static_cast<uint32_t>(instructions.size()), ifDepth,
                      loopDepth});
}

// Nothing checks for a repeated number: two scripts with one number both get written, under the
// same file name. The reference points into scripts, which push_back may reallocate.
KbnScript& KbnGame::AddScript(uint16_t number, const std::string& name) {
    KbnScript script;
    script.number = number;
    script.name = name;
    scripts.push_back(std::move(script));
    return scripts.back();
}

// Bytes come most significant first: a CRC of 0x11223344 gives {0x11, 0x22, 0x33, 0x44}.
std::array<uint8_t, 4> KbnScriptKey() {
    uint32_t crc = Crc32(SCRIPT_FILE_KEY_TEXT);
    return {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
            static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
}

// After a 16-byte header whose only non-zero field is the count at offset 8, each command is
// written as a NUL-terminated name and a one-byte parameter count. Each parameter follows as a
// NUL-terminated name, a kind byte and a check byte.
std::vector<uint8_t> WriteCommandListFile(const KbnGame& game) {
    std::vector<uint8_t> out(16, 0);
    // SetU32 can write here only because out was created with 16 zero bytes.
    SetU32(out, 8, static_cast<uint32_t>(game.commands.size()));
    for (const KbnCommand& command : game.commands) {
        PutText(out, command.name);
        PutU8(out, static_cast<uint8_t>(command.params.size()));
        for (const KbnParam& param : command.params) {
            PutText(out, param.name);
            PutU8(out, param.kind);
            PutU8(out, param.check);
        }
    }
    // Exactly 37 texts are always written: extra entries are dropped, and missing ones become
    // "file error " plus their 0-based index, so index 5 gives "file error 5".
    for (size_t i = 0; i < 37; i++) {
        PutText(out, i < game.fileErrorTexts.size() ? game.fileErrorTexts[i]
                                                    : "file error " + std::to_string(i));
    }
    // The 256 named-key bytes close the file as they stand, with no length before them.
    out.insert(out.end(), game.namedKeys.begin(), game.namedKeys.end());
    return out;
}

// Four zero bytes, then version, highestVariable and compilerValue, 16 bytes in all.
std::vector<uint8_t> WriteVariableCountFile(const KbnGame& game) {
    std::vector<uint8_t> out(4, 0);
    PutU32(out, game.version);
    PutU32(out, game.highestVariable);
    PutU32(out, game.compilerValue);
    return out;
}

// Each entry holds the number widened to 32 bits, the name length, the name bytes without a
// terminator and 16 zero bytes; the header is 8 zero bytes and the count.
std::vector<uint8_t> WriteScriptListFile(const KbnGame& game) {
    std::vector<uint8_t> out(8, 0);
    PutU32(out, static_cast<uint32_t>(game.scripts.size()));
    for (const KbnScript& script : game.scripts) {
        PutU32(out, script.number);
        PutU32(out, static_cast<uint32_t>(script.name.size()));
        out.insert(out.end(), script.name.begin(), script.name.end());
        out.insert(out.end(), 16, 0);
    }
    return out;
}

// A 16-bit count follows 8 zero bytes, then one record per variable. A global integer without
// dimensions takes 1 + 2 + 2 + 1 + 1 + 8 = 15 bytes.
std::vector<uint8_t> WriteDeclarationFile(const KbnGame& game) {
    std::vector<uint8_t> out(8, 0);
    PutU16(out, static_cast<uint16_t>(game.variables.size()));
    for (const KbnVariable& v : game.variables) {
        PutU8(out, v.scope);
        PutU16(out, v.script);
        PutU16(out, v.number);
        PutU8(out, v.type);
        // The dimension count is one byte, followed by one 32-bit size per dimension.
        PutU8(out, static_cast<uint8_t>(v.dims.size()));
        for (uint32_t size : v.dims) PutU32(out, size);
        if (v.type == 1) {
            PutU64(out, static_cast<uint64_t>(v.integer));
        } else if (v.type == 2) {
            // memcpy copies the double's IEEE bit pattern into an integer, so 1.0 is written as
            // 0x3FF0000000000000 in little-endian order.
            uint64_t bits;
            std::memcpy(&bits, &v.real, sizeof bits);
            PutU64(out, bits);
        } else if (v.type == 3) {
            // A string's initial value is its expression bytes behind a 16-bit length; types other
            // than 1, 2 and 3 write nothing after the dimensions.
            PutU16(out, static_cast<uint16_t>(v.text.size()));
            out.insert(out.end(), v.text.begin(), v.text.end());
        }
    }
    return out;
}

// Labels of every script come first, in script order, then extraLabels; duplicate names are all
// kept.
std::vector<uint8_t> WriteLabelFile(const KbnGame& game) {
    std::vector<KbnLabel> labels;
    for (const KbnScript& script : game.scripts) {
        labels.insert(labels.end(), script.labels.begin(), script.labels.end());
    }
    labels.insert(labels.end(), game.extraLabels.begin(), game.extraLabels.end());
    // Records stand in bucket order (the CRC's top byte), in insertion order within a bucket.
    std::vector<std::pair<uint32_t, size_t>> order;  // (CRC, insertion index)
    // Each label is paired with its CRC and its position; only the CRC's top byte picks the
    // bucket.
    for (size_t i = 0; i < labels.size(); i++) order.emplace_back(Crc32(labels[i].name), i);
    // stable_sort compares only the top byte, so labels in the same bucket keep the order gathered
    // above.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return (a.first >> 24) < (b.first >> 24);
    });
    // Header: 8 zero bytes and the label count, then a 256-entry table of first-record indexes.
    std::vector<uint8_t> out(8, 0);
    PutU32(out, static_cast<uint32_t>(labels.size()));
    size_t start = 0;
    // Entry b is the index of the first record whose top byte is at least b. With top bytes 0x03,
    // 0x03 and 0x10, buckets 0..3 hold 0, buckets 4..16 hold 2 and buckets 17..255 hold 3; an
    // empty list gives 256 zeros.
    for (uint32_t bucket = 0; bucket < 256; bucket++) {
        while (start < order.size() && (order[start].first >> 24) < bucket) start++;
        PutU32(out, static_cast<uint32_t>(start));
    }
    // Each record holds a one-byte name length, the name bytes with no terminator, the full CRC,
    // the instruction index, the script number and the two depths.
    for (const auto& [crc, index] : order) {
        const KbnLabel& label = labels[index];
        PutU8(out, static_cast<uint8_t>(label.name.size()));
        out.insert(out.end(), label.name.begin(), label.name.end());
        PutU32(out, crc);
        PutU32(out, label.instruction);
        PutU16(out, label.script);
        PutU8(out, label.ifDepth);
        PutU8(out, label.loopDepth);
    }
    return out;
}

// After 16 zero bytes come width at 16, height at 20 and show at 24. Then eight image-order bytes
// at 28..35, four sound-order bytes at 36..39, five flags at 40..59, a zero word at 60, the title
// length at 64 and the title at 66.
std::vector<uint8_t> WriteConfigFile(const KbnConfig& config) {
    std::vector<uint8_t> out(16, 0);
    PutU32(out, config.width);
    PutU32(out, config.height);
    PutU32(out, config.show);
    out.insert(out.end(), config.imageOrder.begin(), config.imageOrder.end());
    out.insert(out.end(), config.soundOrder.begin(), config.soundOrder.end());
    PutU32(out, config.frameThread);
    PutU32(out, config.debug);
    PutU32(out, config.sound);
    PutU32(out, config.resizable);
    PutU32(out, config.framed);
    PutU32(out, 0);
    // A non-negative override is written as the length while the real title bytes still follow, so
    // a length of 200 can precede the 13-byte default title.
    PutU16(out, config.titleLengthOverride >= 0 ? static_cast<uint16_t>(config.titleLengthOverride)
                                                : static_cast<uint16_t>(config.title.size()));
    out.insert(out.end(), config.title.begin(), config.title.end());
    return out;
}

std::vector<uint8_t> WriteCompiledScriptFile(const KbnScript& script,
                                             const std::array<uint8_t, 4>& key) {
    std::vector<uint8_t> sections[4];  // instructions, arguments, expressions, lines
    // Sections are built unscrambled first. Each instruction adds 4 bytes to section 0 (command,
    // argument count, two zero bytes) and 4 to section 3 (its line), and each argument adds 12
    // bytes to section 1.
    for (const KbnInstruction& instruction : script.instructions) {
        PutU8(sections[0], instruction.command);
        PutU8(sections[0], static_cast<uint8_t>(instruction.args.size()));
        PutU16(sections[0], 0);
        PutU32(sections[3], instruction.line);
        for (const KbnArg& arg : instruction.args) {
            // Plain arguments point at their own bytes in the expression section: with expressions
            // of 5 and 3 bytes, the first gets offset 0 and length 5, the second offset 5 and
            // length 3.
            uint32_t length = static_cast<uint32_t>(arg.expr.size());
            uint32_t offset = static_cast<uint32_t>(sections[2].size());
            // raw is tested before target, so a raw argument's fields win even if a mark name is
            // also set.
            if (arg.raw) {
                length = arg.length;
                offset = arg.offset;
            } else if (!arg.target.empty()) {
                // Marks are looked up only now, after every Add and Mark, so a jump may name a
                // mark placed later in the script; an unknown name is written as 0xFFFFFFFF.
                auto mark = script.marks.find(arg.target);
                length = mark != script.marks.end() ? mark->second : 0xFFFFFFFFu;
                offset = 0;
            } else {
                sections[2].insert(sections[2].end(), arg.expr.begin(), arg.expr.end());
            }
            // The second byte of every argument record is 0.
            PutU8(sections[1], arg.parameterId);
            PutU8(sections[1], 0);
            PutU8(sections[1], arg.type);
            PutU8(sections[1], arg.op);
            PutU32(sections[1], length);
            PutU32(sections[1], offset);
        }
    }
    // Header: 8 zero bytes, the instruction count at 8, the four section sizes at 12..27 and a
    // zero word at 28, 32 bytes before the first section.
    std::vector<uint8_t> out(8, 0);
    PutU32(out, static_cast<uint32_t>(script.instructions.size()));
    // The sizes are those of the unscrambled sections, which XOR leaves unchanged.
    for (const std::vector<uint8_t>& section : sections) {
        PutU32(out, static_cast<uint32_t>(section.size()));
    }
    PutU32(out, 0);
    for (const std::vector<uint8_t>& section : sections) {
        // The key index restarts at 0 for each section, so byte i of a section is XORed with key[i
        // mod 4]; applying the same key again undoes it.
        for (size_t i = 0; i < section.size(); i++) out.push_back(section[i] ^ key[i & 3]);
    }
    return out;
}

// Uses the engine's key from KbnScriptKey.
std::vector<uint8_t> WriteCompiledScriptFile(const KbnScript& script) {
    return WriteCompiledScriptFile(script, KbnScriptKey());
}

// Seven fixed files in a fixed order, then one compiled script per entry of scripts, in that
// order.
std::vector<std::pair<std::string, std::vector<uint8_t>>> BuildGameFiles(const KbnGame& game) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    files.emplace_back("krbin/kre.kbn", WriteErrorMessageFile(game.errorMessages));
    files.emplace_back("krbin/krc.kbn", WriteCommandListFile(game));
    files.emplace_back("krbin/krt.kbn", WriteVariableCountFile(game));
    files.emplace_back("krbin/krt_list.kbn", WriteScriptListFile(game));
    files.emplace_back("krbin/krv.kbn", WriteDeclarationFile(game));
    files.emplace_back("krbin/krl.kbn", WriteLabelFile(game));
    files.emplace_back("krbin/krcfg.kbn", WriteConfigFile(game.config));
    for (const KbnScript& script : game.scripts) {
        char name[32];
        // The number is zero-padded to five digits: script 7 becomes "krbin/krt00007.kbn".
        std::snprintf(name, sizeof name, "krbin/krt%05u.kbn", static_cast<unsigned>(script.number));
        files.emplace_back(name, WriteCompiledScriptFile(script));
    }
    return files;
}

bool WriteGameLoose(const std::string& folder, const KbnGame& game) {
    std::error_code error;
    // create_directories also makes folder itself if missing, and reports failure through error
    // instead of throwing.
    std::filesystem::create_directories(folder + "/krbin", error);
    if (error) return false;
    for (const auto& [name, bytes] : BuildGameFiles(game)) {
        // Stops at the first failed write and returns false; files already written stay on disk.
        if (!WriteFileBytes(folder + "/" + name, bytes)) return false;
    }
    return true;
}

bool WriteGamePack(const std::string& packPath, const KbnGame& game, bool compress) {
    std::vector<PackWriterEntry> entries;
    // The loop binds to the temporary returned by BuildGameFiles, which lives until the loop ends,
    // so bytes can be moved into the entry instead of copied.
    for (auto& [name, bytes] : BuildGameFiles(game)) {
        PackWriterEntry entry;
        entry.name = name;
        // Pack entry names use backslashes: "krbin/krc.kbn" becomes "krbin\krc.kbn".
        std::replace(entry.name.begin(), entry.name.end(), '/', '\\');
        entry.data = std::move(bytes);
        entry.compress = compress;
        entries.push_back(std::move(entry));
    }
    // Every entry is gathered first; the result of the one WriteFileBytes call is returned.
    return WriteFileBytes(packPath, BuildPack(entries));
}

void ScrambleCompiledScript(std::vector<uint8_t>* image) {
    std::vector<uint8_t>& b = *image;
    // Images shorter than SCRIPT_HEADER_SIZE are left untouched.
    if (b.size() < SCRIPT_HEADER_SIZE) return;
    uint64_t at = SCRIPT_HEADER_SIZE;
    for (int s = 0; s < 4 && at < b.size(); s++) {
        uint32_t size;
        // The section sizes are read from offsets 12, 16, 20 and 24, where WriteCompiledScriptFile
        // puts them.
        std::memcpy(&size, &b[12 + 4 * s], 4);
        // A size that runs past the file is cut to the bytes left: with 10 bytes after at and a
        // size of 50, only 10 are scrambled.
        uint64_t n = std::min<uint64_t>(size, b.size() - at);
        ScrambleSection(&b[at], static_cast<uint32_t>(n), ScriptFileKey);
        // at advances by the stated size, not the cut one. Once it passes the end the loop stops,
        // and later sections are skipped.
        at += size;
    }
}
