// The font service on fontconfig and FreeType (platform/fonts.h). Divisions: the face list
// (fontconfig, grouped into one entry per face name), opening faces and sizing them the way a
// cell height is meant (ascent plus descent), the substitute faces that draw a character the
// chosen face lacks (fontconfig's character-set match), rendering one glyph into a cache entry
// (1-bit or smoothed), the glyph cache, and painting a cache entry into the caller's 1-bit
// canvas. One lock serialises every public call: the main thread draws the backend's own text
// while the frame thread draws message text, and both share the faces and the cache.
#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/posix/text_conv.h"

namespace {

// ---- Faces ------------------------------------------------------------------------------------

// One file of a face: path and index inside the file; the FreeType face is opened on first use.
struct FaceFile {
    std::string path;
    int index = 0;
    int weight = 0;  // fontconfig weight
    FT_Face face = nullptr;
    bool failed = false;  // opening failed once: not tried again
    int32_t sizedHeight = 0;  // the cell height the face is sized for now (0: none yet)
    int32_t baseline = 0;     // its ascent in pixels at that height
};

struct Family {
    std::string name;  // CP932
    std::string utf8;  // the same name as fontconfig spells it
    uint8_t japanese = 0;
    uint8_t pitch = 2;
    FaceFile regular;
    FaceFile bold;  // path empty when the family has no bold file
    int regularRank = 0;  // how well the regular file fits: 0 none, 1 slanted, 2 bold, 3 regular
};

struct FontService {
    bool listed = false;
    bool fontconfigStarted = false;  // FcInit ran: FcFini releases what it holds
    std::vector<Family> families;
    // Substitute faces that are not listed (their name has no CP932 form),
    // found through FamilyOfFile; a deque, so that the pointers to them stay valid.
    std::deque<Family> unlisted;
    // The substitute face found for a listed face and a code point (null: none has the glyph).
    std::map<std::pair<int32_t, uint32_t>, Family*> substitutes;
    int32_t japaneseSans = -2;  // MatchJapaneseSansFace's answer, -2 until asked
    std::vector<FontFaceEntry> entries;
    FT_Library library = nullptr;
    const FontServiceHooks* hooks = nullptr;
    FontServiceHooks hookCopy{};
};
FontService Service;
std::recursive_mutex ServiceLock;  // recursive: a test hook may call back into the service

bool StartFontconfig() {
    if (!Service.fontconfigStarted && FcInit() == FcFalse) return false;
    Service.fontconfigStarted = true;
    return true;
}

FT_Library Library() {
    if (Service.library == nullptr && FT_Init_FreeType(&Service.library) != 0) Service.library = nullptr;
    return Service.library;
}

FT_Face OpenFile(FaceFile* file) {
    if (file->face != nullptr || file->failed || file->path.empty()) return file->face;
    FT_Library library = Library();
    if (library == nullptr || FT_New_Face(library, file->path.c_str(), file->index, &file->face) != 0) {
        file->face = nullptr;
        file->failed = true;
    }
    return file->face;
}

void CloseFile(FaceFile* file) {
    if (file->face != nullptr) FT_Done_Face(file->face);
    file->face = nullptr;
    file->sizedHeight = 0;
}

// The family name to list: the Japanese one when fontconfig has one, else the first.
const char* PickFamilyName(FcPattern* pattern) {
    FcChar8* first = nullptr;
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; i++) {
        if (first == nullptr) first = name;
        FcChar8* lang = nullptr;
        if (FcPatternGetString(pattern, FC_FAMILYLANG, i, &lang) == FcResultMatch &&
            std::strcmp(reinterpret_cast<const char*>(lang), "ja") == 0) {
            return reinterpret_cast<const char*>(name);
        }
    }
    return reinterpret_cast<const char*>(first);
}

