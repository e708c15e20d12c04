// Reading every entry of a pack of a few thousand entries, stored and compressed, against
// reading the same bytes as loose files and against bare uncompress from memory, so the data
// layer's own cost (look-up, opening the pack, checks) is visible.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/data_files.h"
#include "core/engine_paths.h"
#include "tests/support/pack_writer.h"

namespace {

// Builds a scratch folder once, holding the same 3000 entries of 4096 bytes three ways: a pack of
// stored entries, a pack of compressed entries and loose files, and keeps each entry's zlib stream
// in memory. The pack and loose benchmarks point the engine's data layer at one folder through
// UseFolder, then open and free every entry by name in each iteration. The bare benchmark only
// inflates the kept streams. Bytes processed count uncompressed sizes, so all four report the same
// bytes per iteration.
constexpr int ENTRIES = 3000;
constexpr size_t ENTRY_SIZE = 4096;

struct Fixture {
    std::string root;
    std::string storedFolder, compressedFolder, looseFolder;
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> streams;  // zlib streams of the entries
    // Sum of the uncompressed entry sizes: 3000 x 4096 = 12,288,000 bytes.
    size_t totalBytes = 0;
};

// Text-like bytes that compress to roughly a third.
std::vector<uint8_t> EntryBytes(int i) {
    std::vector<uint8_t> out(ENTRY_SIZE);
    // Gives each entry its own starting state; the + 1 keeps entry 0 from starting at 0.
    uint32_t seed = static_cast<uint32_t>(i) * 2654435761u + 1;
    for (size_t k = 0; k < out.size(); ++k) {
        seed = seed * 1664525u + 1013904223u;
        // The top four bits of the state pick one of 16 letters, 'a' to 'p'.
        out[k] = static_cast<uint8_t>('a' + (seed >> 28));
    }
    return out;
}

Fixture& Data() {
    // The lambda runs only on the first call; later calls reuse the same folders and streams.
    static Fixture f = [] {
        Fixture d;
        d.root = MakeScratchFolder();
        d.storedFolder = d.root + "/stored";
        d.compressedFolder = d.root + "/compressed";
        d.looseFolder = d.root + "/loose";
        // The loose folder needs its img subfolder because every entry name begins with that
        // folder.
        for (const std::string& p : {d.storedFolder, d.compressedFolder, d.looseFolder + "/img"}) {
            std::filesystem::create_directories(p);
        }
        std::vector<PackWriterEntry> stored, compressed;
        for (int i = 0; i < ENTRIES; ++i) {
            char name[32];
            // Pack names use a backslash, e.g. "img\e0042.png" for i = 42.
            snprintf(name, sizeof name, "img\\e%04d.png", i);
            d.names.push_back(name);
            PackWriterEntry e;
            e.name = name;
            e.data = EntryBytes(i);
            e.kind = 2;
            e.parity = true;
            stored.push_back(e);
            // e is pushed to stored before this line, so the two pack entries differ only in
            // compress.
            e.compress = true;
            compressed.push_back(e);
            // name + 4 skips the four characters "img\", so entry 42 is written as img/e0042.png.
            WriteFileBytes(d.looseFolder + "/img/" + std::string(name + 4), e.data);
            // compressBound gives the worst-case length; compress2 replaces size with the real
            // one, and resize trims to it.
            uLongf size = compressBound(ENTRY_SIZE);
            std::vector<uint8_t> z(size);
            compress2(z.data(), &size, e.data.data(), ENTRY_SIZE, Z_BEST_SPEED);
            z.resize(size);
            d.streams.push_back(z);
            d.totalBytes += ENTRY_SIZE;
        }
        WriteFileBytes(d.storedFolder + "/data.kpf", BuildPack(stored));
        WriteFileBytes(d.compressedFolder + "/data.kpf", BuildPack(compressed));
        // A game's folders are installed long before it runs; the path resolver reads a folder
        // changed within the last two seconds again on every miss, so let them settle first.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        return d;
    }();
    return f;
}

void UseFolder(const std::string& folder) {
    // Releases the index of the folder used before, then derives keys and registers the packs of
    // this one.
    snprintf(GameFolderNative, sizeof GameFolderNative, "%s", folder.c_str());
    ExecutableFolder[0] = '\0';
    ReleasePackIndex();
    DeriveDataKeys();
    RegisterPackFiles();
}

void ReadAll(benchmark::State& state, const std::string& folder) {
    Fixture& d = Data();
    UseFolder(folder);
    for (auto _ : state) {
        for (const std::string& name : d.names) {
            DataFile f{};
            // A nonzero result stops the run with an error and returns before the counters are
            // set.
            if (OpenDataFile(&f, name.c_str(), 1, 1) != 0) {
                state.SkipWithError("load failed");
                return;
            }
            benchmark::DoNotOptimize(f.data);
            // Each opened entry's buffer is released here with free.
            free(f.data);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.totalBytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ENTRIES);
}

void BM_PackStored(benchmark::State& state) { ReadAll(state, Data().storedFolder); }
void BM_PackCompressed(benchmark::State& state) { ReadAll(state, Data().compressedFolder); }
void BM_LooseFiles(benchmark::State& state) { ReadAll(state, Data().looseFolder); }

void BM_BareUncompress(benchmark::State& state) {
    Fixture& d = Data();
    std::vector<uint8_t> out(ENTRY_SIZE);
    for (auto _ : state) {
        for (const std::vector<uint8_t>& z : d.streams) {
            // size must hold the output capacity on each call, because uncompress overwrites it
            // with the length produced.
            uLongf size = ENTRY_SIZE;
            uncompress(out.data(), &size, z.data(), z.size());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.totalBytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ENTRIES);
}

BENCHMARK(BM_PackStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LooseFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareUncompress)->Unit(benchmark::kMillisecond);

}  // namespace
