// The GPU device: creation with its fall-backs, the shader check, the fixed states, the vertex
// layout and the filter effect, the recreation after a reset, and the release.
//
// Divisions: state; creation; the checks and states; reset and release.
#include "draw/gpu_context.h"

#include "core/errors.h"
#include "draw/gpu_texts.h"
#include "draw/gpu_tiles.h"
#include "host/display_modes.h"
#include "host/display_state.h"
#include "host/settings.h"
#include "platform/message_queue.h"
#include "window_context.h"

GpuContextRecord GpuContext;
TextureSizeRecord MaxTextureSize = {256, 256};
uint32_t ShaderSlotTable[SHADER_SLOT_COUNT];
uint8_t FrameTextureRecreate = 1;

namespace {

bool caps_checked = false;  // the device check runs once per run

void Release(uint32_t* object) {
    if (*object != 0 && Gpu != nullptr) Gpu->ReleaseObject(*object);
    *object = 0;
}

void ReleaseApiObject() {
    if (GpuContext.direct3d && Gpu != nullptr) Gpu->ReleaseApi();
    GpuContext.direct3d = 0;
}

// The monitor under the main window: its index, and DesktopMetrics takes its size.
int32_t FindDeviceAdapter(uint32_t hwnd) {
    int32_t width = 0, height = 0;
    int32_t adapter = FindWindowMonitor(hwnd, &width, &height);
    if (width > 0 && height > 0) {
        DesktopMetrics.width = width;
        DesktopMetrics.height = height;
    }
    return adapter;
}

// The back buffer: the view when full screen or maximized, else the monitor's size, so that the
// window can grow without a new device.
void ChooseBackBufferSize(GpuDeviceDesc* desc) {
    if (DisplayState.fullScreen || DisplayState.maximized) {
        desc->backBufferWidth = DisplayState.viewWidth;
        desc->backBufferHeight = DisplayState.viewHeight;
    } else {
        desc->backBufferWidth = DesktopMetrics.width;
        desc->backBufferHeight = DesktopMetrics.height;
    }
    // A size the desktop probe could not learn still makes a device of the view's size.
    if (desc->backBufferWidth < 1 || desc->backBufferHeight < 1) {
        desc->backBufferWidth = DisplayState.viewWidth > 0 ? DisplayState.viewWidth : 1;
        desc->backBufferHeight = DisplayState.viewHeight > 0 ? DisplayState.viewHeight : 1;
    }
}

}  // namespace

// ---- creation ---------------------------------------------------------------------------------

int CreateDirect3DDevice() {
    WindowContext* main_window = WindowContextTable[0];
    uint32_t hwnd = main_window != nullptr ? main_window->hwnd : 0;
    int32_t adapter = FindDeviceAdapter(hwnd);
    if (Gpu == nullptr || Gpu->CreateApi() != GPU_OK) {
        ShowMessageBox(nullptr, "%s", TEXT_DX_NO_OBJECT);
        return -1;
    }
    GpuContext.direct3d = 1;
    GpuDisplayMode mode{};
    if (Gpu->GetDisplayMode(adapter, &mode) != GPU_OK) {
        ReleaseApiObject();
        ShowMessageBox(nullptr, TEXT_DX_NO_DISPLAY_MODE, adapter);
        return -1;
    }
    GpuDeviceDesc desc{};
    desc.window = hwnd;
    desc.adapter = adapter;
    ChooseBackBufferSize(&desc);
    // Hardware vertex processing first, then mixed, then software.
    static const uint32_t TRIES[3] = {GPU_VERTEX_HARDWARE, GPU_VERTEX_MIXED, GPU_VERTEX_SOFTWARE};
    for (uint32_t processing : TRIES) {
        desc.vertexProcessing = processing;
        if (Gpu->CreateDevice(&desc) == GPU_OK) {
            GpuContext.device = 1;
            GpuContext.presentParameters = desc;
            return 0;
        }
    }
    ShowMessageBox(nullptr, "%s", TEXT_DX_NO_DEVICE);
    ReleaseApiObject();
    return -1;
}

