// The GIF reader: the block walk over the file (image descriptors, graphic control, comment,
// plain-text and application extensions, trailer), the frame table, the LZW decoder, and the
// copy of the first frame into the CG.
//
// Every read goes through a cursor that gives 0 bytes past the end of the file, so a cut file
// ends in an unrecognised block and fails. The LZW decoder checks every code against its tables
// and its stack; a bad code ends that row's decoding and the next row goes on from the input.
#include "image/gif_reader.h"

#include <cstdlib>
#include <cstring>

#include "core/data_files.h"
#include "core/errors.h"
#include "image/image_load.h"

namespace {

// ---- In-memory cursor ------------------------------------------------------------------------

struct GifCursor {
    const uint8_t* data;
    size_t size;
    size_t position;  // never above size
};

uint8_t ReadMemByte(GifCursor* c) {
    if (c->position >= c->size) return 0;
    return c->data[c->position++];
}
uint16_t ReadMemU16(GifCursor* c) {
    const uint8_t lo = ReadMemByte(c);
    return static_cast<uint16_t>(lo | ReadMemByte(c) << 8);
}
// Copies what remains of n bytes and fills the rest of out with zero bytes.
void ReadMemBlock(GifCursor* c, uint8_t* out, size_t n) {
    const size_t have = c->size - c->position < n ? c->size - c->position : n;
    std::memcpy(out, c->data + c->position, have);
    std::memset(out + have, 0, n - have);
    c->position += have;
}
void SkipMem(GifCursor* c, size_t n) {
    c->position = c->size - c->position < n ? c->size : c->position + n;
}
// Skips data sub-blocks up to and including the zero-size terminator.
void SkipDataSubBlocks(GifCursor* c) {
    for (uint8_t n = ReadMemByte(c); n != 0; n = ReadMemByte(c)) SkipMem(c, n);
}

// ---- LZW decoder -----------------------------------------------------------------------------

enum : int32_t {
    LZW_NO_CODE = 4098,    // prefix of an unused table entry; "no previous code"
    LZW_TABLE_SIZE = 4096,
    LZW_MAX_CODE = 4095,
    LZW_STACK_SIZE = 4095,
    LZW_MAX_BITS = 12,
};

struct GifLzwState {
    GifCursor* cursor;
    int32_t minCodeSize;   // 1..11
    int32_t clearCode;     // 2^minCodeSize
    int32_t endCode;       // clearCode + 1
    int32_t nextCode;      // one ahead of the next table entry after each code read; at most 4098
    int32_t width;         // bits of the next code, minCodeSize + 1 .. 12
    int32_t limit;         // 2^width
    int32_t previous;      // the last code, LZW_NO_CODE after a clear
    uint32_t accumulator;  // bits not yet used, least significant first
    int32_t bitCount;      // bits held in accumulator
    uint8_t block[256];    // the current data sub-block
    int32_t blockPosition;
    int32_t blockSize;
    int32_t lastBlockSize; // size byte of the last sub-block read; 0 once the terminator came
    uint8_t endOfData;     // the terminator was read: further bytes are 0
    int32_t stackSize;     // characters waiting on stack, popped last-in first
    uint8_t stack[LZW_STACK_SIZE];
    uint8_t suffix[LZW_TABLE_SIZE];
    uint16_t prefix[LZW_TABLE_SIZE];
};

void ResetLzwTable(GifLzwState* s) {
    for (uint16_t& p : s->prefix) p = LZW_NO_CODE;
    s->nextCode = s->endCode + 1;
    s->width = s->minCodeSize + 1;
    s->limit = 1 << s->width;
    s->previous = LZW_NO_CODE;
}

void InitLzw(GifLzwState* s, GifCursor* cursor, int32_t minCodeSize) {
    std::memset(s, 0, sizeof *s);
    s->cursor = cursor;
    s->minCodeSize = minCodeSize;
    s->clearCode = 1 << minCodeSize;
    s->endCode = s->clearCode + 1;
    s->lastBlockSize = 1;  // no sub-block read yet: the image data is still to be skipped
    ResetLzwTable(s);
}

uint8_t ReadGifBufferedByte(GifLzwState* s) {
    if (s->endOfData) return 0;
    if (s->blockPosition >= s->blockSize) {
        const uint8_t n = ReadMemByte(s->cursor);
        s->lastBlockSize = n;
        if (n == 0) {
            s->endOfData = 1;
            return 0;
        }
        ReadMemBlock(s->cursor, s->block, n);
        s->blockSize = n;
        s->blockPosition = 0;
    }
    return s->block[s->blockPosition++];
}

void SkipGifSubBlocks(GifLzwState* s) {
    while (!s->endOfData && s->lastBlockSize != 0) {
        const uint8_t n = ReadMemByte(s->cursor);
        s->lastBlockSize = n;
        if (n == 0) {
            s->endOfData = 1;
        } else {
            SkipMem(s->cursor, n);
        }
    }
}

int32_t DecompressGifCode(GifLzwState* s) {
    while (s->bitCount < s->width) {
        s->accumulator |= static_cast<uint32_t>(ReadGifBufferedByte(s)) << s->bitCount;
        s->bitCount += 8;
    }
    const int32_t code = static_cast<int32_t>(s->accumulator & ((1u << s->width) - 1));
    s->accumulator >>= s->width;
    s->bitCount -= s->width;
    if (s->nextCode < LZW_NO_CODE) s->nextCode++;
    if (s->nextCode > s->limit && s->width < LZW_MAX_BITS) {
        s->limit <<= 1;
        s->width++;
    }
    return code;
}

// The first character of a code's string: follow the prefixes down to a plain character, at
// most 4095 steps and never through a code above 4095.
int32_t GetGifPrefixChar(const uint16_t* prefix, int32_t code, int32_t clearCode) {
    for (int32_t steps = 0; code > clearCode && code <= LZW_MAX_CODE && steps < LZW_MAX_CODE; steps++) {
        code = prefix[code];
    }
    return code;
}

bool Push(GifLzwState* s, int32_t character) {
    if (s->stackSize >= LZW_STACK_SIZE) return false;
    s->stack[s->stackSize++] = static_cast<uint8_t>(character);
    return true;
}

// Pushes the string of a table code (the previous code's string and its first character for
// the code about to be made). false for a code without a string or a chain that runs too long.
bool PushCodeString(GifLzwState* s, int32_t code) {
    int32_t chain = code;
    if (s->prefix[code] == LZW_NO_CODE) {
        if (code != s->nextCode - 2 || s->previous == LZW_NO_CODE) return false;
        chain = s->previous;
        const int32_t first = GetGifPrefixChar(s->prefix, s->previous, s->clearCode);
        s->suffix[code] = static_cast<uint8_t>(first);
        if (!Push(s, first)) return false;
    }
    for (int32_t steps = 0; chain > s->clearCode; steps++) {
        if (chain > LZW_MAX_CODE || steps >= LZW_MAX_CODE) return false;
        if (!Push(s, s->suffix[chain])) return false;
        chain = s->prefix[chain];
    }
    return Push(s, chain);
}

void AddTableEntry(GifLzwState* s, int32_t code) {
    const int32_t entry = s->nextCode - 2;
    if (s->previous == LZW_NO_CODE || entry >= LZW_TABLE_SIZE) return;
    s->prefix[entry] = static_cast<uint16_t>(s->previous);
    const int32_t from = code == entry ? s->previous : code;
    s->suffix[entry] = static_cast<uint8_t>(GetGifPrefixChar(s->prefix, from, s->clearCode));
}

// Decodes the next n indices into out. A bad code ends this row (the rest keeps its content).
void DecompressGifLine(GifLzwState* s, uint8_t* out, int32_t n) {
    int32_t i = 0;
    while (s->stackSize > 0 && i < n) out[i++] = s->stack[--s->stackSize];
    while (i < n) {
        const int32_t code = DecompressGifCode(s);
        if (code == s->endCode) return;  // the data ends here; the row keeps what it had
        if (code == s->clearCode) {
            ResetLzwTable(s);
            continue;
        }
        if (code < s->clearCode) {
            out[i++] = static_cast<uint8_t>(code);
        } else {
            if (!PushCodeString(s, code)) {
                s->stackSize = 0;
                return;
            }
            while (s->stackSize > 0 && i < n) out[i++] = s->stack[--s->stackSize];
        }
        AddTableEntry(s, code);
        s->previous = code;
    }
}

// ---- Block walk ------------------------------------------------------------------------------

// Values of the last graphic control and looping extensions; they apply to every later image.
struct GifRunningValues {
    int32_t disposal;
    int32_t transparent;
    int32_t delay;
    int32_t transparentIndex;
    int32_t loopCount;
};

struct GifWalk {
    GifCursor cursor;
    GifFrame** frames;            // the CG's table of CG_GIF_FRAME_SLOTS entries
    int32_t frameCount;           // images seen, including those past the table
    uint64_t indexBytes;          // colour-index bytes allocated for this file
    uint8_t colours[256 * 3];     // shared colour table: global, then each local one
    GifRunningValues running;
};

void ReadColourTable(GifWalk* w, uint8_t flags) {
    ReadMemBlock(&w->cursor, w->colours, size_t{3} << ((flags & 7) + 1));
}

// Gives slot its frame block for width x height indices, cleared. null on failure.
GifFrame* MakeFrame(GifWalk* w, int32_t slot, int32_t width, int32_t height) {
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    w->indexBytes += count;
    if (w->indexBytes > GIF_MAX_TOTAL_INDEX_BYTES) return nullptr;
    auto* frame = static_cast<GifFrame*>(std::realloc(w->frames[slot], sizeof(GifFrame) + count));
    if (frame == nullptr) return nullptr;
    w->frames[slot] = frame;
    std::memset(frame, 0, sizeof(GifFrame) + count);
    return frame;
}

void DecodeFrameRows(GifLzwState* lzw, GifFrame* frame, bool interlaced) {
    uint8_t* indices = GifFrameIndices(frame);
    const int32_t width = frame->width;
    if (!interlaced) {
        for (int32_t y = 0; y < frame->height; y++) DecompressGifLine(lzw, indices + size_t{1} * y * width, width);
        return;
    }
    static const int32_t starts[4] = {0, 4, 2, 1};
    static const int32_t steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++) {
        for (int32_t y = starts[pass]; y < frame->height; y += steps[pass]) {
            DecompressGifLine(lzw, indices + size_t{1} * y * width, width);
        }
    }
}