// Closer to the regular weight (80) wins; on a tie the smaller path, so the pick is stable.
bool BetterRegular(const FaceFile& candidate, const FaceFile& held) {
    int a = std::abs(candidate.weight - FC_WEIGHT_REGULAR), b = std::abs(held.weight - FC_WEIGHT_REGULAR);
    return a != b ? a < b : candidate.path < held.path;
}
bool BetterBold(const FaceFile& candidate, const FaceFile& held) {
    if (held.path.empty()) return true;
    int a = std::abs(candidate.weight - FC_WEIGHT_BOLD), b = std::abs(held.weight - FC_WEIGHT_BOLD);
    return a != b ? a < b : candidate.path < held.path;
}

// Adds one face pattern to its family (by name).
void AddPattern(FcPattern* pattern, std::unordered_map<std::string, size_t>* byName) {
    const char* utf8 = PickFamilyName(pattern);
    FcChar8* path = nullptr;
    if (utf8 == nullptr || FcPatternGetString(pattern, FC_FILE, 0, &path) != FcResultMatch) return;
    std::string name;
    if (Utf8ToCp932(utf8, std::strlen(utf8), &name) != 0 || name.empty()) return;
    int slant = 0, weight = FC_WEIGHT_REGULAR, index = 0;
    FcPatternGetInteger(pattern, FC_SLANT, 0, &slant);
    FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    auto found = byName->find(name);
    if (found == byName->end()) {
        found = byName->emplace(name, Service.families.size()).first;
        Service.families.push_back(Family{});
        Service.families.back().name = name;
        Service.families.back().utf8 = utf8;
    }
    Family& family = Service.families[found->second];
    FaceFile file;
    file.path = reinterpret_cast<const char*>(path);
    file.index = index;
    file.weight = weight;
    // The regular file: an upright regular one, else an upright bold one, else any; the bold
    // file: an upright bold one.
    const bool upright = slant == FC_SLANT_ROMAN;
    const bool heavy = weight >= FC_WEIGHT_BOLD;
    const int rank = !upright ? 1 : heavy ? 2 : 3;
    if (rank > family.regularRank || (rank == family.regularRank && BetterRegular(file, family.regular))) {
        family.regular = file;
        family.regularRank = rank;
    }
    if (upright && heavy && BetterBold(file, family.bold)) family.bold = file;
    FcLangSet* langs = nullptr;
    if (FcPatternGetLangSet(pattern, FC_LANG, 0, &langs) == FcResultMatch &&
        FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang) {
        family.japanese = 1;
    }
}

bool EntryBefore(const Family& a, const Family& b) {
    if (a.japanese != b.japanese) return a.japanese > b.japanese;
    return a.name < b.name;  // std::string compares bytes as unsigned char
}

// Fixed pitch as the system's font mapper reads it: the face says so in its PostScript table,
// or its PANOSE proportion is "monospaced" (9), as CJK faces with half-width Latin letters do.
bool FixedPitch(FT_Face face) {
    if (FT_IS_FIXED_WIDTH(face)) return true;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    return os2 != nullptr && os2->panose[3] == 9;
}

void ListFromFontconfig() {
    Service.families.clear();
    if (!StartFontconfig()) return;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_LANG, FC_FILE, FC_INDEX,
                                            FC_WEIGHT, FC_SLANT, static_cast<char*>(nullptr));
    FcFontSet* set = pattern != nullptr && objects != nullptr ? FcFontList(nullptr, pattern, objects) : nullptr;
    std::unordered_map<std::string, size_t> byName;
    if (set != nullptr) {
        for (int i = 0; i < set->nfont; i++) AddPattern(set->fonts[i], &byName);
        FcFontSetDestroy(set);
    }
    if (objects != nullptr) FcObjectSetDestroy(objects);
    if (pattern != nullptr) FcPatternDestroy(pattern);
    // A bold file that also serves as the regular one is no bold of its own.
    for (Family& family : Service.families) {
        if (family.bold.path == family.regular.path && family.bold.index == family.regular.index) {
            family.bold = FaceFile{};
        }
    }
    std::sort(Service.families.begin(), Service.families.end(), EntryBefore);
    // Pitch as FreeType reads it from the regular file; faces that do not open are dropped.
    std::vector<Family> kept;
    for (Family& family : Service.families) {
        FT_Face face = OpenFile(&family.regular);
        if (face == nullptr) continue;
        family.pitch = FixedPitch(face) ? 1 : 2;
        kept.push_back(std::move(family));
    }
    Service.families = std::move(kept);
}

