// Save and load of a 4,000,000-element integer array and of a 1280x720 CG, side by side with
// bare zlib (compress2 at level 1, uncompress) of the same raw bytes, so the cost the save layer
// adds to the compression it cannot avoid is visible. Each item is measured in memory (slot
// image; load from a file image held in memory) and through a real file (the save command's
// write with its temporary file, flush and rename; the load command's read of the file).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine_paths.h"
#include "core/object_tree.h"
#include "host/settings.h"
#include "image/cg_image.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/posix/files.h"
#include "platform/posix/paths.h"
#include "script/save_data.h"
#include "script/variables.h"
#include "tests/support/pack_writer.h"

namespace {

// The array lives at this variable index, which stays below the 1100 entries Data passes to
// CreateVariableTable.
constexpr int32_t ARRAY_VAR = 1000;
// Data casts each index to int32_t for SetIntegerElement, so this count must stay below 2^31.
constexpr int64_t ARRAY_ELEMENTS = 4000000;
constexpr int32_t CG_W = 1280, CG_H = 720;
// FILE_PATH is rewritten on every iteration of the save-to-file benchmarks. ARRAY_FILE and CG_FILE
// are written once in Data and only read afterwards by the load benchmarks.
const char* const FILE_PATH = "save\\bench.sd";
const char* const ARRAY_FILE = "save\\array.sd";
const char* const CG_FILE = "save\\cg.sd";

// Each raw vector is the byte count behind every throughput figure and the input to bare
// compress2. Each stream is the input to bare uncompress, and each file image is what the
// load-from-memory benchmarks parse.
struct Fixture {
    std::string folder;
    std::vector<uint8_t> arrayRaw, cgRaw;              // the raw items
    std::vector<uint8_t> arrayStream, cgStream;        // their level-1 streams
    std::vector<uint8_t> arrayFile, cgFile;            // save files holding them in slot 1
};

// Game-like values: counters and flags that change slowly, with some noise.
int64_t ArrayValue(int64_t i) { return (i / 64) * 3 + ((i * 2654435761u) >> 29) % 4; }

// Pixels are 4 bytes each, row by row. Red is x/5 plus 0..3 of noise from the top two bits of a
// linear congruential seed. Alpha is 255 left of x = 400 and the low byte of y elsewhere.
void MakeCg() {
    TreeNode* node = CreateCgNode(CgTreeRoot, "W0/picture", 0, 1);
    CgImage* cg = CreateNodeCgImage(node);
    cg->width = CG_W;
    cg->height = CG_H;
    cg->pixels = AllocCgPixels(nullptr, CG_W, CG_H, nullptr);
    uint32_t seed = 7;
    for (int32_t y = 0; y < CG_H; y++) {
        for (int32_t x = 0; x < CG_W; x++) {
            // Example: x = 3, y = 2 gives (2*1280 + 3) * 4 = byte 10252.
            uint8_t* p = cg->pixels + (size_t(y) * CG_W + x) * 4;
            seed = seed * 1664525u + 1013904223u;
            p[0] = uint8_t(x / 5 + (seed >> 30));
            p[1] = uint8_t(y / 3);
            p[2] = uint8_t((x + y) / 8);
            p[3] = x < 400 ? 255 : uint8_t(y);
        }
    }
}

// The compressed stream starts after SAVE_ITEM_HEAD_BYTES of header. Bytes 8..11 of the slot hold
// the uncompressed size, so raw is rebuilt at exactly the size the save layer compressed.
std::vector<uint8_t> SlotStream(int32_t k, std::vector<uint8_t>* raw) {
    const SaveSlot& slot = SaveSlotTable[k];
    std::vector<uint8_t> stream(slot.data + SAVE_ITEM_HEAD_BYTES, slot.data + slot.size);
    uint32_t rawSize = 0;
    std::memcpy(&rawSize, slot.data + 8, 4);
    raw->resize(rawSize);
    uLongf got = rawSize;
    uncompress(raw->data(), &got, stream.data(), uLong(stream.size()));
    return stream;
}

// The buffer from ReadWholeFile is copied into the vector and then released with std::free.
std::vector<uint8_t> ReadFile(const char* path) {
    uint8_t* data = nullptr;
    uint64_t size = 0;
    ReadWholeFile(path, &data, &size);
    std::vector<uint8_t> out(data, data + size);
    std::free(data);
    return out;
}

// ARRAY_ITEM (saving) and ARRAY_TARGET (loading) both name variable ARRAY_VAR.
const SaveItem ARRAY_ITEM{SAVE_ITEM_VARIABLE, nullptr, ARRAY_VAR, 0, 1};
// The node is looked up on every call. BM_Cg_SaveToFile calls this inside its timed loop, so the
// lookup is counted there but not in BM_Cg_SaveToSlot.
SaveItem CgItem() {
    TreeNode* node = FindNodeByPath(CgTreeRoot, "W0/picture", 0);
    return SaveItem{SAVE_ITEM_CG, static_cast<const CgImage*>(node->payload), 0, 0, 0};
}

// The function-local static runs this setup once, on whichever benchmark calls Data first. Slot 1
// is reused: the array's stream and file are captured before the CG item is serialized into the
// same slot.
Fixture& Data() {
    static Fixture f = [] {
        Fixture d;
        InstallPlatform(HeadlessPlatformOps());
        d.folder = MakeScratchFolder();
        // With a trailing slash added, the scratch folder becomes the game folder the save paths
        // resolve under.
        std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s/", d.folder.c_str());
        std::strcpy(SaveFolderPath, "save\\");
        SetSaveFolderForWrites(SaveFolderPath);
        FillPathCharTable();
        BuildObjectTrees(CG_W, CG_H);
        CreateVariableTable(1100);
        int64_t dims[1] = {ARRAY_ELEMENTS};
        SetVariableDimensions(ARRAY_VAR, 1, dims);
        CreateIntegerVariable(ARRAY_VAR, 0);
        // Example: ArrayValue(130) = (130/64)*3 + noise = 6 + (0..3). The product i*2654435761
        // stays within int64_t for every i below ARRAY_ELEMENTS.
        for (int64_t i = 0; i < ARRAY_ELEMENTS; i++) SetIntegerElement(ARRAY_VAR, int32_t(i), ArrayValue(i));
        MakeCg();
        SerializeSaveItem(1, ARRAY_ITEM);
        d.arrayStream = SlotStream(1, &d.arrayRaw);
        WriteSaveFile(ARRAY_FILE, SAVE_COMMAND_SLOT);
        d.arrayFile = ReadFile(ARRAY_FILE);
        SerializeSaveItem(1, CgItem());
        d.cgStream = SlotStream(1, &d.cgRaw);
        WriteSaveFile(CG_FILE, SAVE_COMMAND_SLOT);
        d.cgFile = ReadFile(CG_FILE);
        return d;
    }();
    return f;
}

// Every variant reports throughput against the raw size, so save, load and bare zlib figures
// compare in the same bytes/s.
void Bytes(benchmark::State& state, size_t raw) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw));
}