// Image descriptor and its data. 0 done; -1 failure.
int ReadImage(GifWalk* w) {
    GifCursor* c = &w->cursor;
    const int32_t left = ReadMemU16(c);
    const int32_t top = ReadMemU16(c);
    const int32_t width = ReadMemU16(c);
    const int32_t height = ReadMemU16(c);
    const uint8_t flags = ReadMemByte(c);
    if (flags & 0x80) ReadColourTable(w, flags);
    if (width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) return -1;
    const int32_t slot = w->frameCount++;
    if (slot >= CG_GIF_FRAME_SLOTS) {
        // No slot beyond the table is written: the image is passed over.
        ReadMemByte(c);
        SkipDataSubBlocks(c);
        return 0;
    }
    GifFrame* frame = MakeFrame(w, slot, width, height);
    if (frame == nullptr) return -1;
    frame->left = left;
    frame->top = top;
    frame->width = width;
    frame->height = height;
    frame->disposal = w->running.disposal;
    frame->transparent = w->running.transparent;
    frame->delay = w->running.delay;
    frame->transparentIndex = w->running.transparentIndex;
    frame->loopCount = w->running.loopCount;
    std::memcpy(frame->colours, w->colours, sizeof frame->colours);
    const int32_t codeSize = ReadMemByte(c);
    if (codeSize < 1 || codeSize > 11) return -1;
    // The decoder's tables (about 16 KiB) are on the heap, cleared.
    auto* lzw = static_cast<GifLzwState*>(std::malloc(sizeof(GifLzwState)));
    if (lzw == nullptr) return -1;
    InitLzw(lzw, c, codeSize);
    DecodeFrameRows(lzw, frame, (flags & 0x40) != 0);
    SkipGifSubBlocks(lzw);
    std::free(lzw);
    return 0;
}