void ListOnce() {
    if (Service.listed) return;
    Service.listed = true;
    ListFromFontconfig();
    Service.entries.clear();
    for (const Family& family : Service.families) {
        Service.entries.push_back({family.name.c_str(), family.japanese, family.pitch});
    }
}

void ForgetFaces() {
    for (Family& family : Service.families) {
        CloseFile(&family.regular);
        CloseFile(&family.bold);
    }
    for (Family& family : Service.unlisted) {
        CloseFile(&family.regular);
        CloseFile(&family.bold);
    }
    Service.families.clear();
    Service.unlisted.clear();
    Service.substitutes.clear();
    Service.japaneseSans = -2;
    Service.entries.clear();
    Service.listed = false;
}

// ---- Substitute faces -------------------------------------------------------------------------

// The family that holds a font file: a listed one, else one kept as a substitute.
Family* FamilyOfFile(const char* path, int index) {
    for (Family& family : Service.families) {
        if ((family.regular.path == path && family.regular.index == index) ||
            (family.bold.path == path && family.bold.index == index)) {
            return &family;
        }
    }
    for (Family& family : Service.unlisted) {
        if (family.regular.path == path && family.regular.index == index) return &family;
    }
    Family& added = Service.unlisted.emplace_back();
    added.regular.path = path;
    added.regular.index = index;
    return &added;
}

// The fonts fontconfig ranks for a pattern (its family, language and characters), best first;
// the caller destroys the set. Null when fontconfig has none.
FcFontSet* SortedFonts(const char* family, const char* lang, FcCharSet* characters) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    if (family != nullptr) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    if (lang != nullptr) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    if (characters != nullptr) FcPatternAddCharSet(pattern, FC_CHARSET, characters);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    return set;
}

// The family of a font from a sorted set when the font has every character of characters and
// opens; else null.
Family* CoveringFamily(FcPattern* font, FcCharSet* characters) {
    FcCharSet* has = nullptr;
    FcChar8* path = nullptr;
    int index = 0;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || FcCharSetIsSubset(characters, has) == FcFalse ||
        FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch) {
        return nullptr;
    }
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    Family* family = FamilyOfFile(reinterpret_cast<const char*>(path), index);
    return OpenFile(&family->regular) != nullptr ? family : nullptr;
}

// The face that draws code point cp in the place of listed face number face, which lacks it:
// the first of fontconfig's ranking for the face's family (and Japanese, for a Japanese face)
// with cp in its character set, as the system's font linking would find it. Null when no
// installed face has it. Remembered per face and code point.
Family* SubstituteFamily(int32_t face, uint32_t cp) {
    const auto key = std::make_pair(face, cp);
    const auto known = Service.substitutes.find(key);
    if (known != Service.substitutes.end()) return known->second;
    const Family* own = &Service.families[static_cast<size_t>(face)];
    Family* found = nullptr;
    FcCharSet* characters = FcCharSetCreate();
    if (characters != nullptr && FcCharSetAddChar(characters, cp) == FcTrue) {
        FcFontSet* set = SortedFonts(own->utf8.c_str(), own->japanese ? "ja" : nullptr, characters);
        for (int i = 0; set != nullptr && i < set->nfont && found == nullptr; i++) {
            Family* family = CoveringFamily(set->fonts[i], characters);
            if (family != nullptr && family != own && FT_Get_Char_Index(family->regular.face, cp) != 0) found = family;
        }
        if (set != nullptr) FcFontSetDestroy(set);
    }
    if (characters != nullptr) FcCharSetDestroy(characters);
    Service.substitutes.emplace(key, found);
    return found;
}