// ---- Saving -----------------------------------------------------------------------------------

void BM_Array_SaveToSlot(benchmark::State& state) {
    Fixture& d = Data();
    for (auto _ : state) {
        // ReleaseSaveSlots(-1) runs inside the timed loop, so its cost is part of the slot-save
        // figure.
        SerializeSaveItem(1, ARRAY_ITEM);
        ReleaseSaveSlots(-1);
    }
    Bytes(state, d.arrayRaw.size());
}
void BM_Array_SaveToFile(benchmark::State& state) {
    Fixture& d = Data();
    for (auto _ : state) {
        SerializeSaveItem(1, ARRAY_ITEM);
        // Each iteration re-serializes and then writes slot 1 over the same FILE_PATH.
        WriteSaveFile(FILE_PATH, SAVE_COMMAND_SLOT);
    }
    Bytes(state, d.arrayRaw.size());
}
void BM_Array_BareCompress2(benchmark::State& state) {
    Fixture& d = Data();
    // The buffer is sized with compressBound so compress2 always has room. Level 1 matches the
    // level of the fixture's streams.
    std::vector<uint8_t> out(compressBound(uLong(d.arrayRaw.size())));
    for (auto _ : state) {
        // compress2 replaces size with the compressed length, so it is reset to the capacity on
        // every pass.
        uLongf size = uLongf(out.size());
        compress2(out.data(), &size, d.arrayRaw.data(), uLong(d.arrayRaw.size()), 1);
        benchmark::DoNotOptimize(size);
    }
    Bytes(state, d.arrayRaw.size());
}
void BM_Cg_SaveToSlot(benchmark::State& state) {
    Fixture& d = Data();
    // The item is built once here, keeping the node lookup out of the timing.
    SaveItem item = CgItem();
    for (auto _ : state) {
        SerializeSaveItem(1, item);
        ReleaseSaveSlots(-1);
    }
    Bytes(state, d.cgRaw.size());
}
void BM_Cg_SaveToFile(benchmark::State& state) {
    Fixture& d = Data();
    for (auto _ : state) {
        SerializeSaveItem(1, CgItem());
        WriteSaveFile(FILE_PATH, SAVE_COMMAND_SLOT);
    }
    Bytes(state, d.cgRaw.size());
}
void BM_Cg_BareCompress2(benchmark::State& state) {
    Fixture& d = Data();
    std::vector<uint8_t> out(compressBound(uLong(d.cgRaw.size())));
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        compress2(out.data(), &size, d.cgRaw.data(), uLong(d.cgRaw.size()), 1);
        benchmark::DoNotOptimize(size);
    }
    Bytes(state, d.cgRaw.size());
}

