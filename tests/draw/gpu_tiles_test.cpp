// The texture tiles of CGs on the headless GPU service: the grid for sizes around the largest
// texture and under each limit, the KeyColour padding of the tiles, the overflow boxes, the
// refresh of an existing grid, each failure row through fault injection, and the release.
#include <gtest/gtest.h>

#include <vector>

#include "cg_image.h"
#include "core/errors.h"
#include "draw/gpu_context.h"
#include "draw/gpu_texts.h"
#include "draw/gpu_tiles.h"
#include "host/settings.h"
#include "image/cg_image.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_gpu.h"
#include "script/engine_config.h"

namespace {

class GpuTiles : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        InstallPlatform(HeadlessPlatformOps());
        HeadlessGpuReset();
        InstallGpu(HeadlessGpuOps());
        ResetGpuContext();
        ResetEngineSettings();
        UseGpuDrawing = 1;
        FilterShaderMode = 2;
        FrameTextureSize = FrameTextureSizeRecord{256, 256};
        ASSERT_EQ(InitDirect3D(), 0);
        receiver_ = CgImage{};
    }
    void TearDown() override {
        ReleaseCgTextures(&receiver_);
        ResetGpuContext();
        ReleaseTileScratch();
        InstallGpu(nullptr);
    }
    // A source of w x h pixels, pixel i holding i in its first three bytes and 0xFF in alpha.
    void MakeSource(int32_t w, int32_t h) {
        pixels_.assign(static_cast<size_t>(w) * h * 4, 0);
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
            uint32_t v = static_cast<uint32_t>(i) | 0xFF000000u;
            memcpy(&pixels_[i * 4], &v, 4);
        }
        source_ = CgImage{};
        source_.width = w;
        source_.height = h;
        source_.pixels = pixels_.data();
    }
    void Request(int32_t w, int32_t h, int32_t max_w = 0, int32_t max_h = 0) {
        GpuUploadRequest& q = GpuContext.upload;
        q = GpuUploadRequest{};
        q.width = w;
        q.height = h;
        q.maxTileWidth = max_w;
        q.maxTileHeight = max_h;
        q.realA = 7.9;
        q.realB = -2.5;
        q.kind = 3;
        q.source = &source_;
        q.receiver = &receiver_;
    }
    std::vector<int32_t> Columns() const {
        return std::vector<int32_t>(receiver_.tileWidths, receiver_.tileWidths + receiver_.tileColumns);
    }
    std::vector<int32_t> Rows() const {
        return std::vector<int32_t>(receiver_.tileHeights, receiver_.tileHeights + receiver_.tileRows);
    }

    std::vector<uint8_t> pixels_;
    CgImage source_{};
    CgImage receiver_{};
};

// Grids from the worked examples and around the largest texture, with the device's and the
// request's limits.
TEST_F(GpuTiles, GridFollowsTheSizesAndLimits) {
    struct Row {
        int32_t w, h, max_texture, max_tile_w;
        std::vector<int32_t> columns, rows;
    };
    const Row rows[] = {
        {1000, 600, 8192, 0, {1024}, {1024}},
        {9000, 100, 8192, 0, {8192, 1024}, {128}},
        {5000, 300, 2048, 0, {2048, 2048, 1024}, {512}},
        {8192, 16, 8192, 0, {8192}, {16}},
        {8193, 17, 8192, 0, {8192, 16}, {32}},
        {4095, 1, 4096, 0, {4096}, {16}},
        {4097, 1, 4096, 0, {4096, 16}, {16}},
        {300, 5, 8192, 100, {100, 100, 100}, {16}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.w << "x" << r.h << " max " << r.max_texture);
        MaxTextureSize = TextureSizeRecord{r.max_texture, r.max_texture};
        HeadlessGpu()->caps.maxTextureWidth = HeadlessGpu()->caps.maxTextureHeight = r.max_texture;
        MakeSource(r.w, r.h);
        Request(r.w, r.h, r.max_tile_w);
        ASSERT_EQ(BuildTextureGrid(0), 0);
        EXPECT_EQ(Columns(), r.columns);
        EXPECT_EQ(Rows(), r.rows);
        for (size_t i = 0; i < r.columns.size() * r.rows.size(); ++i) {
            EXPECT_NE(receiver_.tileTextures[i], 0u) << i;
        }
        EXPECT_EQ(receiver_.tileTextures[r.columns.size() * r.rows.size()], 0u);
        EXPECT_EQ(receiver_.width, r.w);
        EXPECT_EQ(receiver_.gpuParamA, 7);
        EXPECT_EQ(receiver_.gpuParamB, -2);
        EXPECT_EQ(receiver_.tileFormatKind, 3);
        EXPECT_EQ(GpuContext.upload.width, 0);  // the request is used up
        EXPECT_TRUE(HeadlessBoxCalls().empty());
    }
}

