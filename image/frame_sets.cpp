// Frame-set files. Divisions: scrambling; loading and checking a set; the shared frame
// decompressor and the colour and alpha decodes; the three commands.
//
// libjpeg errors long-jump to the recovery point set in DecodeStream. Everything the recovery
// needs lives in FrameDecoder (file scope, on the thread that runs the frames), and no function
// between the recovery point and libjpeg holds an object with a destructor.
#include "image/frame_sets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/data_files.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/span_kernels.h"
#include "draw/compositor.h"
#include "host/settings.h"
#include "image/cg_commands.h"
#include "image/cg_edit_ops.h"
#include "image/cg_image.h"
#include "image/jpeg_reader.h"
#include "image/jpeg_source.h"
#include "script/decode_args.h"
#include "script/variables.h"

FrameSetRecord LoadedFrameSet;

namespace {

enum : int32_t { MSG_CG_NOT_FOUND = 101250 };

const uint8_t SCRAMBLE_MASKS[FRAME_SET_SCRAMBLE_PERIOD] = {0xA7, 0x3C, 0x5E, 0x91, 0x0D, 0xE2, 0x68};

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Frame i's table entries.
uint32_t TableEntry(const FrameSetRecord& set, int32_t table, int32_t i) {
    return ReadU32(set.data + FRAME_SET_HEADER_BYTES + 4 * (size_t(table) * size_t(set.count) + size_t(i)));
}
uint32_t FrameOffset(const FrameSetRecord& set, int32_t i) { return TableEntry(set, 0, i); }
uint32_t ColourSize(const FrameSetRecord& set, int32_t i) { return TableEntry(set, 1, i); }
uint32_t AlphaSize(const FrameSetRecord& set, int32_t i) { return TableEntry(set, 2, i); }

// Checks the header and tables against the file and marks the frames whose streams lie inside
// it. false when the file cannot hold its own tables.
bool CheckFrameSet(FrameSetRecord* set) {
    if (set->size < FRAME_SET_HEADER_BYTES) return false;
    const uint64_t count = ReadU32(set->data + 8);
    if (count > (set->size - FRAME_SET_HEADER_BYTES) / 12) return false;
    set->count = static_cast<int32_t>(count);
    set->alphaFlag = ReadU32(set->data + 12);
    set->headerA = ReadU32(set->data + 16);
    set->headerB = ReadU32(set->data + 20);
    set->headerC = ReadU32(set->data + 24);
    set->frameUsable = static_cast<uint8_t*>(std::calloc(count > 0 ? count : 1, 1));
    if (set->frameUsable == nullptr) return false;
    // A frame's streams must lie after the tables: loading unscrambles the streams in place, and
    // a stream over the tables would change the offsets and sizes of the frames after it.
    const uint64_t tablesEnd = FRAME_SET_HEADER_BYTES + 12 * count;
    for (int32_t i = 0; i < set->count; i++) {
        const uint64_t end =
            uint64_t{FrameOffset(*set, i)} + ColourSize(*set, i) + (set->alphaFlag != 0 ? AlphaSize(*set, i) : 0);
        set->frameUsable[i] = FrameOffset(*set, i) >= tablesEnd && end <= set->size ? 1 : 0;
    }
    return true;
}

// ---- the shared frame decompressor ---------------------------------------------------------

struct FrameDecoderRecord {
    jpeg_decompress_struct cinfo;
    JpegErrorRecovery error;
    JpegMemorySource source;
    uint8_t created;  // 1 while cinfo holds the decompressor
};
FrameDecoderRecord FrameDecoder;

void ReleaseFrameDecoder() {
    if (FrameDecoder.created) jpeg_destroy_decompress(&FrameDecoder.cinfo);
    FrameDecoder.created = 0;
}

bool TooLarge(JDIMENSION w, JDIMENSION h) { return w > EDIT_MAX_SIDE || h > EDIT_MAX_SIDE; }

// Gives the CG a cleared buffer of the frame's size when its size differs. false after a
// reported failure.
bool FitCgToFrame(TreeNode* node, CgImage* cg, int32_t w, int32_t h) {
    if (cg->pixels != nullptr && cg->width == w && cg->height == h) return true;
    uint8_t* pixels = AllocEditPixels(w, h, true);
    if (pixels == nullptr) return false;
    ReplaceCgPixels(node, cg, pixels, w, h);
    return true;
}

// The colour rows of the stream into the CG. 0 or -1 (no pixels, reported).
int ReadColourRows(TreeNode* node, CgImage* cg) {
    j_decompress_ptr cinfo = &FrameDecoder.cinfo;
    jpeg_read_header(cinfo, TRUE);
    if (TooLarge(cinfo->image_width, cinfo->image_height)) {
        ReportCgTooLarge(cinfo->image_width, cinfo->image_height);
        return -1;
    }
    jpeg_start_decompress(cinfo);
    const int components = cinfo->output_components;
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                  cinfo->output_width * components + 16, 1);
    const int32_t w = static_cast<int32_t>(cinfo->output_width), h = static_cast<int32_t>(cinfo->output_height);
    if (TooLarge(cinfo->output_width, cinfo->output_height) || !FitCgToFrame(node, cg, w, h)) return -1;
    const bool four = components == 3 && w % 4 == 0 && CpuFeatureFlags.sse && AllowSse;
    while (cinfo->output_scanline < cinfo->output_height) {
        uint8_t* out = cg->pixels + size_t{cinfo->output_scanline} * w * 4;
        jpeg_read_scanlines(cinfo, row, 1);
        if (components != 3) {
            ConvertGreyRowToBgra(out, row[0], w);
        } else if (four) {
            ConvertRgbRowToBgraFour(out, row[0], w);
        } else {
            ConvertRgbRowToBgra(out, row[0], w);
        }
    }
    jpeg_finish_decompress(cinfo);
    return 0;
}

