// Text and fills for the pictures the SDL backend draws itself (see sdl_ui_text.h).
#include "platform/sdl/sdl_ui_text.h"

#include <cstring>

#include "platform/fonts.h"
#include "platform/sdl/sdl_internal.h"

namespace {

// "IPA Pゴシック" and "IPAゴシック" in CP932.
const char* const UI_FACES[] = {
    "\x49\x50\x41\x20\x50\x83\x53\x83\x56\x83\x62\x83\x4E",
    "\x49\x50\x41\x83\x53\x83\x56\x83\x62\x83\x4E",
};

// Blends colour over the pixel by coverage (0..255), channel by channel, rounded.
uint32_t Blend(uint32_t under, uint32_t colour, uint32_t coverage) {
    // The result is always opaque: alpha is set to 0xFF whatever either input held, and only the
    // three colour channels below it are blended.
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t a = under >> shift & 0xFFu, b = colour >> shift & 0xFFu;
        // The +127 rounds to nearest; for example, an under channel of 0, a colour channel of 255
        // and coverage 128 give (0 + 32640 + 127) / 255 = 128.
        out |= ((a * (255 - coverage) + b * coverage + 127) / 255) << shift;
    }
    return out;
}

}  // namespace

// The choice is not remembered here: each call searches and opens again, and SdlUiCharWidth calls
// it once per character.
int32_t SdlUiFontFace() {
    for (const char* name : UI_FACES) {
        const int32_t face = FindFontFace(name);
        if (face >= 0 && OpenFontFace(face) == 0) return face;
    }
    const int32_t matched = MatchJapaneseSansFace();
    if (matched >= 0 && OpenFontFace(matched) == 0) return matched;
    const FontFaceEntry* faces = nullptr;
    const int32_t count = ListFontFaces(&faces);
    // The last resort goes by index order; with no faces listed or none opening, the result is -1.
    for (int32_t i = 0; i < count; i++) {
        if (OpenFontFace(i) == 0) return i;
    }
    return -1;
}

int32_t SdlUiCharBytes(const char* p) {
    const uint8_t b = static_cast<uint8_t>(p[0]);
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    // A lead byte just before the terminator counts as one byte, so a walk over the text never
    // steps past the terminator.
    return lead && p[1] != '\0' ? 2 : 1;
}

int32_t SdlUiCharWidth(const char* p) {
    const int32_t n = SdlUiCharBytes(p);
    const GlyphRequest request{SdlUiFontFace(), UI_FONT_HEIGHT, 400, p, n};
    const int32_t advance = request.face >= 0 ? FontGlyphAdvance(&request) : -1;
    if (advance >= 0) return advance;
    // Without a face or an advance: 8 pixels for one byte, 16 for two.
    return n == 2 ? UI_FONT_HEIGHT : UI_FONT_HEIGHT / 2;
}

int32_t SdlUiTextWidth(const char* text) {
    int32_t w = 0;
    for (const char* p = text; *p != '\0'; p += SdlUiCharBytes(p)) w += SdlUiCharWidth(p);
    return w;
}

void SdlUiFill(std::vector<uint32_t>& px, int32_t w, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
    // The height is the vector's size divided by w, so w must be positive; 100 pixels at w 30 give
    // h 3, and the last 10 pixels are never touched.
    const int32_t h = static_cast<int32_t>(px.size()) / w;
    // Negative starts clamp to 0 and ends clamp to the picture; an empty or inverted rectangle
    // fills nothing.
    for (int32_t y = y0 < 0 ? 0 : y0; y < y1 && y < h; y++) {
        for (int32_t x = x0 < 0 ? 0 : x0; x < x1 && x < w; x++) px[y * w + x] = c;
    }
}

void SdlUiDrawText(std::vector<uint32_t>& px, int32_t w, int32_t face, const char* text, int32_t x, int32_t y,
                   uint32_t colour) {
    const int32_t h = static_cast<int32_t>(px.size()) / w;
    SmoothGlyph glyph;
    for (const char* p = text; *p != '\0'; p += SdlUiCharBytes(p)) {
        const int32_t n = SdlUiCharBytes(p);
        const GlyphRequest request{face, UI_FONT_HEIGHT, 400, p, n};
        // A character that cannot be rendered still moves the pen by the fallback width, so the
        // characters after it keep their places.
        if (face < 0 || RenderSmoothGlyph(&request, &glyph) != 0) {
            x += n == 2 ? UI_FONT_HEIGHT : UI_FONT_HEIGHT / 2;
            continue;
        }
        for (int32_t gy = 0; gy < glyph.rows; gy++) {
            const int32_t py = y + glyph.top + gy;
            if (py < 0 || py >= h) continue;
            for (int32_t gx = 0; gx < glyph.width; gx++) {
                const int32_t px_x = x + glyph.left + gx;
                const uint32_t coverage = glyph.coverage[static_cast<size_t>(gy) * glyph.width + gx];
                // Zero coverage is skipped, so transparent parts of a glyph leave the picture's
                // pixels as they were.
                if (coverage == 0 || px_x < 0 || px_x >= w) continue;
                uint32_t& at = px[static_cast<size_t>(py) * w + px_x];
                at = Blend(at, colour, coverage);
            }
        }
        x += glyph.advance;
    }
}

void SdlUiShowPicture(SDL_Window* window, std::vector<uint32_t>& px, int32_t w, int32_t h) {
    if (SdlX11ConnectionLost()) return;  // SDL would wait for ever for the X server's answer
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    // SDL uses the vector's memory in place as ARGB8888 rows of w * 4 bytes, so px must hold at
    // least w * h pixels; the blit converts the picture to the surface's format.
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
    if (src != nullptr) {
        SDL_BlitSurface(src, nullptr, surface, nullptr);
        SDL_FreeSurface(src);
    }
    // The surface is still pushed to the screen when wrapping failed, and it then shows what the
    // surface already held.
    SDL_UpdateWindowSurface(window);
}