// The listed face fontconfig ranks first for Japanese sans-serif text among those that also
// have the ASCII letters and digits; -1 when none has them.
int32_t JapaneseSansFace() {
    FcCharSet* latin = FcCharSetCreate();
    if (latin == nullptr) return -1;
    for (FcChar32 c = '0'; c <= 'z'; c++) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) FcCharSetAddChar(latin, c);
    }
    int32_t face = -1;
    FcFontSet* set = SortedFonts("sans-serif", "ja", latin);
    for (int i = 0; set != nullptr && i < set->nfont && face < 0; i++) {
        FcLangSet* langs = nullptr;
        if (FcPatternGetLangSet(set->fonts[i], FC_LANG, 0, &langs) != FcResultMatch ||
            FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangDifferentLang) {
            continue;
        }
        const Family* family = CoveringFamily(set->fonts[i], latin);
        for (size_t k = 0; family != nullptr && k < Service.families.size(); k++) {
            if (&Service.families[k] == family) face = static_cast<int32_t>(k);
        }
    }
    if (set != nullptr) FcFontSetDestroy(set);
    FcCharSetDestroy(latin);
    return face;
}

// ---- Glyph cache ------------------------------------------------------------------------------

// A rendered glyph placed in the cell: 1-bit ink rows (1 = ink, bit 7 leftmost) for the
// engine's 1-bit message canvases, or 8-bit coverage rows for smoothed text.
struct CachedGlyph {
    int32_t left;     // column of the first bitmap column in the cell
    int32_t top;      // row of the first bitmap row in the cell
    int32_t width;    // pixels
    int32_t rows;
    int32_t pitch;    // bytes per row
    int32_t advance;  // pixels to the next character's cell
    std::vector<uint8_t> ink;
};

struct GlyphKey {
    int32_t face;
    int32_t height;
    int32_t weight;
    uint32_t code;   // Shift-JIS: one byte, or lead byte * 256 + trail byte
    bool smooth;     // coverage rows rather than 1-bit rows
    bool operator==(const GlyphKey& o) const {
        return face == o.face && height == o.height && weight == o.weight && code == o.code && smooth == o.smooth;
    }
};
struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const {
        uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(k.face)) * 0x9E3779B97F4A7C15ull;
        h ^= (static_cast<uint64_t>(static_cast<uint32_t>(k.height)) << 32) ^ static_cast<uint64_t>(k.weight) << 20;
        h ^= k.code * 0xC2B2AE3D27D4EB4Full ^ static_cast<uint64_t>(k.smooth);
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

struct GlyphCache {
    std::unordered_map<GlyphKey, CachedGlyph, GlyphKeyHash> glyphs;
    int64_t bytes = 0;
    GlyphCacheStats stats{};
};
GlyphCache Cache;

// ---- Rendering --------------------------------------------------------------------------------

// The Unicode code point of a Shift-JIS character, or 0 when it has none.
uint32_t ToCodePoint(const char* character, int32_t bytes) {
    std::string utf8 = Cp932ToUtf8(character, static_cast<size_t>(bytes));
    const auto* u = reinterpret_cast<const unsigned char*>(utf8.data());
    uint32_t cp = 0;
    if (utf8.size() == 1) cp = u[0];
    else if (utf8.size() == 2) cp = ((u[0] & 0x1Fu) << 6) | (u[1] & 0x3Fu);
    else if (utf8.size() == 3) cp = ((u[0] & 0x0Fu) << 12) | ((u[1] & 0x3Fu) << 6) | (u[2] & 0x3Fu);
    else if (utf8.size() == 4) cp = ((u[0] & 0x07u) << 18) | ((u[1] & 0x3Fu) << 12) | ((u[2] & 0x3Fu) << 6) | (u[3] & 0x3Fu);
    return cp == 0xFFFD ? 0 : cp;
}

