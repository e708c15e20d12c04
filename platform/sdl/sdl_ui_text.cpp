// Text and fills for the pictures the SDL backend draws itself (see sdl_ui_text.h).
#include "platform/sdl/sdl_ui_text.h"

#include <cstring>

#include "platform/fonts.h"

int32_t SdlUiFontFace() {
    const FontFaceEntry* faces = nullptr;
    const int32_t count = ListFontFaces(&faces);
    for (int32_t i = 0; i < count; i++) {
        if (faces[i].japanese && OpenFontFace(i) == 0) return i;
    }
    return count > 0 && OpenFontFace(0) == 0 ? 0 : -1;
}

int32_t SdlUiCharBytes(const char* p) {
    const uint8_t b = static_cast<uint8_t>(p[0]);
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return lead && p[1] != '\0' ? 2 : 1;
}

int32_t SdlUiTextWidth(const char* text) {
    int32_t w = 0;
    for (const char* p = text; *p != '\0'; p += SdlUiCharBytes(p)) {
        w += SdlUiCharBytes(p) == 2 ? SDL_UI_FONT_HEIGHT : SDL_UI_FONT_HEIGHT / 2;
    }
    return w;
}

void SdlUiFill(std::vector<uint32_t>& px, int32_t w, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
    const int32_t h = static_cast<int32_t>(px.size()) / w;
    for (int32_t y = y0 < 0 ? 0 : y0; y < y1 && y < h; y++) {
        for (int32_t x = x0 < 0 ? 0 : x0; x < x1 && x < w; x++) px[y * w + x] = c;
    }
}

void SdlUiDrawText(std::vector<uint32_t>& px, int32_t w, int32_t face, const char* text, int32_t x, int32_t y,
                   uint32_t colour) {
    enum : int32_t { EDGE = 32 };
    uint8_t bits[EDGE * EDGE / 8];
    for (const char* p = text; *p != '\0'; p += SdlUiCharBytes(p)) {
        const int32_t n = SdlUiCharBytes(p);
        std::memset(bits, 0xFF, sizeof bits);
        const GlyphRequest request{face, SDL_UI_FONT_HEIGHT, 400, p, n};
        if (face >= 0 && RenderFontGlyph(&request, bits, EDGE) == 0) {
            for (int32_t gy = 0; gy < SDL_UI_FONT_HEIGHT; gy++) {
                for (int32_t gx = 0; gx < SDL_UI_FONT_HEIGHT; gx++) {
                    if ((bits[gy * (EDGE / 8) + gx / 8] >> (7 - gx % 8) & 1) == 0) {
                        SdlUiFill(px, w, x + gx, y + gy, x + gx + 1, y + gy + 1, colour);
                    }
                }
            }
        }
        x += n == 2 ? SDL_UI_FONT_HEIGHT : SDL_UI_FONT_HEIGHT / 2;
    }
}

void SdlUiShowPicture(SDL_Window* window, std::vector<uint32_t>& px, int32_t w, int32_t h) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
    if (src != nullptr) {
        SDL_BlitSurface(src, nullptr, surface, nullptr);
        SDL_FreeSurface(src);
    }
    SDL_UpdateWindowSurface(window);
}

void SdlUiHandBackEvents(std::vector<SDL_Event>& kept) {
    SDL_PumpEvents();
    SDL_FilterEvents(
        [](void*, SDL_Event* e) { return e->type == SDL_WINDOWEVENT && SDL_GetWindowFromID(e->window.windowID) == nullptr ? 0 : 1; },
        nullptr);
    for (SDL_Event& e : kept) SDL_PushEvent(&e);
}
