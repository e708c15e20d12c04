// The text-style commands: the set command (slot 21) chooses a slot's face and style, mirroring
// slot 0 into the message buffer's live style; the query command (slot 22) reads the message
// style, font names and the measurements of a character back.
#include <cstdint>

#include "core/errors.h"
#include "image/cg_commands.h"
#include "script/decode_args.h"
#include "script/variables.h"
#include "text/font_slots.h"
#include "text/glyph_draw.h"
#include "text/message_text.h"

namespace {

// Message id that CheckFontNumber reports for a font number below 1.
constexpr int32_t MSG_BELOW_MINIMUM = 101010;
// Message id that CheckFontNumber reports for a font number above GetFontCount.
constexpr int32_t MSG_ABOVE_FONT_COUNT = 101240;

// Arguments are numbered from 1 here, while GivenArgument counts from 0.
const DecodedArgument* Arg(int32_t n) { return GivenArgument(n - 1); }

// Font number n (1..count) of argument `argument` of command slot: 0 when valid, else reported
// (fatal) and -1.
int CheckFontNumber(int32_t slot, int32_t argument, int64_t n) {
    if (n < 1) {
        ReportScriptErrorFormatted(MSG_BELOW_MINIMUM, 1, CommandSlotName(slot), ParameterSlotName(slot, argument - 1),
                                   n, int64_t{1});
        return -1;
    }
    // The upper bound is read from GetFontCount on each call.
    if (n > GetFontCount()) {
        ReportScriptErrorFormatted(MSG_ABOVE_FONT_COUNT, 1, CommandSlotName(slot),
                                   ParameterSlotName(slot, argument - 1), n, int64_t{GetFontCount()});
        return -1;
    }
    return 0;
}

// The style values of arguments 5..12: their maximum and where they live in a slot and in the
// message buffer.
enum StyleField { COLOUR1, COLOUR2, GRADIENT, ORIENTATION, BLIT_MODE, CELL_WIDTH, CELL_HEIGHT, BOLD };
// Indexed by StyleField, which equals the argument number minus 5; every field's lower bound is 0.
// Example: a cell width of 300 given to argument 10 is passed with the range 0..256.
const int64_t FIELD_MAXIMUM[] = {0xFFFFFF, 0xFFFFFF, 8, 3, 1, 256, 256, 1};

// Reading the current value lets an assignment operator combine the argument with what the slot
// already holds.
int64_t SlotValue(const FontSlot& s, StyleField f) {
    switch (f) {
    case COLOUR1: return s.colour1;
    case COLOUR2: return s.colour2;
    case GRADIENT: return s.gradientKind;
    case ORIENTATION: return s.orientation;
    case BLIT_MODE: return s.blitMode;
    case CELL_WIDTH: return s.cellWidth;
    case CELL_HEIGHT: return s.cellHeight;
    default: return s.bold;
    }
}

// Writes into the current slot. With mirror set, the same value also goes to the message buffer's
// live style, where bold is narrowed to a byte.
void StoreValue(StyleField f, int64_t v, bool mirror) {
    FontSlot& s = FontSlotTable[CurrentFontSlot];
    MessageTextBufferRecord& b = MessageTextBuffer;
    switch (f) {
    case COLOUR1: s.colour1 = static_cast<uint32_t>(v); if (mirror) b.colour1 = s.colour1; break;
    case COLOUR2: s.colour2 = static_cast<uint32_t>(v); if (mirror) b.colour2 = s.colour2; break;
    case GRADIENT: s.gradientKind = static_cast<uint8_t>(v); if (mirror) b.gradient = s.gradientKind; break;
    case ORIENTATION: s.orientation = static_cast<uint8_t>(v); if (mirror) b.orientation = s.orientation; break;
    case BLIT_MODE: s.blitMode = static_cast<uint8_t>(v); if (mirror) b.blitMode = s.blitMode; break;
    case CELL_WIDTH: s.cellWidth = static_cast<int32_t>(v); if (mirror) b.cellWidth = s.cellWidth; break;
    case CELL_HEIGHT: s.cellHeight = static_cast<int32_t>(v); if (mirror) b.cellHeight = s.cellHeight; break;
    default: s.bold = static_cast<int32_t>(v); if (mirror) b.bold = static_cast<uint8_t>(s.bold); break;
    }
}

}  // namespace