void ReadGraphicControl(GifWalk* w) {
    GifCursor* c = &w->cursor;
    const uint8_t size = ReadMemByte(c);
    const uint8_t flags = ReadMemByte(c);
    w->running.disposal = (flags >> 2) & 7;
    w->running.transparent = flags & 1;
    w->running.delay = ReadMemU16(c);
    w->running.transparentIndex = ReadMemByte(c);
    if (size > 4) SkipMem(c, size - 4u);
    SkipDataSubBlocks(c);
}

// Application extension: the looping extension's first sub-block (id 1) carries the count.
void ReadApplication(GifWalk* w) {
    GifCursor* c = &w->cursor;
    SkipMem(c, ReadMemByte(c));  // block size and identifier
    const uint8_t n = ReadMemByte(c);
    if (n == 0) return;
    uint8_t block[255];
    ReadMemBlock(c, block, n);
    if (n >= 3 && block[0] == 1) w->running.loopCount = block[1] | block[2] << 8;
    SkipDataSubBlocks(c);
}

// One extension after 0x21. 0 done; -1 for an unknown label.
int ReadExtension(GifWalk* w) {
    GifCursor* c = &w->cursor;
    switch (ReadMemByte(c)) {
    case 0xF9:
        ReadGraphicControl(w);
        return 0;
    case 0xFE:
        SkipDataSubBlocks(c);
        return 0;
    case 0x01:
        SkipMem(c, ReadMemByte(c));  // block size and the twelve header bytes
        SkipDataSubBlocks(c);
        return 0;
    case 0xFF:
        ReadApplication(w);
        return 0;
    default:
        return -1;
    }
}