int InitDirect3D() {
    if (CreateDirect3DDevice() != 0) return 1;
    if (CheckDeviceCaps() != 0) return 1;
    SetDefaultRenderStates();
    if (Gpu->CreateVertexLayout(&GpuContext.vertexDeclaration) != GPU_OK) {
        GpuContext.vertexDeclaration = 0;
        ShowMessageBox("", "%s", TEXT_NO_VERTEX_LAYOUT);
        return 1;
    }
    Gpu->SetVertexLayout(GpuContext.vertexDeclaration);  // a failure shows at the first draw
    if (InitShaderEffect() != 0) return 1;
    return 0;
}

// ---- the checks and states --------------------------------------------------------------------

int CheckDeviceCaps() {
    if (caps_checked) return 0;
    caps_checked = true;
    GpuCaps caps{};
    if (Gpu->GetCaps(&caps) != GPU_OK) caps = GpuCaps{};
    MaxTextureSize.width = caps.maxTextureWidth;
    MaxTextureSize.height = caps.maxTextureHeight;
    // The filters need pixel shader 2.0 or later.
    if (caps.pixelShaderVersion < 0x200) {
        ShowMessageBox(TEXT_ENV_CHECK_CAPTION, "%s", TEXT_ENV_CHECK);
        return 1;
    }
    return 0;
}

int SetDefaultRenderStates() {
    // Failures of the fixed states only matter to the debug log.
    if (Gpu->ApplyFixedStates(UseGpuDrawing ? FilterShaderMode : 0) != GPU_OK) {
        DebugLog("gpu", "fixed states not set");
    }
    if (Gpu->GetBackBuffer(&GpuContext.backBuffer) != GPU_OK) GpuContext.backBuffer = 0;
    return 0;
}

int InitShaderEffect() {
    if (FilterShaderMode != GPU_EFFECT_SHARP_BILINEAR && FilterShaderMode != GPU_EFFECT_BICUBIC) {
        return 0;
    }
    if (Gpu->CreateEffect(FilterShaderMode, &GpuContext.effect) != GPU_OK) {
        GpuContext.effect = 0;
        ShowMessageBox("", "%s", TEXT_NO_EFFECT);
        return -1;
    }
    return 0;
}

// ---- reset and release ------------------------------------------------------------------------

int ResetDevice() {
    Release(&GpuContext.frameTexture);
    Release(&GpuContext.backBuffer);
    ReleaseDirect3D();
    if (InitDirect3D() == 0) return 0;
    FallBackToCpuDrawing();
    return -1;
}

void FallBackToCpuDrawing() {
    ReleaseDirect3D();
    FilterShaderMode = 0;
    UseBilinearScaling = 1;
    UseGpuDrawing = 0;
    ShowMessageBox("", "%s", TEXT_GPU_FALLBACK);
    // The frame that found the device gone showed nothing; a repaint puts the picture up
    // through the CPU road even when nothing changes after it.
    if (WindowContextTable[0] != nullptr) PostEngineMessage(WindowContextTable[0]->hwnd, KR_WM_PAINT, 0, 0);
}

void ReleaseShaderObjects() {
    Release(&GpuContext.effect);
    Release(&GpuContext.vertexDeclaration);
}

void ReleaseTextureList() {
    for (uint32_t& slot : ShaderSlotTable) Release(&slot);
}

int ReleaseDirect3D() {
    ReleaseTextureList();
    ReleaseShaderObjects();
    Release(&GpuContext.frameTexture);
    Release(&GpuContext.backBuffer);
    Release(&GpuContext.stagingSurface);
    Release(&GpuContext.layerSurface);
    FrameTextureRecreate = 1;  // a later device needs them made again
    // Tile textures of CGs were made on this device and die with it.
    ReleaseAllCgTextures();
    if (GpuContext.device && Gpu != nullptr) Gpu->ReleaseDevice();
    GpuContext.device = 0;
    ReleaseApiObject();
    return 0;
}

void ResetGpuContext() {
    ReleaseDirect3D();
    GpuContext = GpuContextRecord{};
    caps_checked = false;
    MaxTextureSize = TextureSizeRecord{256, 256};
    FrameTextureRecreate = 1;
}