// Each tile holds its part of the picture; beyond the right and bottom edges, KeyColour.
TEST_F(GpuTiles, TilesArePaddedWithKeyColour) {
    MaxTextureSize = TextureSizeRecord{16, 16};
    MakeSource(20, 18);
    Request(20, 18);
    ASSERT_EQ(BuildTextureGrid(0), 0);
    ASSERT_EQ(Columns(), (std::vector<int32_t>{16, 16}));
    ASSERT_EQ(Rows(), (std::vector<int32_t>{16, 16}));
    for (int32_t tile = 0; tile < 4; ++tile) {
        std::vector<uint8_t> px;
        int32_t tw = 0, th = 0;
        ASSERT_TRUE(HeadlessGpuTexturePixels(receiver_.tileTextures[tile], &px, &tw, &th));
        for (int32_t y = 0; y < th; ++y) {
            for (int32_t x = 0; x < tw; ++x) {
                int32_t ix = (tile % 2) * 16 + x, iy = (tile / 2) * 16 + y;
                uint32_t expected = ix < 20 && iy < 18 ? static_cast<uint32_t>(iy * 20 + ix) | 0xFF000000u
                                                       : KeyColour;
                uint32_t got;
                memcpy(&got, &px[(static_cast<size_t>(y) * tw + x) * 4], 4);
                ASSERT_EQ(got, expected) << "tile " << tile << " at " << x << "," << y;
            }
        }
    }
    // A refresh writes new pixels into the same textures.
    uint32_t first = receiver_.tileTextures[0];
    pixels_[0] = 0xAB;
    Request(20, 18);
    ASSERT_EQ(BuildTextureGrid(1), 0);
    EXPECT_EQ(receiver_.tileTextures[0], first);
    std::vector<uint8_t> px;
    int32_t tw = 0, th = 0;
    ASSERT_TRUE(HeadlessGpuTexturePixels(first, &px, &tw, &th));
    EXPECT_EQ(px[0], 0xAB);
    // Released: every entry cleared, no texture left on the device beyond its own objects.
    int32_t live = HeadlessGpuLiveObjects();
    ReleaseCgTextures(&receiver_);
    EXPECT_EQ(HeadlessGpuLiveObjects(), live - 4);
    for (uint32_t t : receiver_.tileTextures) EXPECT_EQ(t, 0u);
}

// Requests that cannot be cut or read are refused: the 32nd column and row with their boxes,
// more tiles than a CG holds, a source smaller than the request, a refresh without textures.
TEST_F(GpuTiles, RefusedRequests) {
    MakeSource(512, 16);
    Request(512, 16, 16);
    EXPECT_EQ(BuildTextureGrid(0), -1);
    ASSERT_EQ(HeadlessBoxCalls().size(), 1u);
    EXPECT_EQ(HeadlessBoxCalls()[0].text, "TXNUM Overflow Error.");

    MakeSource(16, 600);
    Request(16, 600, 0, 16);
    EXPECT_EQ(BuildTextureGrid(0), -1);
    ASSERT_EQ(HeadlessBoxCalls().size(), 2u);
    EXPECT_EQ(HeadlessBoxCalls()[1].text, "TYNUM Overflow Error. SX = 16, SY = 600, mRest = 88");

    MakeSource(17 * 16, 17 * 16);  // 17 x 17 tiles: more than the 256 entries of a CG
    Request(17 * 16, 17 * 16, 16, 16);
    EXPECT_EQ(BuildTextureGrid(0), -1);
    EXPECT_EQ(HeadlessBoxCalls().size(), 3u);

    MakeSource(10, 10);
    Request(11, 10);  // the source holds fewer pixels than the request reads
    EXPECT_EQ(BuildTextureGrid(0), -1);
    Request(10, 10);  // a refresh of a CG that has no textures
    EXPECT_EQ(BuildTextureGrid(1), -1);
    EXPECT_EQ(HeadlessBoxCalls().size(), 3u);
    EXPECT_EQ(receiver_.tileTextures[0], 0u);
}