// Sizes face so that ascent and descent together are height pixels, as a cell height means;
// returns the ascent in pixels (the baseline's row). The ascent and descent are the face's
// Windows metrics when it has them (what a cell height is measured against), else its
// horizontal-header ones. A face of fixed bitmap sizes takes the size nearest to height.
int32_t SizeFace(FT_Face face, int32_t height) {
    if (!FT_IS_SCALABLE(face)) {
        if (face->num_fixed_sizes <= 0) return 0;
        int best = 0;
        for (int i = 1; i < face->num_fixed_sizes; i++) {
            if (std::abs(face->available_sizes[i].height - height) <
                std::abs(face->available_sizes[best].height - height)) {
                best = i;
            }
        }
        FT_Select_Size(face, best);
        return static_cast<int32_t>(face->size->metrics.ascender >> 6);
    }
    int64_t ascent = face->ascender, descent = -face->descender;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
        ascent = os2->usWinAscent;
        descent = os2->usWinDescent;
    }
    int64_t total = ascent + descent;
    if (total <= 0) {
        total = face->units_per_EM > 0 ? face->units_per_EM : 1;
        ascent = total;
    }
    // Nominal size in 26.6 pixels: height scaled from cell units to the em.
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
    request.height = static_cast<FT_Long>((static_cast<int64_t>(height) * 64 * face->units_per_EM + total / 2) / total);
    request.width = 0;
    if (request.height < 1) request.height = 1;
    FT_Request_Size(face, &request);
    return static_cast<int32_t>((ascent * height + total / 2) / total);
}

// The file of a family to draw with at a weight: the bold file for 700 when there is one, else
// the regular file (*synthetic then says the ink must be widened). Null when it does not open.
FaceFile* FileForWeight(Family& family, int32_t weight, bool* synthetic) {
    const bool wantBold = weight >= 700;
    *synthetic = false;
    if (wantBold && OpenFile(&family.bold) != nullptr) return &family.bold;
    if (OpenFile(&family.regular) == nullptr) return nullptr;
    *synthetic = wantBold;
    return &family.regular;
}

// The file sized for a cell height; returns its baseline row.
int32_t SizeFile(FaceFile* file, int32_t height) {
    if (file->sizedHeight != height) {
        file->baseline = SizeFace(file->face, height);
        file->sizedHeight = height;
    }
    return file->baseline;
}