int CmdSetTextStyle() {
    if (DecodeArguments(SET_TEXT_STYLE_SLOT) != 0) return -1;
    const DecodedArgument* a = nullptr;
    // Argument 1 chooses the slot that the rest of the call edits. Without it, the current slot is
    // edited, which is slot 0 after any call that reached its end.
    if ((a = Arg(1)) != nullptr) SelectFontSlot(static_cast<int32_t>(a->value));
    if ((a = Arg(2)) != nullptr) {
        if (CheckFontNumber(SET_TEXT_STYLE_SLOT, 2, a->value) != 0) return -1;
        // Script font numbers count from 1, while slot font indexes count from 0.
        SetSlotFontByIndex(static_cast<int32_t>(a->value - 1));
    }
    if ((a = Arg(3)) != nullptr && a->text != nullptr) SelectSlotFontByName(a->text);
    // Only slot 0 mirrors into the message buffer, so only its style reaches text appended later.
    // The check comes after argument 1 has picked the slot.
    const bool mirror = CurrentFontSlot == 0;
    if ((a = Arg(4)) != nullptr) {
        // Smoothing is stored as given, narrowed to a byte, without the clamping the fields below
        // get.
        FontSlotTable[CurrentFontSlot].smoothing = static_cast<uint8_t>(a->value);
        if (mirror) MessageTextBuffer.smoothing = static_cast<uint8_t>(a->value);
    }
    for (int32_t f = COLOUR1; f <= BOLD; f++) {
        if ((a = Arg(5 + f)) == nullptr) continue;
        const auto field = static_cast<StyleField>(f);
        const int64_t current = SlotValue(FontSlotTable[CurrentFontSlot], field);
        // Each field is combined through the argument's assignment operator and kept within
        // 0..FIELD_MAXIMUM.
        StoreValue(field, ApplyArgOperatorClamped(a->assignOperator, current, a->value, 0, FIELD_MAXIMUM[f]), mirror);
    }
    // Slot 0 is made current again at the end of every call that gets this far.
    SelectFontSlot(0);
    return 0;
}

int CmdQueryTextStyle() {
    if (DecodeArguments(QUERY_TEXT_STYLE_SLOT) != 0) return -1;
    // Argument 19 names the variable element that receives the answer. Without it, answers are
    // computed but not stored.
    const DecodedArgument* out = Arg(19);
    const int32_t var = out != nullptr ? out->referenceVariable : 0;
    const int32_t index = out != nullptr ? out->referenceElement : 0;
    const MessageTextBufferRecord& b = MessageTextBuffer;
    auto answer = [&](int64_t value) {
        if (out != nullptr) SetIntegerElement(var, index, value);
        return 0;
    };
    // Arguments 3..11 read the message buffer's live style, not a slot, and only the first given
    // one is answered. colour2 passes through int32, so the value 0xFFFFFFFF is answered as -1.
    const int64_t live[] = {b.smoothing, b.colour1, static_cast<int32_t>(b.colour2), b.gradient, b.orientation,
                            b.blitMode, b.cellWidth, b.cellHeight, b.bold};
    for (int32_t n = 3; n <= 11; n++) {
        if (Arg(n) != nullptr) return answer(live[n - 3]);
    }
    const DecodedArgument* a = nullptr;
    // Argument 12 answers only when its value is 1; argument 13 always answers 0.
    if ((a = Arg(12)) != nullptr && a->value == 1) return answer(GetFontCount());
    if (Arg(13) != nullptr) return answer(0);
    // Arguments 15 and 16 measure the text of argument 18 with the message buffer's cell size,
    // bold and smoothing: 15 gives the advance and 16 the height. A missing or empty text gives 0.
    for (int32_t n : {15, 16}) {
        if (Arg(n) == nullptr) continue;
        const DecodedArgument* text = Arg(18);
        if (text == nullptr || text->text == nullptr || text->text[0] == '\0') return answer(0);
        const GlyphMeasure m = RenderGlyph(text->text, b.cellWidth, b.cellHeight, b.bold, b.smoothing);
        return answer(n == 15 ? m.advance : m.height);
    }
    for (int32_t n : {2, 14}) {
        if ((a = Arg(n)) == nullptr || a->value != 1) continue;
        const DecodedArgument* number = Arg(1);
        // Without argument 1, the current slot's font is used, its index turned into a 1-based
        // number for the check.
        const int64_t font = number != nullptr ? number->value : int64_t{GetSlotFontIndex()} + 1;
        if (CheckFontNumber(QUERY_TEXT_STYLE_SLOT, 1, font) != 0) return -1;
        // Argument 14 answers the font's non-Japanese flag as an integer; argument 2 stores the
        // font name as a string in the output element.
        if (n == 14) return answer(IsFontNonJapanese(static_cast<int32_t>(font - 1)));
        if (out != nullptr) SetStringElement(var, index, GetFontName(static_cast<int32_t>(font - 1)));
        return 0;
    }
    // When no recognised argument is given, 0 is written to the output element.
    return answer(0);
}