// The failure rows of an upload: a texture that cannot be made ends it with its box; a missing
// upload surface or level, or a failed lock, costs only that tile.
TEST_F(GpuTiles, EachUploadFailureTakesItsRoad) {
    struct Row {
        const char* name;
        GpuOpId op;
        int32_t result;
        const char* caption;
        const char* text;  // null: no box
        uint8_t tileByte;  // first byte of the first tile afterwards
    };
    const char* E = TEXT_GPU_ERROR_CAPTION;
    const Row rows[] = {
        {"texture", GPU_OP_CREATE_TEXTURE, -1, "", TEXT_TILE_NO_TEXTURE, 0},
        {"upload surface", GPU_OP_CREATE_STAGING_SURFACE, 0, E, TEXT_NO_STAGING, 0},
        {"lock", GPU_OP_LOCK_SURFACE, 0, E, TEXT_TILE_LOCK_FAILED, 0},
        {"unlock", GPU_OP_UNLOCK_SURFACE, 0, E, TEXT_TILE_LOCK_FAILED, 0},
        {"level", GPU_OP_GET_SURFACE_LEVEL, 0, nullptr, nullptr, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        MakeSource(32, 16);
        pixels_[0] = 0x10;
        MaxTextureSize = TextureSizeRecord{16, 16};
        Request(32, 16);
        GpuInjectFault(r.op, GPU_ERR_FAIL, 0, 1);  // the first tile's call fails
        int result = BuildTextureGrid(0);
        EXPECT_EQ(result, r.result);
        if (r.text == nullptr) {
            EXPECT_TRUE(HeadlessBoxCalls().empty());
        } else {
            ASSERT_EQ(HeadlessBoxCalls().size(), 1u);
            EXPECT_EQ(HeadlessBoxCalls()[0].caption, r.caption);
            EXPECT_EQ(HeadlessBoxCalls()[0].text, r.text);
        }
        if (result == 0) {
            std::vector<uint8_t> px;
            int32_t tw = 0, th = 0;
            ASSERT_TRUE(HeadlessGpuTexturePixels(receiver_.tileTextures[0], &px, &tw, &th));
            EXPECT_EQ(px[0], r.tileByte);
            ASSERT_TRUE(HeadlessGpuTexturePixels(receiver_.tileTextures[1], &px, &tw, &th));
            EXPECT_EQ(px[0], 0x10);  // the second tile went up: its pixel 16 of row 0
        }
        TearDown();
    }
}

// The device going away takes every CG's tiles with it; a freed CG releases its own.
TEST_F(GpuTiles, TilesDieWithTheDeviceAndWithTheirCg) {
    MakeSource(40, 8);
    Request(40, 8);
    ASSERT_EQ(BuildTextureGrid(0), 0);
    ASSERT_NE(receiver_.tileTextures[0], 0u);
    ReleaseDirect3D();
    EXPECT_EQ(receiver_.tileTextures[0], 0u);
    EXPECT_EQ(HeadlessGpuLiveObjects(), 0);
}

// The capture needs a layer surface that no operation makes.
TEST_F(GpuTiles, CaptureIsNeverAvailable) {
    EXPECT_NE(GpuContext.backBuffer, 0u);
    EXPECT_EQ(GpuCaptureAvailable(), 0);
}

}  // namespace
