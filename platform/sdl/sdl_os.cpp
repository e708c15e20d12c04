// The SDL backend's clipboard (SDL's, in UTF-8, converted from and to CP932) and foreign windows:
// an X11 window of another program wrapped with SDL_CreateWindowFrom, after checking that the id
// names a living window.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/posix/text_conv.h"
#include "platform/sdl/sdl_internal.h"

namespace {

enum : size_t { CLIPBOARD_CONVERT_LIMIT = 65536 };  // UTF-8 bytes of clipboard text converted

// Cuts UTF-8 text at a code-point boundary at or below limit bytes.
size_t Utf8Cut(const char* text, size_t length, size_t limit) {
    if (length <= limit) return length;
    size_t cut = limit;
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) cut--;
    return cut;
}

std::map<uint32_t, uint64_t> adopted;  // engine handle -> X window id

}  // namespace

int32_t SdlSetClipboardText(const char* text) {
    if (text == nullptr || !SdlEnsureVideo()) return -1;
    return SDL_SetClipboardText(Cp932ToUtf8(text).c_str()) == 0 ? 0 : -1;
}

char* SdlGetClipboardText() {
    if (!SdlEnsureVideo() || !SDL_HasClipboardText()) return nullptr;
    char* utf8 = SDL_GetClipboardText();
    if (utf8 == nullptr) return nullptr;
    size_t length = Utf8Cut(utf8, strlen(utf8), CLIPBOARD_CONVERT_LIMIT);
    std::string text = SdlUtf8ToCp932Lenient(utf8, length);
    SDL_free(utf8);
    char* out = static_cast<char*>(malloc(text.size() + 1));
    if (out != nullptr) memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

std::string SdlUtf8ToCp932Lenient(const char* text, size_t length) {
    std::string out;
    if (Utf8ToCp932(text, length, &out) == 0) return out;
    out.clear();
    for (size_t i = 0; i < length;) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + n > length) n = length - i;
        std::string one;
        out += Utf8ToCp932(text + i, n, &one) == 0 ? one : std::string("?");
        i += n;
    }
    return out;
}

uint32_t SdlAdoptForeignWindow(uint64_t native_id) {
    if (!SdlEnsureVideo() || std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return 0;
    if (!SdlX11WindowExists(native_id)) return 0;
    SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(native_id)));
    if (window == nullptr) return 0;
    // A software renderer draws into any visual the other program chose.
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == nullptr) {
        SDL_DestroyWindow(window);
        return 0;
    }
    uint32_t handle = SdlAddWindow(window, renderer);
    adopted[handle] = native_id;
    return handle;
}

int32_t SdlForeignWindowAlive(uint32_t window) {
    auto it = adopted.find(window);
    if (it == adopted.end() || SdlFindWindow(window) == nullptr) return 0;
    return SdlX11WindowExists(it->second) ? 1 : 0;
}
