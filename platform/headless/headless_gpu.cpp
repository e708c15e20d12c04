// The headless GPU backend: records in memory for every object, texture pixels kept, the quad
// and the presents recorded.
#include "platform/headless/headless_gpu.h"

#include <cstring>
#include <map>
#include <string>

namespace {

// Each GPU object is a map entry under a handle from a counter that starts at 1; textures and
// staging surfaces own pixel buffers. Most calls check the shared device flag and the object's
// kind before acting, and draws, effect values and presents are written into the HeadlessGpuState
// that tests read through HeadlessGpu. The order the code needs is CreateApi, then CreateDevice,
// then objects. ReleaseDevice drops every object, and HeadlessGpuReset restores the default
// display mode, caps and cooperative level and clears scripted faults.
enum Kind { TEXTURE, LEVEL, STAGING, BACK_BUFFER, EFFECT, LAYOUT };

// One record per handle; which fields mean anything depends on kind, and effects keep their effect
// kind in width.
struct Object {
    Kind kind;
    int32_t width, height;
    int32_t pitch;                 // staging surfaces: bytes between rows (wider than a row, so
                                   // a copy that ignores the pitch shows)
    std::vector<uint8_t> pixels;   // textures and staging surfaces
    // A level holds its texture only by handle, so releasing the texture makes later UpdateSurface
    // calls through the level fail rather than write freed memory.
    uint32_t texture;              // level surfaces: their texture
    // Only staging surfaces are ever locked; a second lock without an unlock fails.
    bool locked;
};

HeadlessGpuState state;
std::map<uint32_t, Object> objects;
// Neither ReleaseDevice nor HeadlessGpuReset rewinds this counter, so a handle kept from before
// either one finds nothing later.
uint32_t next_handle = 1;

uint32_t Add(Object o) {
    uint32_t h = next_handle++;
    objects[h] = std::move(o);
    return h;
}

// Null both for unknown handles and for a handle of another kind, so passing a level where a
// texture is wanted fails.
Object* Find(uint32_t h, Kind kind) {
    auto it = objects.find(h);
    return it == objects.end() || it->second.kind != kind ? nullptr : &it->second;
}

int32_t NeedDevice() { return state.deviceAlive ? GPU_OK : GPU_ERR_FAIL; }

int32_t CreateApi() {
    state.apiCreated = true;
    return GPU_OK;
}
int32_t ReleaseApi() {
    state.apiCreated = false;
    return GPU_OK;
}
int32_t GetDisplayMode(int32_t adapter, GpuDisplayMode* out) {
    if (!state.apiCreated || out == nullptr) return GPU_ERR_FAIL;
    *out = state.display;
    return GPU_OK;
}
// Only one device may be alive; its description is kept because GetBackBuffer takes its size from
// it.
int32_t CreateDevice(const GpuDeviceDesc* desc) {
    if (!state.apiCreated || state.deviceAlive || desc == nullptr || desc->backBufferWidth < 1 ||
        desc->backBufferHeight < 1) {
        return GPU_ERR_FAIL;
    }
    state.deviceAlive = true;
    state.lastDevice = *desc;
    ++state.devicesCreated;
    return GPU_OK;
}
// Every object goes with the device, textures included, so the engine must recreate them all after
// a release.
int32_t ReleaseDevice() {
    objects.clear();
    state.deviceAlive = false;
    return GPU_OK;
}
int32_t GetCaps(GpuCaps* out) {
    if (NeedDevice() != GPU_OK || out == nullptr) return GPU_ERR_FAIL;
    *out = state.caps;
    return GPU_OK;
}
// The mode is recorded even when no device is alive, so a test can see the call was made; the
// result still reports the missing device.
int32_t ApplyFixedStates(int32_t mode) {
    state.fixedStatesMode = mode;
    return NeedDevice();
}
// A back buffer has no pixels; it is a record sized like the device's back buffer.
int32_t GetBackBuffer(uint32_t* out) {
    if (NeedDevice() != GPU_OK) return GPU_ERR_FAIL;
    *out = Add(Object{BACK_BUFFER, state.lastDevice.backBufferWidth,
                      state.lastDevice.backBufferHeight, 0, {}, 0, false});
    return GPU_OK;
}
// A live device answers whatever a test stored in cooperativeLevel, which is how device loss is
// scripted.
int32_t TestCooperativeLevel() {
    return state.deviceAlive ? state.cooperativeLevel : GPU_ERR_DEVICE_LOST;
}
int32_t CreateVertexLayout(uint32_t* out) {
    if (NeedDevice() != GPU_OK) return GPU_ERR_FAIL;
    *out = Add(Object{LAYOUT, 0, 0, 0, {}, 0, false});
    return GPU_OK;
}
int32_t SetVertexLayout(uint32_t layout) { return Find(layout, LAYOUT) ? GPU_OK : GPU_ERR_FAIL; }
int32_t CreateEffect(int32_t kind, uint32_t* out) {
    if (NeedDevice() != GPU_OK || (kind != GPU_EFFECT_SHARP_BILINEAR && kind != GPU_EFFECT_BICUBIC)) {
        return GPU_ERR_FAIL;
    }
    state.lastEffectKind = kind;
    *out = Add(Object{EFFECT, kind, 0, 0, {}, 0, false});
    return GPU_OK;
}
int32_t MakeSurface(Kind kind, int32_t w, int32_t h, uint32_t* out) {
    if (NeedDevice() != GPU_OK || w < 1 || h < 1 || w > state.caps.maxTextureWidth ||
        h > state.caps.maxTextureHeight) {
        return GPU_ERR_FAIL;
    }
    // Staging rows are 16 bytes wider than their pixels: for w = 100 a texture row is 400 bytes
    // and a staging row 416, so a copy that assumes 400 skews each row.
    int32_t pitch = kind == STAGING ? w * 4 + 16 : w * 4;
    Object o{kind, w, h, pitch, std::vector<uint8_t>(static_cast<size_t>(pitch) * h), 0, false};
    *out = Add(std::move(o));
    return GPU_OK;
}
int32_t CreateTexture(int32_t w, int32_t h, uint32_t* out) { return MakeSurface(TEXTURE, w, h, out); }
int32_t CreateStagingSurface(int32_t w, int32_t h, uint32_t* out) {
    return MakeSurface(STAGING, w, h, out);
}
int32_t GetSurfaceLevel(uint32_t texture, uint32_t* out) {
    Object* t = Find(texture, TEXTURE);
    if (t == nullptr) return GPU_ERR_FAIL;
    *out = Add(Object{LEVEL, t->width, t->height, 0, {}, texture, false});
    return GPU_OK;
}
// Unknown handles are ignored, so a double release is not an error.
int32_t ReleaseObject(uint32_t object) {
    objects.erase(object);
    return GPU_OK;
}
int32_t LockSurface(uint32_t surface, uint8_t** bits, int32_t* pitch) {
    Object* s = Find(surface, STAGING);
    if (s == nullptr || s->locked) return GPU_ERR_FAIL;
    s->locked = true;
    *bits = s->pixels.data();
    *pitch = s->pitch;
    return GPU_OK;
}
int32_t UnlockSurface(uint32_t surface) {
    Object* s = Find(surface, STAGING);
    if (s == nullptr || !s->locked) return GPU_ERR_FAIL;
    s->locked = false;
    return GPU_OK;
}
// The staging surface must be unlocked and no larger than the level's texture; rows are copied
// with each side's pitch into the texture's top-left corner, so a 100 x 50 upload into a 200-wide
// texture writes 400 bytes of each of its first 50 rows.
int32_t UpdateSurface(uint32_t staging, uint32_t level) {
    Object* s = Find(staging, STAGING);
    Object* l = Find(level, LEVEL);
    Object* t = l ? Find(l->texture, TEXTURE) : nullptr;
    if (s == nullptr || t == nullptr || s->locked || s->width > t->width || s->height > t->height) {
        return GPU_ERR_FAIL;
    }
    for (int32_t y = 0; y < s->height; ++y) {
        memcpy(t->pixels.data() + static_cast<size_t>(y) * t->pitch,
               s->pixels.data() + static_cast<size_t>(y) * s->pitch, static_cast<size_t>(s->width) * 4);
    }
    return GPU_OK;
}
int32_t BeginScene() { return NeedDevice(); }
int32_t Clear(uint32_t argb) { return NeedDevice(); }
int32_t EndScene() { return NeedDevice(); }
// Handle 0 unbinds the stage and is always accepted while a device is alive.
int32_t SetTexture(int32_t stage, uint32_t texture) {
    if (NeedDevice() != GPU_OK || stage < 0 || stage > 7) return GPU_ERR_FAIL;
    return texture == 0 || Find(texture, TEXTURE) ? GPU_OK : GPU_ERR_FAIL;
}
int32_t BeginEffect(uint32_t effect) { return Find(effect, EFFECT) ? GPU_OK : GPU_ERR_FAIL; }
int32_t SetEffectTexture(uint32_t effect, const char* name, uint32_t texture) {
    if (!Find(effect, EFFECT) || std::string(name) != "KR_Texture") return GPU_ERR_FAIL;
    state.lastEffectTexture = texture;
    return GPU_OK;
}
// Every value is two floats; SharpN is accepted but not stored, while KR_TexDiffU also counts its
// sets.
int32_t SetEffectValue(uint32_t effect, const char* name, const float* values, int32_t bytes) {
    if (!Find(effect, EFFECT) || bytes != 8) return GPU_ERR_FAIL;
    std::string n(name);
    if (n == "KR_TexSize") {
        memcpy(state.texSize, values, 8);
    } else if (n == "KR_TexDiffU") {
        memcpy(state.texDiffU, values, 8);
        ++state.texDiffUSets;
    } else if (n != "SharpN") {
        return GPU_ERR_FAIL;
    }
    return GPU_OK;
}
int32_t EndEffect(uint32_t effect) { return Find(effect, EFFECT) ? GPU_OK : GPU_ERR_FAIL; }
// The whole vertex array the engine passed is copied, so a test sees the last quad exactly as
// drawn.
int32_t DrawQuad(const GpuQuadVertex* v) {
    if (NeedDevice() != GPU_OK || v == nullptr) return GPU_ERR_FAIL;
    memcpy(state.lastQuad, v, sizeof state.lastQuad);
    ++state.quadCount;
    return GPU_OK;
}
// A null rectangle is recorded as all zeros.
int32_t Present(const PlatformRect* src, const PlatformRect* dst) {
    if (NeedDevice() != GPU_OK) return GPU_ERR_FAIL;
    state.lastPresentSrc = src ? *src : PlatformRect{};
    state.lastPresentDst = dst ? *dst : PlatformRect{};
    ++state.presentCount;
    return GPU_OK;
}

// The table is filled by position, so the entries must follow the member order of GpuOps.
const GpuOps kOps = {
    "headless",      CreateApi,        ReleaseApi,       GetDisplayMode,  CreateDevice,
    ReleaseDevice,   GetCaps,          ApplyFixedStates, GetBackBuffer,   TestCooperativeLevel,
    CreateVertexLayout, SetVertexLayout, CreateEffect,   CreateTexture,   GetSurfaceLevel,
    CreateStagingSurface, ReleaseObject, LockSurface,    UnlockSurface,   UpdateSurface,
    BeginScene,      Clear,            EndScene,         SetTexture,      BeginEffect,
    SetEffectTexture, SetEffectValue,  EndEffect,        DrawQuad,        Present,
};

}  // namespace

const GpuOps* HeadlessGpuOps() { return &kOps; }

// Live objects are cleared here without a ReleaseDevice, so a fixture starts with no API and no
// device.
void HeadlessGpuReset() {
    objects.clear();
    state = HeadlessGpuState{};
    state.display = GpuDisplayMode{1920, 1080, 60};
    state.caps = GpuCaps{8192, 8192, 0x300};
    state.cooperativeLevel = GPU_OK;
    state.fixedStatesMode = -1;
    GpuClearFaults();
}

HeadlessGpuState* HeadlessGpu() { return &state; }

int32_t HeadlessGpuLiveObjects() { return static_cast<int32_t>(objects.size()); }

// The returned buffer is a copy with rows packed at width * 4 bytes.
bool HeadlessGpuTexturePixels(uint32_t texture, std::vector<uint8_t>* pixels, int32_t* width,
                              int32_t* height) {
    Object* t = Find(texture, TEXTURE);
    if (t == nullptr) return false;
    *pixels = t->pixels;
    *width = t->width;
    *height = t->height;
    return true;
}