// Reads blocks until the trailer. 0 done; -1 failure.
int WalkBlocks(GifWalk* w) {
    for (;;) {
        switch (ReadMemByte(&w->cursor)) {
        case 0x2C:
            if (ReadImage(w) != 0) return -1;
            break;
        case 0x21:
            if (ReadExtension(w) != 0) return -1;
            break;
        case 0x3B:
            return 0;
        default:
            return -1;
        }
    }
}

// Frame 0 into the CG's pixels, clipped to the CG; pixels it does not cover are cleared.
void CopyFirstFrame(GifFrame* frame, CgImage* cg) {
    const size_t stride = static_cast<size_t>(cg->width) * 4;
    std::memset(cg->pixels, 0, stride * static_cast<size_t>(cg->height));
    const uint8_t* indices = GifFrameIndices(frame);
    for (int32_t j = 0; j < frame->height; j++) {
        const int64_t y = int64_t{frame->top} + j;
        if (y >= cg->height) break;
        uint8_t* row = cg->pixels + stride * static_cast<size_t>(y);
        for (int32_t k = 0; k < frame->width; k++) {
            const int64_t x = int64_t{frame->left} + k;
            if (x >= cg->width) break;
            const uint8_t c = indices[size_t{1} * j * frame->width + k];
            uint8_t* p = row + x * 4;
            p[0] = frame->colours[c * 3 + 2];
            p[1] = frame->colours[c * 3 + 1];
            p[2] = frame->colours[c * 3];
            p[3] = (frame->transparent && c == frame->transparentIndex) ? 0 : 0xFF;
        }
    }
}

}  // namespace

int DecodeGifBytes(const uint8_t* data, size_t size, CgImage* cg, const char* path) {
    auto* w = static_cast<GifWalk*>(std::calloc(1, sizeof(GifWalk)));
    if (w == nullptr) return -1;
    w->cursor = GifCursor{data, size, 0};
    SkipMem(&w->cursor, 6);  // signature and version are not examined
    const int32_t screenWidth = ReadMemU16(&w->cursor);
    const int32_t screenHeight = ReadMemU16(&w->cursor);
    const uint8_t flags = ReadMemByte(&w->cursor);
    SkipMem(&w->cursor, 2);  // background index and aspect byte
    if (flags & 0x80) ReadColourTable(w, flags);
    int rc = -1;
    if (screenWidth > IMAGE_MAX_SIDE || screenHeight > IMAGE_MAX_SIDE) {
        ReportImageTooLarge(path);
    } else if (screenWidth > 0 && screenHeight > 0) {
        if (cg->gifFrames == nullptr) {
            cg->gifFrames = static_cast<GifFrame**>(std::calloc(CG_GIF_FRAME_SLOTS, sizeof(GifFrame*)));
        }
        w->frames = cg->gifFrames;
        w->running.loopCount = 1;
        if (w->frames != nullptr && WalkBlocks(w) == 0 && w->frameCount > 0) {
            if (!SetCgImageSize(cg, screenWidth, screenHeight, path)) {
                rc = 1;
            } else {
                if (w->running.transparent) cg->hasAlpha = 1;
                CopyFirstFrame(w->frames[0], cg);
                rc = 0;
            }
        }
    }
    std::free(w);
    return rc;
}

int DecodeGif(DataFile* file, CgImage* cg, const char* path) {
    if (OpenDataFile(file, path, 1, 0) != DATA_FILE_LOADED) return 1;
    const int rc = DecodeGifBytes(file->data, file->size, cg, path);
    std::free(file->data);
    file->data = nullptr;
    return rc;
}

void ReleaseGifFrames(CgImage* cg) {
    if (cg == nullptr || cg->gifFrames == nullptr) return;
    for (int32_t i = 0; i < CG_GIF_FRAME_SLOTS; i++) std::free(cg->gifFrames[i]);
    std::free(cg->gifFrames);
    cg->gifFrames = nullptr;
}