// Copies FreeType's bitmap into the entry: 1-bit rows for the canvases (grey pixels of an
// embedded bitmap count as ink from half coverage), coverage bytes when smooth.
void CopyBitmap(const FT_Bitmap& bitmap, bool smooth, CachedGlyph* out) {
    out->width = static_cast<int32_t>(bitmap.width);
    out->rows = static_cast<int32_t>(bitmap.rows);
    out->pitch = smooth ? out->width : (out->width + 7) / 8;
    out->ink.assign(static_cast<size_t>(out->pitch) * static_cast<size_t>(out->rows), 0);
    // A bitmap that flows upwards has its top row last in memory.
    const ptrdiff_t top = bitmap.pitch < 0 ? -static_cast<ptrdiff_t>(bitmap.pitch) * (out->rows - 1) : 0;
    for (int32_t r = 0; r < out->rows; r++) {
        const unsigned char* src = bitmap.buffer + top + static_cast<ptrdiff_t>(r) * bitmap.pitch;
        uint8_t* dst = &out->ink[static_cast<size_t>(r) * static_cast<size_t>(out->pitch)];
        const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
        if (mono && !smooth) {
            std::memcpy(dst, src, static_cast<size_t>(out->pitch));
            if (out->width % 8 != 0) dst[out->pitch - 1] &= static_cast<uint8_t>(0xFF00 >> (out->width % 8));
            continue;
        }
        for (int32_t c = 0; c < out->width; c++) {
            const uint8_t v = mono ? ((src[c >> 3] >> (7 - (c & 7)) & 1) != 0 ? 255 : 0) : src[c];
            if (smooth) dst[c] = v;
            else if (v >= 128) dst[c >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
        }
    }
}

// Widens the ink to the right by shift pixels (synthetic bold for faces without a bold file):
// each pixel takes the most ink of itself and the shift pixels to its left.
void Embolden(CachedGlyph* glyph, int32_t shift, bool smooth) {
    const int32_t width = glyph->width + shift;
    const int32_t pitch = smooth ? width : (width + 7) / 8;
    std::vector<uint8_t> ink(static_cast<size_t>(pitch) * static_cast<size_t>(glyph->rows), 0);
    for (int32_t r = 0; r < glyph->rows; r++) {
        const uint8_t* src = &glyph->ink[static_cast<size_t>(r) * static_cast<size_t>(glyph->pitch)];
        uint8_t* dst = &ink[static_cast<size_t>(r) * static_cast<size_t>(pitch)];
        for (int32_t c = 0; c < glyph->width; c++) {
            if (smooth) {
                for (int32_t s = 0; s <= shift; s++) dst[c + s] = std::max(dst[c + s], src[c]);
                continue;
            }
            if ((src[c >> 3] & (0x80 >> (c & 7))) == 0) continue;
            for (int32_t s = 0; s <= shift; s++) dst[(c + s) >> 3] |= static_cast<uint8_t>(0x80 >> ((c + s) & 7));
        }
    }
    glyph->width = width;
    glyph->pitch = pitch;
    glyph->ink = std::move(ink);
}

// Renders one glyph through FreeType into a cache entry. A character the face lacks is drawn
// from the face that stands in for it, on the face's own baseline; one that no face has draws
// no ink and advances half a cell (one byte) or a whole cell (two bytes). -1 when the face
// does not open.
int RenderIntoEntry(const GlyphRequest& request, bool smooth, CachedGlyph* out) {
    *out = CachedGlyph{};
    out->advance = request.characterBytes == 2 ? request.height : request.height / 2;
    if (request.face < 0 || static_cast<size_t>(request.face) >= Service.families.size()) return -1;
    bool synthetic = false;
    FaceFile* file = FileForWeight(Service.families[static_cast<size_t>(request.face)], request.weight, &synthetic);
    if (file == nullptr) return -1;
    uint32_t cp = ToCodePoint(request.character, request.characterBytes);
    if (cp == 0 || request.height <= 0) return 0;
    const int32_t baseline = SizeFile(file, request.height);
    FT_UInt index = FT_Get_Char_Index(file->face, cp);
    if (index == 0) {
        Family* substitute = SubstituteFamily(request.face, cp);
        file = substitute != nullptr ? FileForWeight(*substitute, request.weight, &synthetic) : nullptr;
        if (file == nullptr) return 0;
        SizeFile(file, request.height);
        index = FT_Get_Char_Index(file->face, cp);
        if (index == 0) return 0;
    }
    FT_Face face = file->face;
    // The engine's 1-bit message canvases take unhinted outlines: every FreeType version then puts the same
    // pixels for the same outline. Smoothed text is hinted lightly (crisper stems) from the
    // outline, never from an embedded 1-bit strike.
    const FT_Int32 flags = smooth ? FT_LOAD_TARGET_LIGHT | (FT_IS_SCALABLE(face) ? FT_LOAD_NO_BITMAP : 0)
                                  : FT_LOAD_TARGET_MONO | FT_LOAD_NO_HINTING;
    if (FT_Load_Glyph(face, index, flags) != 0) return 0;
    if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(face->glyph, smooth ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) {
        return 0;
    }
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    // Outlines come out 1-bit or grey as asked; embedded bitmaps may be either; other forms
    // draw nothing.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return 0;
    out->left = face->glyph->bitmap_left;
    out->top = baseline - face->glyph->bitmap_top;
    out->advance = static_cast<int32_t>((face->glyph->advance.x + 32) >> 6);
    CopyBitmap(bitmap, smooth, out);
    // About one pixel at message sizes, growing with the size as a stroke does.
    if (synthetic) {
        const int32_t shift = std::max(1, request.height / 24);
        Embolden(out, shift, smooth);
        out->advance += shift;
    }
    return 0;
}

// The cache entry of a request, rendered on a miss and kept; null when the face does not open.
const CachedGlyph* CachedEntry(const GlyphRequest& request, bool smooth) {
    const auto* c = reinterpret_cast<const uint8_t*>(request.character);
    GlyphKey key{request.face, request.height, request.weight >= 700 ? 700 : 400,
                 request.characterBytes == 2 ? (c[0] * 256u + c[1]) : c[0], smooth};
    auto found = Cache.glyphs.find(key);
    if (found != Cache.glyphs.end()) {
        Cache.stats.hits += 1;
        return &found->second;
    }
    CachedGlyph glyph;
    if (RenderIntoEntry(request, smooth, &glyph) != 0) return nullptr;
    Cache.stats.misses += 1;
    const int64_t size = static_cast<int64_t>(glyph.ink.size()) + static_cast<int64_t>(sizeof glyph);
    if (Cache.bytes + size > GLYPH_CACHE_BYTES) {
        Cache.glyphs.clear();
        Cache.bytes = 0;
    }
    Cache.bytes += size;
    return &Cache.glyphs.emplace(key, std::move(glyph)).first->second;
}

// Clears the canvas bits under the glyph's ink (0 = ink), cutting at the canvas edges. Whole ink
// bytes are shifted into place where they fall inside the canvas; pixels at the edges go one by
// one.
void PaintGlyph(const CachedGlyph& glyph, uint8_t* bits, int32_t edge) {
    const int32_t rowBytes = edge / 8;
    const int32_t width = rowBytes * 8;
    for (int32_t r = 0; r < glyph.rows; r++) {
        const int32_t y = glyph.top + r;
        if (y < 0 || y >= edge) continue;
        const uint8_t* src = &glyph.ink[static_cast<size_t>(r) * static_cast<size_t>(glyph.pitch)];
        uint8_t* dst = bits + static_cast<ptrdiff_t>(y) * rowBytes;
        for (int32_t b = 0; b < glyph.pitch; b++) {
            const uint8_t v = src[b];
            if (v == 0) continue;
            const int32_t x = glyph.left + b * 8;  // the canvas column of the byte's bit 7
            if (x >= 0 && x + 8 <= width) {
                const int32_t at = x >> 3, shift = x & 7;
                dst[at] &= static_cast<uint8_t>(~(v >> shift));
                if (shift != 0) dst[at + 1] &= static_cast<uint8_t>(~(v << (8 - shift)));
                continue;
            }
            for (int32_t c = 0; c < 8; c++) {
                const int32_t px = x + c;
                if ((v & (0x80 >> c)) != 0 && px >= 0 && px < width) dst[px >> 3] &= static_cast<uint8_t>(~(0x80 >> (px & 7)));
            }
        }
    }
}

}  // namespace