// The samples of a one-component stream into the CG's alpha bytes where they overlap it.
int ReadAlphaRows(CgImage* cg) {
    j_decompress_ptr cinfo = &FrameDecoder.cinfo;
    jpeg_read_header(cinfo, TRUE);
    if (TooLarge(cinfo->image_width, cinfo->image_height) || cg->pixels == nullptr) return 0;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 1) return 0;
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                  cinfo->output_width + 16, 1);
    const int64_t columns = cinfo->output_width < JDIMENSION(cg->width) ? cinfo->output_width : cg->width;
    while (cinfo->output_scanline < cinfo->output_height && cinfo->output_scanline < JDIMENSION(cg->height)) {
        uint8_t* out = cg->pixels + size_t{cinfo->output_scanline} * cg->width * 4;
        jpeg_read_scanlines(cinfo, row, 1);
        for (int64_t x = 0; x < columns; x++) out[x * 4 + 3] = row[0][x];
    }
    return 0;
}

// Decodes one stream with the shared decompressor (made on first use). -2 when libjpeg refused
// it: the decompressor is released and the next decode makes a new one.
int DecodeStream(const uint8_t* data, size_t size, TreeNode* node, bool alpha) {
    CgImage* cg = EditRecord(node);
    if (cg == nullptr) return 0;
    if (setjmp(FrameDecoder.error.recovery)) {
        ReleaseFrameDecoder();
        return -2;
    }
    if (!FrameDecoder.created) {
        InstallJpegErrorRecovery(&FrameDecoder.cinfo, &FrameDecoder.error);
        jpeg_create_decompress(&FrameDecoder.cinfo);
        FrameDecoder.created = 1;
    }
    PointJpegMemorySource(&FrameDecoder.cinfo, &FrameDecoder.source, data, size);
    const int rc = alpha ? ReadAlphaRows(cg) : ReadColourRows(node, cg);
    // The same decompressor serves the next frame.
    jpeg_abort_decompress(&FrameDecoder.cinfo);
    return rc;
}

// The frame-set name as the data-file layer takes it: ASCII letters lower-cased and "/" turned
// into "\", both outside two-byte characters.
void NormaliseFrameSetName(char* name) {
    for (char* p = name; *p != '\0';) {
        const size_t n = ShiftJisCharBytes(p);
        if (n == 1) {
            if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
            if (*p == '/') *p = '\\';
        } else if (p[1] == '\0') {
            break;
        }
        p += n;
    }
}

const DecodedArgument* Arg(int32_t n) { return GivenArgument(n - 1); }

// Argument 1 of the frame-set command: the CG's node, or null after a report.
TreeNode* FindFrameSetCg(const char* scriptPath) {
    char path[TREE_PATH_SIZE];
    if (ResolveScriptPath(path, sizeof path, scriptPath, CurrentCgFolder, 0) < 0) return nullptr;
    if (ResolveParentFolder(path, CgTreeRoot) == nullptr) return nullptr;
    TreeNode* node = FindNodeByPath(CgTreeRoot, path, 0);
    if (EditRecord(node) == nullptr) {
        ReportScriptErrorFormatted(MSG_CG_NOT_FOUND, 1, CommandSlotName(FRAME_SET_SLOT), path);
        return nullptr;
    }
    return node;
}

}  // namespace

