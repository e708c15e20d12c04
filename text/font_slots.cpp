// The font catalogue, the text-style slots and their glyph canvases, and the lookup tables of the
// glyph blits. The catalogue comes from the font service (platform/fonts.h) in its order.
#include "text/font_slots.h"

#include <cstdlib>
#include <cstring>

#include "platform/fonts.h"

FontCatalogueRecord FontCatalogue{};
FontSlot FontSlotTable[FONT_SLOT_COUNT]{};
int32_t CurrentFontSlot = 0;
GlyphCanvas GlyphCanvasTable[FONT_SLOT_COUNT]{};
int32_t GlyphCoverageTable[256]{};
uint8_t CoverageAlphaTable[COVERAGE_ALPHA_ENTRIES]{};
int32_t GlyphCanvasSizeTable[GLYPH_CANVAS_SIZE_ENTRIES]{};

namespace {

// The start-up default faces in order of preference, in CP932: the Windows faces in their own
// order, each group followed by the installed face that takes its place here: "ＭＳ ゴシック"
// and "標準ゴシック" by "IPAゴシック", "ＭＳ Ｐゴシック" by "IPA Pゴシック", "ＭＳ 明朝" and
// "標準明朝" by "IPA明朝" (Debian's fonts-ipafont-gothic and fonts-ipafont-mincho). A substitute is
// tried only after the faces it replaces, so a system that has them still gets them.
const char* const DEFAULT_FACES[] = {
    "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E",          // ＭＳ ゴシック
    "\x95\x57\x8F\x80\x83\x53\x83\x56\x83\x62\x83\x4E",              // 標準ゴシック
    "\x49\x50\x41\x83\x53\x83\x56\x83\x62\x83\x4E",                  // IPAゴシック
    "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E",  // ＭＳ Ｐゴシック
    "\x49\x50\x41\x20\x50\x83\x53\x83\x56\x83\x62\x83\x4E",          // IPA Pゴシック
    "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9",                          // ＭＳ 明朝
    "\x95\x57\x8F\x80\x96\xBE\x92\xA9",                              // 標準明朝
    "\x49\x50\x41\x96\xBE\x92\xA9",                                  // IPA明朝
};

// The proportional byte of a face's pitch bits.
uint8_t ProportionalFromPitch(uint8_t pitch) {
    switch (pitch & 3) {
    case 0: return 1;
    case 1: return 0;
    case 2: return 1;
    default: return 255;
    }
}

void FillCatalogue() {
    const FontFaceEntry* entries = nullptr;
    int32_t count = ListFontFaces(&entries);
    if (count < 0 || entries == nullptr) count = 0;
    FontCatalogue.count = 0;
    FontCatalogue.names = static_cast<char**>(std::calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
    FontCatalogue.notJapanese = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count) + 1, 1));
    FontCatalogue.proportional = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count) + 1, 1));
    if (FontCatalogue.names == nullptr || FontCatalogue.notJapanese == nullptr || FontCatalogue.proportional == nullptr) {
        return;
    }
    for (int32_t i = 0; i < count; i++) {
        char* name = strdup(entries[i].name != nullptr ? entries[i].name : "");
        if (name == nullptr) break;
        FontCatalogue.names[i] = name;
        FontCatalogue.notJapanese[i] = entries[i].japanese != 0 ? 0 : 1;
        FontCatalogue.proportional[i] = ProportionalFromPitch(entries[i].pitch);
        FontCatalogue.count = i + 1;
    }
}

void FreeCanvas(GlyphCanvas* canvas) {
    std::free(canvas->bits);
    *canvas = GlyphCanvas{};
    canvas->lastCellWidth = canvas->lastCellHeight = canvas->lastFontHeight = -1;
    canvas->lastBold = canvas->lastFontIndex = -1;
}

void FreeCatalogue() {
    for (int32_t i = 0; i < FontCatalogue.count; i++) std::free(FontCatalogue.names[i]);
    std::free(FontCatalogue.names);
    std::free(FontCatalogue.notJapanese);
    std::free(FontCatalogue.proportional);
    FontCatalogue = FontCatalogueRecord{};
}

