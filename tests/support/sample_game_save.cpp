// Saving in the sample game (see sample_game_save.h).
#include "tests/support/sample_game_save.h"

#include <filesystem>

#include "tests/support/expr_asm.h"
#include "tests/support/pack_writer.h"
#include "tests/support/sample_game.h"
#include "tests/support/save_file_writer.h"

namespace {

enum : uint8_t { IF = 30, ENDIF = 34, LOAD = 40, SAVE = 69 };
// The star's values, each a whole variable in its own slot of the save file.
const int32_t SAVED_VARIABLES[3] = {SAMPLE_VAR_STAR_X, SAMPLE_VAR_STAR_Y, SAMPLE_VAR_MODE};

// IF key k went down in this frame (its value is 1) ... ENDIF around body.
template <typename Body>
void OnKeyDown(KbnScript& s, int32_t key, Body body) {
    std::string end = "keyend" + std::to_string(s.instructions.size());
    std::vector<uint8_t> pressed = ExprAsm().Sub(SAMPLE_VAR_KEYS).Int(key).End().Int(1).Op('=').bytes;
    s.Add(IF, {IntArg(0, pressed), RawFieldsArg(1, 0, 0), TargetArg(2, end)});
    body();
    s.Mark(end);
    s.Add(ENDIF);
}

}  // namespace

void AddSampleSave(KbnScript& s) {
    // Slots 1 and 2 take the position, slot 3 the mode, and the last save writes the file.
    for (int32_t k = 1; k <= 3; k++) {
        std::vector<KbnArg> args;
        if (k == 3) args.push_back(TextArg(0, "sample"));
        args.push_back(IntArg(1, k));
        args.push_back(IntArg(2, ExprAsm().Ref(SAVED_VARIABLES[k - 1]).bytes));
        s.Add(SAVE, args);
    }
}

void AddSampleLoad(KbnScript& s) {
    for (int32_t k = 1; k <= 3; k++) {
        s.Add(LOAD, {TextArg(0, "sample"), IntArg(1, k), IntArg(2, ExprAsm().Ref(SAVED_VARIABLES[k - 1]).bytes)});
    }
}

void AddSampleSaveKeys(KbnScript& s) {
    OnKeyDown(s, SAMPLE_KEY_SAVE, [&] { AddSampleSave(s); });
    OnKeyDown(s, SAMPLE_KEY_LOAD, [&] { AddSampleLoad(s); });
}

bool WriteSampleFirstSave(const std::string& folder) {
    const SampleLayer& star = SampleLayers().back();
    const int64_t values[3] = {star.x, star.y, star.blendMode};
    std::vector<SaveEntrySpec> entries;
    for (uint32_t k = 1; k <= 3; k++) entries.push_back({k, 0, RawIntegerItem({}, {values[k - 1]})});
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder) / "save", ec);
    return WriteFileBytes((std::filesystem::path(folder) / "save" / "sample.sd").string(), BuildSaveFileImage(entries));
}