// ---- Loading ----------------------------------------------------------------------------------

const LoadTarget ARRAY_TARGET{nullptr, ARRAY_VAR, 0, 1};
// The CG entry is found by node path, whereas ARRAY_TARGET finds the array by variable index.
const LoadTarget CG_TARGET{"W0/picture", 0, 0, 0};

void BM_Array_LoadFromMemory(benchmark::State& state) {
    Fixture& d = Data();
    for (auto _ : state) LoadSaveEntryFromMemory(d.arrayFile.data(), d.arrayFile.size(), 1, ARRAY_TARGET, "bench");
    Bytes(state, d.arrayRaw.size());
}
// What the load command does: the file read into memory, then the entry loaded.
void LoadFromFile(benchmark::State& state, const char* path, const LoadTarget& target, size_t raw) {
    // The read, the parse and the free are all inside the timed loop, as the load command does
    // them.
    for (auto _ : state) {
        uint8_t* data = nullptr;
        uint64_t size = 0;
        ReadWholeFile(path, &data, &size);
        LoadSaveEntryFromMemory(data, size_t(size), 1, target, "bench");
        std::free(data);
    }
    Bytes(state, raw);
}
void BM_Array_LoadFromFile(benchmark::State& state) {
    // Calling Data() here, before LoadFromFile's loop, makes sure ARRAY_FILE exists before it is
    // first read.
    LoadFromFile(state, ARRAY_FILE, ARRAY_TARGET, Data().arrayRaw.size());
}
void BM_Cg_LoadFromFile(benchmark::State& state) { LoadFromFile(state, CG_FILE, CG_TARGET, Data().cgRaw.size()); }
void BM_Array_BareUncompress(benchmark::State& state) {
    Fixture& d = Data();
    // uncompress must fit the whole output, so the buffer is exactly the raw size.
    std::vector<uint8_t> out(d.arrayRaw.size());
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        uncompress(out.data(), &size, d.arrayStream.data(), uLong(d.arrayStream.size()));
        benchmark::DoNotOptimize(size);
    }
    Bytes(state, d.arrayRaw.size());
}
void BM_Cg_LoadFromMemory(benchmark::State& state) {
    Fixture& d = Data();
    for (auto _ : state) LoadSaveEntryFromMemory(d.cgFile.data(), d.cgFile.size(), 1, CG_TARGET, "bench");
    Bytes(state, d.cgRaw.size());
}
void BM_Cg_BareUncompress(benchmark::State& state) {
    Fixture& d = Data();
    std::vector<uint8_t> out(d.cgRaw.size());
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        uncompress(out.data(), &size, d.cgStream.data(), uLong(d.cgStream.size()));
        benchmark::DoNotOptimize(size);
    }
    Bytes(state, d.cgRaw.size());
}

// Results print in registration order: for each item, slot save, bare compress, file save, then
// the loads beside bare uncompress.
BENCHMARK(BM_Array_SaveToSlot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Array_BareCompress2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Array_SaveToFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Array_LoadFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Array_LoadFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Array_BareUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cg_SaveToSlot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cg_BareCompress2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cg_SaveToFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cg_LoadFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cg_LoadFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cg_BareUncompress)->Unit(benchmark::kMillisecond);

}  // namespace