int32_t CountInk(uint32_t nibble) {
    int32_t n = 0;
    for (int bit = 0; bit < 4; bit++) n += (nibble >> bit & 1u) == 0 ? 1 : 0;
    return n;
}

}  // namespace

int32_t GlyphCanvasEdge(int32_t cellWidth) {
    if (cellWidth < 0) cellWidth = 0;
    if (cellWidth > GLYPH_CELL_MAX) cellWidth = GLYPH_CELL_MAX;
    return GlyphCanvasSizeTable[cellWidth];
}

int BuildFontCatalogue() {
    FreeCatalogue();
    FillCatalogue();
    for (int32_t slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        SelectFontSlot(slot);
        FontSlotTable[slot].fontIndex = 0;
        for (const char* face : DEFAULT_FACES) {
            if (SelectSlotFontByName(face)) break;
        }
    }
    SelectFontSlot(0);
    InitFontSlots();
    return 0;
}

int InitFontSlots() {
    for (uint32_t b = 0; b < 256; b++) GlyphCoverageTable[b] = 256 * CountInk(b >> 4) + CountInk(b & 15u);
    for (int32_t i = 0; i < COVERAGE_ALPHA_ENTRIES; i++) {
        CoverageAlphaTable[i] = static_cast<uint8_t>(18 * i > 255 ? 255 : 18 * i);
    }
    for (int32_t s = 0; s < GLYPH_CANVAS_SIZE_ENTRIES; s++) GlyphCanvasSizeTable[s] = ((4 * s + 32) & ~31) + 32;
    for (int32_t slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        FontSlot& f = FontSlotTable[slot];
        f.cellWidth = 20;
        f.cellHeight = 20;
        f.bold = 0;
        f.colour1 = 0xFFFFFF;
        f.colour2 = 0xFFFFFF;
        f.gradientKind = 1;
        f.orientation = 0;
        f.smoothing = 1;
        f.blitMode = 0;
        FreeCanvas(&GlyphCanvasTable[slot]);
    }
    return 0;
}

void SelectFontSlot(int32_t n) {
    if (n >= 0 && n < FONT_SLOT_COUNT) CurrentFontSlot = n;
}

int SetSlotFontByIndex(int32_t n) {
    if (n < 0 || n >= FontCatalogue.count) return 0;
    FontSlotTable[CurrentFontSlot].fontIndex = n;
    return 1;
}

int SelectSlotFontByName(const char* text) {
    if (text == nullptr) return 0;
    for (int32_t i = 0; i < FontCatalogue.count; i++) {
        if (std::strcmp(FontCatalogue.names[i], text) == 0) {
            FontSlotTable[CurrentFontSlot].fontIndex = i;
            return 1;
        }
    }
    return 0;
}

const char* GetSlotFontName() { return GetFontName(FontSlotTable[CurrentFontSlot].fontIndex); }
int32_t GetSlotFontIndex() { return FontSlotTable[CurrentFontSlot].fontIndex; }

int8_t IsSlotFontProportional() {
    const int32_t n = FontSlotTable[CurrentFontSlot].fontIndex;
    if (n < 0 || n >= FontCatalogue.count) return 1;
    return static_cast<int8_t>(FontCatalogue.proportional[n]);
}

const char* GetFontName(int32_t n) {
    return n >= 0 && n < FontCatalogue.count ? FontCatalogue.names[n] : "";
}
uint8_t IsFontNonJapanese(int32_t n) {
    return n >= 0 && n < FontCatalogue.count ? FontCatalogue.notJapanese[n] : 1;
}
int32_t GetFontCount() { return FontCatalogue.count; }

void ReleaseGlyphCanvases() {
    for (GlyphCanvas& canvas : GlyphCanvasTable) FreeCanvas(&canvas);
    // The faces and the glyph cache go with the canvases; drawing again opens them again.
    ReleaseFontService();
}

void ReleaseFontCatalogue() {
    ReleaseGlyphCanvases();
    FreeCatalogue();
}