// ---- Public -------------------------------------------------------------------------------------

int32_t ListFontFaces(const FontFaceEntry** entries) {
    std::lock_guard<std::recursive_mutex> hold(ServiceLock);
    if (Service.hooks != nullptr && Service.hooks->listFaces != nullptr) return Service.hooks->listFaces(entries);
    ListOnce();
    *entries = Service.entries.empty() ? nullptr : Service.entries.data();
    return static_cast<int32_t>(Service.entries.size());
}

int32_t FindFontFace(const char* name) {
    const FontFaceEntry* entries = nullptr;
    std::lock_guard<std::recursive_mutex> hold(ServiceLock);
    const int32_t count = ListFontFaces(&entries);
    for (int32_t i = 0; name != nullptr && i < count; i++) {
        if (std::strcmp(entries[i].name, name) == 0) return i;
    }
    return -1;
}

int32_t MatchJapaneseSansFace() {
    std::lock_guard<std::recursive_mutex> hold(ServiceLock);
    ListOnce();
    if (Service.japaneseSans == -2) Service.japaneseSans = StartFontconfig() ? JapaneseSansFace() : -1;
    return Service.japaneseSans;
}

int AddFontFile(const char* path) {
    std::lock_guard<std::recursive_mutex> hold(ServiceLock);
    if (!StartFontconfig()) return -1;
    if (FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path)) == FcFalse) return -1;
    ForgetFaces();
    ClearGlyphCache();
    return 0;
}