uint8_t FrameSetScrambleByte(size_t position) { return SCRAMBLE_MASKS[position % FRAME_SET_SCRAMBLE_PERIOD]; }

void ScrambleFrameStream(uint8_t* stream, size_t n) {
    for (size_t i = 0; i < n; i++) stream[i] ^= FrameSetScrambleByte(i);
}

void FreeFrameSet() {
    std::free(LoadedFrameSet.data);
    std::free(LoadedFrameSet.frameUsable);
    LoadedFrameSet.data = nullptr;
    LoadedFrameSet.frameUsable = nullptr;
    LoadedFrameSet.size = 0;
    LoadedFrameSet.count = 0;
}

int LoadFrameSet(const char* name) {
    FreeFrameSet();
    DataFile file{};
    if (OpenDataFile(&file, name, 0, 1) != DATA_FILE_LOADED) {
        ReportScriptErrorFormatted(MSG_FILE_UNREADABLE, 1, name);
        return -1;
    }
    FrameSetRecord set = LoadedFrameSet;
    set.data = file.data;
    set.size = file.size;
    if (!CheckFrameSet(&set)) {
        std::free(set.data);
        std::free(set.frameUsable);
        ReportScriptErrorFormatted(MSG_FILE_UNREADABLE, 1, name);
        return -1;
    }
    LoadedFrameSet = set;
    for (int32_t i = 0; i < set.count; i++) {
        if (!set.frameUsable[i]) continue;
        uint8_t* colour = set.data + FrameOffset(set, i);
        ScrambleFrameStream(colour, ColourSize(set, i));
        if (set.alphaFlag != 0) ScrambleFrameStream(colour + ColourSize(set, i), AlphaSize(set, i));
    }
    return 0;
}

int DecodeFrameJpeg(const uint8_t* colour, size_t colourSize, TreeNode* node) {
    return DecodeStream(colour, colourSize, node, false);
}

int DecodeFrameAlphaJpeg(const uint8_t* alpha, size_t alphaSize, TreeNode* node) {
    const int rc = DecodeStream(alpha, alphaSize, node, true);
    return rc == -2 ? -2 : 0;
}

void ShowFrameSetFrame(TreeNode* node, int64_t n) {
    CgImage* cg = EditRecord(node);
    if (cg == nullptr || LoadedFrameSet.data == nullptr || LoadedFrameSet.count == 0) return;
    const int32_t i = static_cast<int32_t>(n < 0 ? 0 : n >= LoadedFrameSet.count ? LoadedFrameSet.count - 1 : n);
    cg->hasAlpha = LoadedFrameSet.alphaFlag == 1 ? 1 : 0;
    if (LoadedFrameSet.frameUsable[i]) {
        const FrameSetRecord& set = LoadedFrameSet;
        const uint8_t* colour = set.data + FrameOffset(set, i);
        if (DecodeFrameJpeg(colour, ColourSize(set, i), node) != -1 && set.alphaFlag != 0) {
            DecodeFrameAlphaJpeg(colour + ColourSize(set, i), AlphaSize(set, i), node);
        }
    }
    MarkDirtyUpwards(node);
}

int CmdFrameSet() {
    if (DecodeArguments(FRAME_SET_SLOT) != 0) return -1;
    TreeNode* node = nullptr;
    if (const DecodedArgument* a = Arg(1)) {
        node = FindFrameSetCg(a->text != nullptr ? a->text : "");
        if (node == nullptr) return -1;
    }
    if (const DecodedArgument* a = Arg(2)) {
        char name[ARGUMENT_TEXT_BUFFER];
        std::snprintf(name, sizeof name, "%s", a->text != nullptr ? a->text : "");
        NormaliseFrameSetName(name);
        LoadFrameSet(name);
    }
    if (const DecodedArgument* a = Arg(3); a != nullptr && node != nullptr) ShowFrameSetFrame(node, a->value);
    return 0;
}

int CmdReleaseFrameSet() {
    if (DecodeArguments(RELEASE_FRAME_SET_SLOT) != 0) return -1;
    FreeFrameSet();
    return 0;
}

int CmdQueryFrameSet() {
    if (DecodeArguments(QUERY_FRAME_SET_SLOT) != 0) return -1;
    const DecodedArgument* out = Arg(1);
    const int64_t values[4] = {LoadedFrameSet.count, LoadedFrameSet.headerA, LoadedFrameSet.headerB,
                               LoadedFrameSet.headerC};
    for (int32_t n = 2; n <= 5; n++) {
        if (Arg(n) == nullptr) continue;
        if (out != nullptr) SetIntegerElement(out->referenceVariable, out->referenceElement, values[n - 2]);
        break;
    }
    return 0;
}
