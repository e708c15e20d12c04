// The installed GPU backend, and the routing table in front of it: every call runs on the main
// thread (main_thread.h), and a call can be made to fail on purpose (fault injection).
#include "platform/gpu.h"

#include <mutex>
#include <type_traits>

#include "platform/main_thread.h"

const GpuOps* Gpu = nullptr;

namespace {

const GpuOps* backend = nullptr;
GpuOps routed;

struct Fault {
    int32_t result;
    int32_t after;  // calls still let through before the fault applies
    int32_t times;  // failing calls left; < 0 every call; 0 none
};
std::mutex fault_lock;  // tests may inject while the frame thread calls
Fault faults[GPU_OP_COUNT];
int32_t call_counts[GPU_OP_COUNT];

bool IsRelease(GpuOpId op) {
    return op == GPU_OP_RELEASE_API || op == GPU_OP_RELEASE_DEVICE || op == GPU_OP_RELEASE_OBJECT;
}

// Counts the call; true (and the injected result) when it must fail without the backend.
bool TakeFault(GpuOpId op, int32_t* result) {
    std::lock_guard<std::mutex> hold(fault_lock);
    ++call_counts[op];
    Fault& f = faults[op];
    if (f.times == 0 || IsRelease(op)) return false;
    if (f.after > 0) {
        --f.after;
        return false;
    }
    if (f.times > 0) --f.times;
    *result = f.result;
    return true;
}

// One routed operation: Field is the table entry, Op its number.
template <GpuOpId Op, auto Field, typename... Args>
int32_t Routed(Args... args) {
    int32_t result = GPU_ERR_FAIL;
    if (TakeFault(Op, &result)) return result;
    auto body = [&] { result = (backend->*Field)(args...); };
    RunOnMainThread([](void* p) { (*static_cast<decltype(body)*>(p))(); }, &body);
    return result;
}

#define KR_ROUTE(op, field) routed.field = Routed<op, &GpuOps::field>

void BuildRouting() {
    routed = *backend;
    KR_ROUTE(GPU_OP_CREATE_API, CreateApi);
    KR_ROUTE(GPU_OP_RELEASE_API, ReleaseApi);
    KR_ROUTE(GPU_OP_GET_DISPLAY_MODE, GetDisplayMode);
    KR_ROUTE(GPU_OP_CREATE_DEVICE, CreateDevice);
    KR_ROUTE(GPU_OP_RELEASE_DEVICE, ReleaseDevice);
    KR_ROUTE(GPU_OP_GET_CAPS, GetCaps);
    KR_ROUTE(GPU_OP_APPLY_FIXED_STATES, ApplyFixedStates);
    KR_ROUTE(GPU_OP_GET_BACK_BUFFER, GetBackBuffer);
    KR_ROUTE(GPU_OP_TEST_COOPERATIVE_LEVEL, TestCooperativeLevel);
    KR_ROUTE(GPU_OP_CREATE_VERTEX_LAYOUT, CreateVertexLayout);
    KR_ROUTE(GPU_OP_SET_VERTEX_LAYOUT, SetVertexLayout);
    KR_ROUTE(GPU_OP_CREATE_EFFECT, CreateEffect);
    KR_ROUTE(GPU_OP_CREATE_TEXTURE, CreateTexture);
    KR_ROUTE(GPU_OP_GET_SURFACE_LEVEL, GetSurfaceLevel);
    KR_ROUTE(GPU_OP_CREATE_STAGING_SURFACE, CreateStagingSurface);
    KR_ROUTE(GPU_OP_RELEASE_OBJECT, ReleaseObject);
    KR_ROUTE(GPU_OP_LOCK_SURFACE, LockSurface);
    KR_ROUTE(GPU_OP_UNLOCK_SURFACE, UnlockSurface);
    KR_ROUTE(GPU_OP_UPDATE_SURFACE, UpdateSurface);
    KR_ROUTE(GPU_OP_BEGIN_SCENE, BeginScene);
    KR_ROUTE(GPU_OP_CLEAR, Clear);
    KR_ROUTE(GPU_OP_END_SCENE, EndScene);
    KR_ROUTE(GPU_OP_SET_TEXTURE, SetTexture);
    KR_ROUTE(GPU_OP_BEGIN_EFFECT, BeginEffect);
    KR_ROUTE(GPU_OP_SET_EFFECT_TEXTURE, SetEffectTexture);
    KR_ROUTE(GPU_OP_SET_EFFECT_VALUE, SetEffectValue);
    KR_ROUTE(GPU_OP_END_EFFECT, EndEffect);
    KR_ROUTE(GPU_OP_DRAW_QUAD, DrawQuad);
    KR_ROUTE(GPU_OP_PRESENT, Present);
}

#undef KR_ROUTE

}  // namespace

void InstallGpu(const GpuOps* ops) {
    backend = ops;
    if (ops == nullptr) {
        Gpu = nullptr;
        return;
    }
    BuildRouting();
    Gpu = &routed;
}

void GpuInjectFault(GpuOpId op, int32_t result, int32_t after, int32_t times) {
    if (op < 0 || op >= GPU_OP_COUNT) return;
    std::lock_guard<std::mutex> hold(fault_lock);
    faults[op] = Fault{result, after, times};
}

void GpuClearFaults() {
    std::lock_guard<std::mutex> hold(fault_lock);
    for (int i = 0; i < GPU_OP_COUNT; ++i) {
        faults[i] = Fault{};
        call_counts[i] = 0;
    }
}

int32_t GpuCallCount(GpuOpId op) {
    if (op < 0 || op >= GPU_OP_COUNT) return 0;
    std::lock_guard<std::mutex> hold(fault_lock);
    return call_counts[op];
}
