// Screen-saver modes (see screen_saver.h).
#include "host/screen_saver.h"

#include <cstdlib>
#include <cstring>

#include "core/data_files.h"
#include "core/engine_paths.h"
#include "core/errors.h"
#include "core/pack_files.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "platform/posix/files.h"

namespace {

// PREVIEW_REPAINT_MS is the longest gap between preview repaints when no paint message arrives.
enum : uint32_t {
    TRAILER_PICTURE = 16,   // the picture's place after the trailer start
    PICTURE_HEADER = 54,    // file header and BITMAPINFOHEADER
    PREVIEW_REPAINT_MS = 100,
};
// Bounds both the decoded picture and the preview's client area, so a row of w * 4 bytes stays
// within int32_t.
constexpr int32_t PICTURE_SIDE_LIMIT = 8192;

// Little-endian: bytes 01 02 00 00 give 0x201.
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The preview's frame: black, with the picture at 1:1 in the top-left corner.
void PaintPreview(uint32_t window, const SaverPicture& picture) {
    PlatformRect client;
    if (Platform->GetClientRect(window, &client) != 0) return;
    int32_t w = client.right - client.left, h = client.bottom - client.top;
    if (w <= 0 || h <= 0 || w > PICTURE_SIDE_LIMIT || h > PICTURE_SIDE_LIMIT) return;
    // Zero-filled, so everything the picture does not cover stays black.
    std::vector<uint8_t> frame(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    // Copies only the overlap: a 300-pixel-wide picture in a 200-wide window copies 200 pixels of
    // each row.
    int32_t cw = picture.width < w ? picture.width : w;
    int32_t ch = picture.height < h ? picture.height : h;
    for (int32_t y = 0; y < ch; y++) {
        // Source and destination advance by their own strides, picture.width * 4 and w * 4.
        memcpy(&frame[static_cast<size_t>(y) * w * 4], &picture.pixels[static_cast<size_t>(y) * picture.width * 4],
               static_cast<size_t>(cw) * 4);
    }
    Platform->Present(window, frame.data(), w, h, w * 4, nullptr, nullptr);
}

}  // namespace

// window is cleared first, so every mode but the preview reports 0.
int ScreenSaverModeOf(int argc, char** argv, uint64_t* window) {
    *window = 0;
    int count = argc - 1;  // arguments after the program name
    if (count == 0) return SAVER_ABOUT;
    const char* first = argv[1];
    char letter = 0;
    // A letter is taken only after a leading "/" or "-"; | 0x20 lower-cases ASCII letters, so "/P"
    // reads as 'p'.
    if (first != nullptr && (first[0] == '/' || first[0] == '-') && first[1] != '\0') {
        letter = static_cast<char>(first[1] | 0x20);
    }
    // The preview needs exactly two arguments; a non-numeric or non-positive id gives window 0,
    // which the preview rejects.
    if (count == 2 && letter == 'p') {
        long id = atol(argv[2]);
        *window = id > 0 ? static_cast<uint64_t>(id) : 0;
        return SAVER_PREVIEW;
    }
    if (count == 2 && letter == 'a') return SAVER_PASSWORD;
    // "/c" counts only alone; "/c" with a second argument, "/a" alone, or an unknown letter falls
    // through to the saver.
    if (count == 1 && letter == 'c') return SAVER_ABOUT;
    return SAVER_RUN;
}

bool DecodeSaverPicture(const uint8_t* image, size_t size, SaverPicture* out) {
    *out = SaverPicture();
    // The "BM" signature and the whole 54-byte header must be present before the fields at offsets
    // 18 to 29 are read.
    if (image == nullptr || size < PICTURE_HEADER || image[0] != 'B' || image[1] != 'M') return false;
    int32_t width = static_cast<int32_t>(U32(image + 18));
    int32_t height = static_cast<int32_t>(U32(image + 22));
    uint16_t bits = static_cast<uint16_t>(image[28] | image[29] << 8);
    bool topDown = height < 0;
    // A negative height marks top-down rows; INT32_MIN cannot be negated, so it becomes 0 and is
    // refused below.
    if (topDown) height = height == INT32_MIN ? 0 : -height;
    if (bits != 24 || width <= 0 || height <= 0 || width > PICTURE_SIDE_LIMIT || height > PICTURE_SIDE_LIMIT) {
        return false;
    }
    // Rows are taken unpadded, starting right after the header.
    size_t row = static_cast<size_t>(width) * 3;
    // Division avoids overflow: width 100 gives 300-byte rows, so 30054 bytes hold 100 rows and a
    // height of 101 fails.
    if ((size - PICTURE_HEADER) / row < static_cast<size_t>(height)) return false;  // bounded by the data
    out->width = width;
    out->height = height;
    out->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    for (int32_t y = 0; y < height; y++) {
        // A bottom-up file stores its last row first: with height 4, output row 0 reads stored row
        // 3.
        const uint8_t* src = image + PICTURE_HEADER + row * static_cast<size_t>(topDown ? y : height - 1 - y);
        uint8_t* dst = &out->pixels[static_cast<size_t>(y) * width * 4];
        for (int32_t x = 0; x < width; x++) {
            dst[x * 4 + 0] = src[x * 3 + 0];
            dst[x * 4 + 1] = src[x * 3 + 1];
            dst[x * 4 + 2] = src[x * 3 + 2];
            dst[x * 4 + 3] = 255;
        }
    }
    return true;
}

std::vector<uint8_t> ReadScreenSaverImage() {
    std::vector<uint8_t> image;
    PlatformFile* f = OpenFileForRead(ExecutablePath);
    if (f == nullptr) return image;
    uint8_t word[4];
    // The size word sits 8 bytes after the trailer start and the picture 16 bytes after it.
    uint64_t start = static_cast<uint64_t>(BareExecutableSize) + TRAILER_PICTURE;
    uint64_t length = FileLength(f);
    // start <= length keeps length - start from wrapping below.
    if (ReadFileAt(f, static_cast<uint64_t>(BareExecutableSize) + 8, word, 4) == 4 && start <= length) {
        uint64_t size = U32(word);
        // A word of 5000 with only 3000 bytes after start reads 3000.
        if (size > length - start) size = length - start;  // only the bytes that are there
        image.resize(static_cast<size_t>(size));
        if (ReadFileAt(f, start, image.data(), image.size()) != image.size()) image.clear();
    }
    CloseFile(f);
    return image;
}

int RunScreenSaverPreview(uint64_t window) {
    if (window == 0 || Platform->AdoptForeignWindow == nullptr) return 1;
    uint32_t preview = Platform->AdoptForeignWindow(window);
    if (preview == 0) return 1;
    SaverPicture picture;
    std::vector<uint8_t> image = ReadScreenSaverImage();
    // A failed decode leaves the picture empty, so PaintPreview copies nothing.
    DecodeSaverPicture(image.data(), image.size(), &picture);  // no picture: the window stays black
    uint32_t last = Platform->GetTime();
    PaintPreview(preview, picture);
    while (Platform->ForeignWindowAlive(preview)) {
        Platform->PumpEvents();
        bool paint = false;
        EngineMessage message;
        // Every queued message is drained each pass; only paint messages for the preview window
        // count.
        while (PeekEngineMessage(&message, 1)) {
            if (message.window == preview && message.kind == KR_WM_PAINT) paint = true;
        }
        uint32_t now = Platform->GetTime();
        // Unsigned subtraction keeps the interval right when the time counter wraps.
        if (paint || now - last >= PREVIEW_REPAINT_MS) {
            PaintPreview(preview, picture);
            last = now;
        }
        Platform->Sleep(20);
    }
    Platform->DestroyWindow(preview);
    return 0;
}

int RunScreenSaverMode(int argc, char** argv) {
    uint64_t window = 0;
    switch (ScreenSaverModeOf(argc, argv, &window)) {
    // The preview's own result is ignored; the program ends either way.
    case SAVER_PREVIEW: RunScreenSaverPreview(window); return 1;
    case SAVER_PASSWORD: return 1;
    case SAVER_ABOUT:
        // "情報" and "スクリーンセーバー\n\nVersion 1.00", in CP932 like every engine text.
        ShowMessageBox("\x8F\xEE\x95\xF1", "%s", "\x83\x58\x83\x4E\x83\x8A\x81\x5B\x83\x93\x83\x5A\x81\x5B\x83\x6F\x81\x5B\n\nVersion 1.00");
        return 1;
    default: return 0;
    }
}