int OpenFontFace(int32_t face) {
    std::lock_guard<std::recursive_mutex> hold(ServiceLock);
    if (Service.hooks != nullptr && Service.hooks->openFace != nullptr) return Service.hooks->openFace(face);
    ListOnce();
    if (face < 0 || static_cast<size_t>(face) >= Service.families.size()) return -1;
    return OpenFile(&Service.families[static_cast<size_t>(face)].regular) != nullptr ? 0 : -1;
}

int RenderFontGlyph(const GlyphRequest* request, uint8_t* bits, int32_t edge) {
    std::lock_guard<std::recursive_mutex> hold(ServiceLock);
    if (Service.hooks != nullptr && Service.hooks->renderGlyph != nullptr) {
        return Service.hooks->renderGlyph(request, bits, edge);
    }
    ListOnce();
    if (request->characterBytes < 1 || request->characterBytes > 2) return 0;
    const CachedGlyph* glyph = CachedEntry(*request, false);
    if (glyph == nullptr) return -1;
    PaintGlyph(*glyph, bits, edge);
    return 0;
}

int RenderSmoothGlyph(const GlyphRequest* request, SmoothGlyph* out) {
    std::lock_guard<std::recursive_mutex> hold(ServiceLock);
    *out = SmoothGlyph{};
    ListOnce();
    if (request->characterBytes < 1 || request->characterBytes > 2) return 0;
    const CachedGlyph* glyph = CachedEntry(*request, true);
    if (glyph == nullptr) return -1;
    out->left = glyph->left;
    out->top = glyph->top;
    out->width = glyph->width;
    out->rows = glyph->rows;
    out->advance = glyph->advance;
    out->coverage = glyph->ink;
    return 0;
}

int32_t FontGlyphAdvance(const GlyphRequest* request) {
    std::lock_guard<std::recursive_mutex> hold(ServiceLock);
    ListOnce();
    if (request->characterBytes < 1 || request->characterBytes > 2) return 0;
    const CachedGlyph* glyph = CachedEntry(*request, true);
    return glyph != nullptr ? glyph->advance : -1;
}

void SetFontServiceHooks(const FontServiceHooks* hooks) {
    std::lock_guard<std::recursive_mutex> hold(ServiceLock);
    if (hooks == nullptr) {
        Service.hooks = nullptr;
        return;
    }
    Service.hookCopy = *hooks;
    Service.hooks = &Service.hookCopy;
}

GlyphCacheStats GetGlyphCacheStats() {
    std::lock_guard<std::recursive_mutex> hold(ServiceLock);
    return Cache.stats;
}

void ClearGlyphCache() {
    std::lock_guard<std::recursive_mutex> hold(ServiceLock);
    Cache.glyphs.clear();
    Cache.bytes = 0;
    Cache.stats = GlyphCacheStats{};
}

void ReleaseFontService() {
    std::lock_guard<std::recursive_mutex> hold(ServiceLock);
    ForgetFaces();
    ClearGlyphCache();
    if (Service.library != nullptr) FT_Done_FreeType(Service.library);
    Service.library = nullptr;
    if (Service.fontconfigStarted) FcFini();
    Service.fontconfigStarted = false;
}
