// The GPU service on OpenGL (see sdl_gpu.h). Divisions: GL functions; the filter programs;
// objects; the device; objects and uploads; drawing; presenting; test hooks; the table.
#include "platform/sdl/sdl_gpu.h"

#include <GL/glcorearb.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/sdl/sdl_internal.h"

namespace {

// ---- GL functions (through SDL's loader) --------------------------------------------------------

#define KR_GL_FUNCTIONS(X)                                                                     \
    X(PFNGLGETSTRINGPROC, GetString) X(PFNGLGETINTEGERVPROC, GetIntegerv)                     \
    X(PFNGLGETERRORPROC, GetError) X(PFNGLENABLEPROC, Enable) X(PFNGLDISABLEPROC, Disable)     \
    X(PFNGLDEPTHMASKPROC, DepthMask) X(PFNGLBLENDFUNCPROC, BlendFunc)                          \
    X(PFNGLVIEWPORTPROC, Viewport) X(PFNGLCLEARCOLORPROC, ClearColor) X(PFNGLCLEARPROC, Clear) \
    X(PFNGLGENTEXTURESPROC, GenTextures) X(PFNGLDELETETEXTURESPROC, DeleteTextures)            \
    X(PFNGLBINDTEXTUREPROC, BindTexture) X(PFNGLTEXIMAGE2DPROC, TexImage2D)                    \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D) X(PFNGLTEXPARAMETERIPROC, TexParameteri)          \
    X(PFNGLPIXELSTOREIPROC, PixelStorei) X(PFNGLACTIVETEXTUREPROC, ActiveTexture)              \
    X(PFNGLGETTEXIMAGEPROC, GetTexImage) X(PFNGLREADPIXELSPROC, ReadPixels)                    \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                               \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                         \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                               \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                     \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                 \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                               \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                               \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                         \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray) X(PFNGLGENBUFFERSPROC, GenBuffers)            \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers) X(PFNGLBINDBUFFERPROC, BindBuffer)                \
    X(PFNGLBUFFERDATAPROC, BufferData) X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                       \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                               \
    X(PFNGLCREATESHADERPROC, CreateShader) X(PFNGLSHADERSOURCEPROC, ShaderSource)              \
    X(PFNGLCOMPILESHADERPROC, CompileShader) X(PFNGLGETSHADERIVPROC, GetShaderiv)              \
    X(PFNGLDELETESHADERPROC, DeleteShader) X(PFNGLCREATEPROGRAMPROC, CreateProgram)            \
    X(PFNGLATTACHSHADERPROC, AttachShader) X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)  \
    X(PFNGLBINDFRAGDATALOCATIONPROC, BindFragDataLocation)                                     \
    X(PFNGLLINKPROGRAMPROC, LinkProgram) X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram) X(PFNGLUSEPROGRAMPROC, UseProgram)                \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation) X(PFNGLUNIFORM1IPROC, Uniform1i)        \
    X(PFNGLUNIFORM2FPROC, Uniform2f) X(PFNGLDRAWARRAYSPROC, DrawArrays)      \
    X(PFNGLFINISHPROC, Finish)

// One function pointer per entry of KR_GL_FUNCTIONS, named without the "gl" prefix (glGetString
// becomes GetString); LoadGlFunctions fills them.
struct GlFunctions {
#define KR_GL_FIELD(type, name) type name;
    KR_GL_FUNCTIONS(KR_GL_FIELD)
#undef KR_GL_FIELD
};
// The table every method calls GL through. Its pointers are null until CreateDevice has loaded
// them, so no GL call may come before a device exists.
GlFunctions gl;

// Looks up each name as "gl" followed by the field name, through SDL_GL_GetProcAddress. It returns
// false if any lookup gave null, but it still fills every other field. CreateDevice calls it only
// after the new context is current.
bool LoadGlFunctions() {
    bool all = true;
#define KR_GL_LOAD(type, name)                                                  \
    gl.name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));        \
    all = all && gl.name != nullptr;
    // Expands to one lookup statement per table entry, so adding a function to KR_GL_FUNCTIONS is
    // enough to declare and load it.
    KR_GL_FUNCTIONS(KR_GL_LOAD)
#undef KR_GL_LOAD
    return all;
}

// ---- the filter programs ----------------------------------------------------------------------

// Positions are window pixels with pixel centres at whole numbers (pretransformed vertices);
// GL puts pixel centres at halves, hence the half-pixel shift. The back buffer holds its rows
// top row first (GL row 0 is the picture's top), so that GL's rule for pixels whose centre lies
// on an edge (left and bottom edges in GL's rows are inside) is the top-left rule of
// pretransformed vertices; presenting turns the rows over.
const char VERTEX_SHADER[] = R"(
in vec4 inPosition;
in vec4 inColour;
in vec2 inTex0, inTex1, inTex2, inTex3, inTex4, inTex5, inTex6, inTex7;
uniform vec2 uTarget;
out vec4 vColour;
out vec2 vTex0, vTex1, vTex2, vTex3, vTex4, vTex5, vTex6, vTex7;
void main() {
    vec2 p = (inPosition.xy + 0.5) / uTarget;
    gl_Position = vec4(p.x * 2.0 - 1.0, p.y * 2.0 - 1.0, inPosition.z, 1.0);
    vColour = inColour.zyxw;  // the colour's bytes are B, G, R, A
    vTex0 = inTex0; vTex1 = inTex1; vTex2 = inTex2; vTex3 = inTex3;
    vTex4 = inTex4; vTex5 = inTex5; vTex6 = inTex6; vTex7 = inTex7;
}
)";

// Fragment body of plainProgram: it writes the interpolated vertex colour and samples no texture.
const char PLAIN_SHADER[] = R"(
in vec4 vColour;
out vec4 fragColour;
void main() { fragColour = vColour; }
)";

// Taps are whole texels of the texture (clamped at its edges). Each tap is the texel under its
// texture coordinate, counted from the texel under TEXCOORD0, so that rounding in the
// coordinates never moves a tap to the wrong neighbour.
const char TAP_FUNCTIONS[] = R"(
in vec2 vTex0, vTex1, vTex2, vTex3, vTex4, vTex5, vTex6, vTex7;
uniform sampler2D KR_Texture;
uniform vec2 KR_TexSize;
out vec4 fragColour;
vec4 Tap(vec2 c, vec2 f0) {
    ivec2 last = textureSize(KR_Texture, 0) - 1;
    ivec2 i = ivec2(floor(c * KR_TexSize - f0 + 0.5));
    return texelFetch(KR_Texture, clamp(i, ivec2(0), last), 0);
}
)";

// Sharpened bilinear: A, B, C, D the texel, its right, lower and lower-right neighbours.
const char SHARP_BILINEAR_SHADER[] = R"(
uniform vec2 SharpN = vec2(1.25, 1.25);
void main() {
    vec2 f0 = fract(vTex0 * KR_TexSize);
    vec4 a = Tap(vTex0, f0), b = Tap(vTex1, f0), c = Tap(vTex2, f0), d = Tap(vTex3, f0);
    vec2 f = clamp((f0 - 0.5) * SharpN + 0.5, 0.0, 1.0);
    vec4 top = a * (1.0 - f.x) + b * f.x;
    vec4 bottom = c * (1.0 - f.x) + d * f.x;
    fragColour = clamp(top + f.y * (bottom - top), 0.0, 1.0);
}
)";

// Bicubic, cubic convolution with a = -1 over the 4 x 4 texels around the point.
const char BICUBIC_SHADER[] = R"(
uniform vec2 KR_TexDiffU;
vec4 Weights(float t) {
    float t2 = t * t, t3 = t2 * t;
    return vec4(-t + 2.0 * t2 - t3, 1.0 - 2.0 * t2 + t3, t + t2 - t3, t3 - t2);
}
vec4 Column(vec2 r0, vec2 r1, vec2 r2, vec2 r3, vec2 f0, vec4 wy) {
    return wy.x * Tap(r0, f0) + wy.y * Tap(r1, f0) + wy.z * Tap(r2, f0) + wy.w * Tap(r3, f0);
}
void main() {
    vec2 f0 = fract(vTex0 * KR_TexSize);
    vec4 wx = Weights(f0.x), wy = Weights(f0.y);
    vec2 u = KR_TexDiffU;
    fragColour = wx.x * Column(vTex0, vTex1, vTex2, vTex3, f0, wy)
               + wx.y * Column(vTex4, vTex5, vTex6, vTex7, f0, wy)
               + wx.z * Column(vTex0 + u, vTex1 + u, vTex2 + u, vTex3 + u, f0, wy)
               + wx.w * Column(vTex4 + u, vTex5 + u, vTex6 + u, vTex7 + u, f0, wy);
}
)";

// ---- objects ----------------------------------------------------------------------------------

enum Kind { TEXTURE, LEVEL, STAGING, BACK_BUFFER, EFFECT, LAYOUT };

// One record per handle in `objects`; kind decides which fields mean anything. BACK_BUFFER, LEVEL
// and STAGING records hold no GL name, so releasing them deletes nothing in GL; a level only names
// its texture's handle.
struct Object {
    Kind kind;
    int32_t width, height;
    // Names 0 until made; DeleteObjectNames uses it for TEXTURE, EFFECT and LAYOUT records only.
    GLuint name;                 // texture, program or vertex array
    GLuint buffer;               // layouts: the vertex buffer
    // A handle into `objects`, not a GL name; it is looked up again on each use, so a released
    // texture makes the level fail.
    uint32_t texture;            // levels: their texture
    std::vector<uint8_t> bytes;  // staging surfaces: width * height * 4
    // Set by LockSurface and cleared by UnlockSurface. A second lock is refused, and UpdateSurface
    // refuses a locked surface.
    bool locked;
    int32_t kindOfEffect;        // effects: GPU_EFFECT_*
};

// The one device, reached through the global `device`; CreateDevice makes it and FreeDevice
// deletes it.
struct Device {
    SDL_Window* window;
    SDL_GLContext context;
    int32_t width, height;       // back buffer
    GLuint backTexture;          // the back buffer's colour
    GLuint backFramebuffer;
    GLuint clearFramebuffer;     // clears new textures
    GLuint plainProgram;         // draws without an effect
    int32_t glMajor;
    // For example GL 3.3 gives 33 and GL 4.5 gives 45; below major 3 the minor is dropped, so any
    // GL 2 context is 20.
    int32_t glVersion;           // major * 10 + minor
    // Once set it is never cleared; only a new device, made after FreeDevice, starts without it.
    bool lost;                   // a reset was reported (or the test hook): make it again
    // The context's reset-status query: null unless the context reports resets (a robust
    // context that loses itself on a reset).
    PFNGLGETGRAPHICSRESETSTATUSPROC resetStatus;
    // GL_NO_ERROR means no fake is pending; ResetStatus answers it once and then clears it.
    GLenum fakeResetStatus;      // test hook: the next query answers this instead of GL
    // Handle; 0 (from Device{}) means none, and DrawQuad fails without a layout.
    uint32_t layout;             // layout set with SetVertexLayout
    // 0 when no effect is begun; DrawQuad then draws with plainProgram.
    uint32_t effect;             // effect between BeginEffect and EndEffect
    // Handles per stage 0 to 7, 0 meaning none; DrawQuad binds only stage 0.
    uint32_t stageTextures[8];
    GLuint stripTexture;         // the window's menu-bar strip, made when first shown
    GLuint stripFramebuffer;
    PlatformRect lastSrc, lastDst;  // the last Present's rectangles (a repaint shows them again)
    // Chooses how SdlGpuRepaint calls Present again: with no rectangles, or with lastSrc and
    // lastDst.
    bool lastWhole;                 // the last Present had no rectangles
};

// True between CreateApi and ReleaseApi; GetDisplayMode and CreateDevice fail without it.
bool api_loaded = false;
bool refuse_robust = false;  // test hook: robust contexts are refused as a driver may
// Null when no device exists; most methods then fail through Use().
Device* device = nullptr;
// Every handle given out, mapped to its record. Records stay until ReleaseObject, or until
// FreeDevice clears them all.
std::map<uint32_t, Object> objects;
// Starts at 1 and only grows, and FreeDevice does not reset it. Handle 0 therefore never names an
// object, which lets stage slots, layout and effect use 0 as "none", and handles from an earlier
// device are never reused.
uint32_t next_handle = 1;
// Counts only successful CreateDevice calls; read by SdlGpuDevicesMade.
int32_t devices_made = 0;
std::string renderer_name;

// Takes the next handle: the first call returns 1, the next 2, and so on.
uint32_t Add(Object o) {
    uint32_t h = next_handle++;
    objects[h] = std::move(o);
    return h;
}

// Null both for an unknown handle and for a handle of another kind, so for example a LEVEL handle
// passed where a TEXTURE is wanted fails.
Object* Find(uint32_t h, Kind kind) {
    auto it = objects.find(h);
    return it == objects.end() || it->second.kind != kind ? nullptr : &it->second;
}

// Makes the device's context current (SDL's own renderer may have taken the thread's).
bool Use() {
    if (device == nullptr) return false;
    // MakeCurrent is skipped when the context is already current. If MakeCurrent fails, every
    // caller that needs GL returns failure.
    if (SDL_GL_GetCurrentContext() != device->context &&
        SDL_GL_MakeCurrent(device->window, device->context) != 0) {
        return false;
    }
    return true;
}

// Drains every pending GL error flag, so the next GetError reports only errors of the calls made
// after this.
void ClearErrors() {
    while (gl.GetError() != GL_NO_ERROR) {
    }
}

// Frees the GL names a record owns; only TEXTURE, EFFECT and LAYOUT own any, and a staging
// surface's bytes go with the map entry. The context must be current.
void DeleteObjectNames(Object& o) {
    switch (o.kind) {
    case TEXTURE: gl.DeleteTextures(1, &o.name); break;
    case EFFECT: gl.DeleteProgram(o.name); break;
    case LAYOUT:
        gl.DeleteVertexArrays(1, &o.name);
        gl.DeleteBuffers(1, &o.buffer);
        break;
    default: break;
    }
}

// Passes the version line, a and b as separate source strings (two strings when b is null). On a
// failed compile it deletes the shader and returns 0; the log is not read.
GLuint CompileShader(GLenum type, const char* version, const char* a, const char* b) {
    GLuint s = gl.CreateShader(type);
    const char* parts[3] = {version, a, b};
    gl.ShaderSource(s, b != nullptr ? 3 : 2, parts, nullptr);
    gl.CompileShader(s);
    GLint ok = 0;
    gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        gl.DeleteShader(s);
        return 0;
    }
    return s;
}

// Links the vertex shader with a fragment shader made of the given parts; 0 on failure.
GLuint MakeProgram(const char* fragment_a, const char* fragment_b) {
    // GLSL 3.30 where the context has it (core profiles need it), else 1.30.
    const char* version = device->glVersion >= 33 ? "#version 330\n" : "#version 130\n";
    // The vertex shader is compiled again for each program, with the same version line as its
    // fragment shader.
    GLuint vs = CompileShader(GL_VERTEX_SHADER, version, VERTEX_SHADER, nullptr);
    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, version, fragment_a, fragment_b);
    // Either shader that did compile is deleted, so a failure leaves no shader object behind.
    if (vs == 0 || fs == 0) {
        if (vs) gl.DeleteShader(vs);
        if (fs) gl.DeleteShader(fs);
        return 0;
    }
    GLuint p = gl.CreateProgram();
    gl.AttachShader(p, vs);
    gl.AttachShader(p, fs);
    // Locations 0 position, 1 colour, 2 to 9 inTex0 to inTex7: the same numbers CreateVertexLayout
    // gives VertexAttribPointer. They take effect only because they are bound before LinkProgram.
    static const char* const ATTRIBUTES[10] = {"inPosition", "inColour", "inTex0", "inTex1", "inTex2",
                                               "inTex3",     "inTex4",   "inTex5", "inTex6", "inTex7"};
    for (GLuint i = 0; i < 10; ++i) gl.BindAttribLocation(p, i, ATTRIBUTES[i]);
    // Sends fragColour to colour output 0, the one attachment of the back framebuffer.
    gl.BindFragDataLocation(p, 0, "fragColour");
    gl.LinkProgram(p);
    // Deleting after the link only marks the shaders; the program keeps them while it exists.
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint ok = 0;
    gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        gl.DeleteProgram(p);
        return 0;
    }
    return p;
}

// A texture of the size, with linear sampling and edge clamping, cleared to transparent black.
GLuint MakeClearedTexture(int32_t w, int32_t h) {
    // Clears old errors so the check after TexImage2D sees only its own, for example a size above
    // GL_MAX_TEXTURE_SIZE.
    ClearErrors();
    GLuint t = 0;
    gl.GenTextures(1, &t);
    gl.BindTexture(GL_TEXTURE_2D, t);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With MAX_LEVEL 0 the single level is complete under the linear minifying filter, without
    // mipmaps.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Null data only allocates storage; its contents mean nothing until the clear below.
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    if (gl.GetError() != GL_NO_ERROR) {
        gl.DeleteTextures(1, &t);
        return 0;
    }
    // Clears through clearFramebuffer: attach the texture, clear it, detach it.
    gl.BindFramebuffer(GL_FRAMEBUFFER, device->clearFramebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
    // Leaves the viewport at w by h. BeginScene and DrawQuad set it back to the back buffer's size
    // before drawing.
    gl.Viewport(0, 0, w, h);
    gl.ClearColor(0, 0, 0, 0);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    // Detaches the texture so clearFramebuffer keeps no reference to it.
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // Leaves the back framebuffer bound as the target for later drawing.
    gl.BindFramebuffer(GL_FRAMEBUFFER, device->backFramebuffer);
    // Any error while clearing fails the whole call and deletes the texture.
    if (gl.GetError() != GL_NO_ERROR) {
        gl.DeleteTextures(1, &t);
        return 0;
    }
    return t;
}

// ---- the device -------------------------------------------------------------------------------

int32_t CreateApi() {
    // Repeated calls do nothing once the library is loaded.
    if (api_loaded) return GPU_OK;
    // A null path loads SDL's default GL library; the video subsystem must be up first.
    if (!SdlEnsureVideo() || SDL_GL_LoadLibrary(nullptr) != 0) return GPU_ERR_FAIL;
    api_loaded = true;
    return GPU_OK;
}

int32_t ReleaseApi() {
    if (!api_loaded) return GPU_OK;
    SDL_GL_UnloadLibrary();
    api_loaded = false;
    return GPU_OK;
}

int32_t GetDisplayMode(int32_t adapter, GpuDisplayMode* out) {
    SDL_DisplayMode mode;
    if (!api_loaded || out == nullptr) return GPU_ERR_FAIL;
    // An adapter outside the display range falls back to display 0 instead of failing.
    if (adapter < 0 || adapter >= SDL_GetNumVideoDisplays()) adapter = 0;
    if (SDL_GetDesktopDisplayMode(adapter, &mode) != 0) return GPU_ERR_FAIL;
    *out = GpuDisplayMode{mode.w, mode.h, mode.refresh_rate};
    return GPU_OK;
}

// GL names are deleted only if the context can be made current; the records, the context and the
// Device go in every case. CreateDevice also calls it after a half-made setup, when the strip and
// program fields are still 0.
void FreeDevice() {
    if (device == nullptr) return;
    if (Use()) {
        for (auto& entry : objects) DeleteObjectNames(entry.second);
        gl.DeleteFramebuffers(1, &device->backFramebuffer);
        gl.DeleteFramebuffers(1, &device->clearFramebuffer);
        gl.DeleteTextures(1, &device->backTexture);
        // The strip objects are made only when a strip is first drawn, so they are deleted only if
        // made.
        if (device->stripFramebuffer) gl.DeleteFramebuffers(1, &device->stripFramebuffer);
        if (device->stripTexture) gl.DeleteTextures(1, &device->stripTexture);
        if (device->plainProgram) gl.DeleteProgram(device->plainProgram);
    }
    // Records are dropped whether or not their GL names could be deleted.
    objects.clear();
    // The context is released from the thread before it is deleted.
    SDL_GL_MakeCurrent(device->window, nullptr);
    SDL_GL_DeleteContext(device->context);
    delete device;
    device = nullptr;
    renderer_name.clear();
}

// How much robustness a context is asked for, tried in this order: robust access with reset
// isolation, robust access alone, a plain context. A robust context is told to lose itself on a
// reset and report it, which is how a lost device becomes known.
enum Robustness { ROBUST_ISOLATED, ROBUST, PLAIN, ROBUSTNESS_STEPS };

// Context attributes of each kind of vertex processing.
void RequestContext(uint32_t processing, Robustness robustness) {
    // Starting from SDL's defaults keeps one try's flags, such as the robust flags, from carrying
    // into the next, PLAIN, try.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    // Hardware asks for a 3.3 core context and mixed for a 3.0 compatibility one; any other value
    // leaves version and profile at SDL's defaults.
    if (processing == GPU_VERTEX_HARDWARE) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    } else if (processing == GPU_VERTEX_MIXED) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    }
    if (robustness != PLAIN) {
        int flags = SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG;
        if (robustness == ROBUST_ISOLATED) flags |= SDL_GL_CONTEXT_RESET_ISOLATION_FLAG;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, flags);
        // Lose-context-on-reset is what makes FindResetStatusQuery give a query later; PLAIN
        // requests set neither flags nor this.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
    }
}

// The most robust context the driver gives for the kind of vertex processing; null when it
// gives none.
SDL_GLContext MakeContext(SDL_Window* window, uint32_t processing) {
    // Tries ROBUST_ISOLATED (0), ROBUST (1), then PLAIN (2) and keeps the first context made. With
    // refuse_robust set, only PLAIN is tried.
    for (int step = 0; step < ROBUSTNESS_STEPS; ++step) {
        const Robustness robustness = static_cast<Robustness>(step);
        if (refuse_robust && robustness != PLAIN) continue;
        RequestContext(processing, robustness);
        SDL_GLContext context = SDL_GL_CreateContext(window);
        // Resets after each try so these attributes do not stay set for later SDL_GL_CreateContext
        // calls.
        SDL_GL_ResetAttributes();
        if (context != nullptr) return context;
    }
    return nullptr;
}

// The reset-status query of the current context when it reports resets: GL 4.5 has it in the
// core, earlier contexts through GL_ARB_robustness or GL_KHR_robustness. A context that does
// not lose itself on a reset never reports one, and gets none.
PFNGLGETGRAPHICSRESETSTATUSPROC FindResetStatusQuery(int32_t gl_version) {
    // GL 4.5 and above use the core name; otherwise the ARB name, then the KHR name. A 3.3 context
    // with only GL_ARB_robustness gets "glGetGraphicsResetStatusARB", and one with neither
    // extension gets no query.
    const char* name = gl_version >= 45                                ? "glGetGraphicsResetStatus"
                       : SDL_GL_ExtensionSupported("GL_ARB_robustness") ? "glGetGraphicsResetStatusARB"
                       : SDL_GL_ExtensionSupported("GL_KHR_robustness") ? "glGetGraphicsResetStatusKHR"
                                                                        : nullptr;
    if (name == nullptr) return nullptr;
    // Clears old errors so the check below reflects only the strategy query.
    ClearErrors();
    GLint strategy = 0;
    gl.GetIntegerv(GL_RESET_NOTIFICATION_STRATEGY, &strategy);
    // A context whose strategy is not lose-on-reset, or where the query raised an error, gets
    // null. SdlGpuReportsResets then reports false and TestCooperativeLevel never sees a reset.
    if (gl.GetError() != GL_NO_ERROR || strategy != GL_LOSE_CONTEXT_ON_RESET) return nullptr;
    return reinterpret_cast<PFNGLGETGRAPHICSRESETSTATUSPROC>(SDL_GL_GetProcAddress(name));
}

// GL_NO_ERROR, or the reset the context reports (guilty, innocent or unknown).
GLenum ResetStatus() {
    // A fake status is answered once and then cleared, so the following query goes to GL again.
    if (device->fakeResetStatus != GL_NO_ERROR) {
        GLenum status = device->fakeResetStatus;
        device->fakeResetStatus = GL_NO_ERROR;
        return status;
    }
    // Without a query no reset is ever reported.
    return device->resetStatus != nullptr ? device->resetStatus() : GL_NO_ERROR;
}

// The back buffer, the clearing framebuffer and the plain program of a new context.
bool SetUpDevice(Device* d) {
    GLint major = 0, minor = 0;
    ClearErrors();
    gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    // If the GL_MAJOR_VERSION query raised an error, the context is taken as GL 2.
    d->glMajor = gl.GetError() == GL_NO_ERROR ? major : 2;  // GL 2 has no such query
    // 3.3 gives 33 and 4.6 gives 46; a GL 2 context gives 20 whatever its minor.
    d->glVersion = d->glMajor * 10 + (d->glMajor >= 3 ? minor : 0);
    gl.GenFramebuffers(1, &d->backFramebuffer);
    gl.GenFramebuffers(1, &d->clearFramebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, d->backFramebuffer);
    // The back buffer is width by height, cleared to transparent black. Its failure, for example
    // from an oversized buffer, fails the device.
    d->backTexture = MakeClearedTexture(d->width, d->height);
    if (d->backTexture == 0) return false;
    // Rebound before attaching, so the attachment goes to the back framebuffer whatever
    // MakeClearedTexture left bound.
    gl.BindFramebuffer(GL_FRAMEBUFFER, d->backFramebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d->backTexture, 0);
    // An incomplete framebuffer fails setup, and CreateDevice then frees the device.
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    // Made only on GL 3 and above. It stays 0 on GL 2 or after a failed link, and then DrawQuad
    // without an effect fails and GetCaps reports 0.
    if (d->glMajor >= 3) d->plainProgram = MakeProgram(PLAIN_SHADER, nullptr);
    // Looked up while the new context is current, since the query and the extension checks concern
    // the current context.
    d->resetStatus = FindResetStatusQuery(d->glVersion);
    return true;
}

int32_t CreateDevice(const GpuDeviceDesc* desc) {
    // Only one device at a time: a second CreateDevice fails while one exists, as does a back
    // buffer smaller than 1 by 1.
    if (!api_loaded || device != nullptr || desc == nullptr || desc->backBufferWidth < 1 ||
        desc->backBufferHeight < 1) {
        return GPU_ERR_FAIL;
    }
    SdlWindow* w = SdlFindWindow(desc->window);
    // The window must have been made with SDL_WINDOW_OPENGL, or no GL context can be made for it.
    if (w == nullptr || !(SDL_GetWindowFlags(w->window) & SDL_WINDOW_OPENGL)) return GPU_ERR_FAIL;
    SDL_GLContext context = MakeContext(w->window, desc->vertexProcessing);
    if (context == nullptr) return GPU_ERR_FAIL;
    // Device{} zeroes every field, so layout, effect, stage slots, strip names and lost start
    // empty, and fakeResetStatus starts as GL_NO_ERROR.
    device = new Device{};
    device->window = w->window;
    device->context = context;
    device->width = desc->backBufferWidth;
    device->height = desc->backBufferHeight;
    // The order matters: functions load only once the context is current, and SetUpDevice calls
    // through them. On any failure FreeDevice removes the half-made device.
    if (SDL_GL_MakeCurrent(w->window, context) != 0 || !LoadGlFunctions() || !SetUpDevice(device)) {
        FreeDevice();
        return GPU_ERR_FAIL;
    }
    // An interval of 0 turns off waiting for vertical sync on swaps.
    SDL_GL_SetSwapInterval(0);  // present at once
    const GLubyte* name = gl.GetString(GL_RENDERER);
    // A null GL_RENDERER string becomes an empty name.
    renderer_name = name ? reinterpret_cast<const char*>(name) : "";
    ++devices_made;
    return GPU_OK;
}

int32_t ReleaseDevice() {
    FreeDevice();
    return GPU_OK;
}

// Both maximum dimensions come from GL_MAX_TEXTURE_SIZE. The third field is 0x300 only with GL 3
// and a linked plain program, and 0 otherwise.
int32_t GetCaps(GpuCaps* out) {
    if (!Use() || out == nullptr) return GPU_ERR_FAIL;
    GLint size = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // The effects need GLSL 1.30 (texelFetch, integer texel coordinates): GL 3.0.
    *out = GpuCaps{size, size, device->glMajor >= 3 && device->plainProgram ? 0x300u : 0u};
    return GPU_OK;
}

// Sets the states every draw relies on: no culling, no depth test or depth writes, and no
// dithering. It fails only if any of these calls raised a GL error.
int32_t ApplyFixedStates(int32_t filter_mode) {
    if (!Use()) return GPU_ERR_FAIL;
    ClearErrors();
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_DEPTH_TEST);
    gl.DepthMask(GL_FALSE);
    gl.Enable(GL_BLEND);
    // Blending is on, but factors ONE and ZERO write the source colour unchanged over what was
    // there.
    gl.BlendFunc(GL_ONE, GL_ZERO);
    gl.Disable(GL_DITHER);
    return gl.GetError() == GL_NO_ERROR ? GPU_OK : GPU_ERR_FAIL;
}

// Each call adds a new BACK_BUFFER record holding only the size; it has no GL name, so releasing
// it deletes nothing.
int32_t GetBackBuffer(uint32_t* out) {
    if (device == nullptr) return GPU_ERR_FAIL;
    *out = Add(Object{BACK_BUFFER, device->width, device->height, 0, 0, 0, {}, false, 0});
    return GPU_OK;
}

// A context that reported a reset is lost for good (it was made to lose itself): the device must
// be made again, at once, whatever the driver reports afterwards.
int32_t TestCooperativeLevel() {
    // No device gives DEVICE_LOST; a lost device gives DEVICE_NOT_RESET until it is made again;
    // otherwise OK.
    if (device == nullptr) return GPU_ERR_DEVICE_LOST;
    // The reset query runs only while the device is not yet lost. If Use() fails, the device is
    // not marked lost and OK is returned.
    if (!device->lost && Use() && ResetStatus() != GL_NO_ERROR) device->lost = true;
    return device->lost ? GPU_ERR_DEVICE_NOT_RESET : GPU_OK;
}

// ---- objects and uploads ----------------------------------------------------------------------

int32_t CreateVertexLayout(uint32_t* out) {
    // Vertex array objects need GL 3, so older contexts get no layout.
    if (!Use() || device->glMajor < 3) return GPU_ERR_FAIL;
    Object o{LAYOUT, 0, 0, 0, 0, 0, {}, false, 0};
    gl.GenVertexArrays(1, &o.name);
    gl.GenBuffers(1, &o.buffer);
    gl.BindVertexArray(o.name);
    gl.BindBuffer(GL_ARRAY_BUFFER, o.buffer);
    // The buffer holds exactly one quad, four vertices, and DrawQuad overwrites all four each
    // time.
    gl.BufferData(GL_ARRAY_BUFFER, sizeof(GpuQuadVertex) * 4, nullptr, GL_STREAM_DRAW);
    const GLsizei stride = sizeof(GpuQuadVertex);
    // The offsets read 84 bytes per vertex: position as 4 floats at 0, colour as 4 bytes at 16,
    // then eight coordinate pairs from 20 in steps of 8 (inTex3 at 20 + 8 * 3 = 44). GpuQuadVertex
    // must lay out its fields this way.
    gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
    // The colour bytes are scaled to 0 to 1; the vertex shader then swaps them into R, G, B, A
    // order.
    gl.VertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(16));
    for (GLuint i = 0; i < 8; ++i) {
        gl.VertexAttribPointer(2 + i, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(20 + 8 * i));
    }
    // Enables all ten locations, the same ones MakeProgram binds to the shader inputs.
    for (GLuint i = 0; i < 10; ++i) gl.EnableVertexAttribArray(i);
    // Unbinds the array so later buffer and attribute calls cannot change this layout.
    gl.BindVertexArray(0);
    *out = Add(std::move(o));
    return GPU_OK;
}

// Only records the handle; it takes effect at the next DrawQuad.
int32_t SetVertexLayout(uint32_t layout) {
    if (!Use() || Find(layout, LAYOUT) == nullptr) return GPU_ERR_FAIL;
    device->layout = layout;
    return GPU_OK;
}

// Kinds other than sharp bilinear and bicubic fail, as does any context below GL 3.
int32_t CreateEffect(int32_t kind, uint32_t* out) {
    if (!Use() || device->glMajor < 3) return GPU_ERR_FAIL;
    const char* body = kind == GPU_EFFECT_SHARP_BILINEAR ? SHARP_BILINEAR_SHADER
                       : kind == GPU_EFFECT_BICUBIC      ? BICUBIC_SHADER
                                                         : nullptr;
    if (body == nullptr) return GPU_ERR_FAIL;
    // The fragment source is TAP_FUNCTIONS followed by the body, so Tap and the shared inputs are
    // declared before the body's main.
    GLuint program = MakeProgram(TAP_FUNCTIONS, body);
    if (program == 0) return GPU_ERR_FAIL;
    *out = Add(Object{EFFECT, 0, 0, program, 0, 0, {}, false, kind});
    return GPU_OK;
}

// Only sizes below 1 are refused here; a size the driver refuses fails through the GL error check
// in MakeClearedTexture.
int32_t CreateTexture(int32_t w, int32_t h, uint32_t* out) {
    if (!Use() || w < 1 || h < 1) return GPU_ERR_FAIL;
    GLuint t = MakeClearedTexture(w, h);
    if (t == 0) return GPU_ERR_FAIL;
    *out = Add(Object{TEXTURE, w, h, t, 0, 0, {}, false, 0});
    return GPU_OK;
}

// Each call adds a new LEVEL record that refers to the texture by handle; no context is needed.
int32_t GetSurfaceLevel(uint32_t texture, uint32_t* out) {
    Object* t = Find(texture, TEXTURE);
    if (t == nullptr) return GPU_ERR_FAIL;
    *out = Add(Object{LEVEL, t->width, t->height, 0, 0, texture, {}, false, 0});
    return GPU_OK;
}

// Staging surfaces live only in memory and need no GL call: a 640 by 480 surface is 1,228,800
// zeroed bytes.
int32_t CreateStagingSurface(int32_t w, int32_t h, uint32_t* out) {
    if (device == nullptr || w < 1 || h < 1) return GPU_ERR_FAIL;
    Object o{STAGING, w, h, 0, 0, 0, {}, false, 0};
    o.bytes.assign(static_cast<size_t>(w) * h * 4, 0);
    *out = Add(std::move(o));
    return GPU_OK;
}

// An unknown handle still returns OK, so releasing twice does no harm. The record is erased even
// when the context cannot be made current.
int32_t ReleaseObject(uint32_t object) {
    auto it = objects.find(object);
    if (it == objects.end()) return GPU_OK;
    if (Use()) DeleteObjectNames(it->second);
    objects.erase(it);
    return GPU_OK;
}

// One lock at a time. The pitch is width * 4 with rows packed, so a 100-pixel-wide surface has a
// pitch of 400.
int32_t LockSurface(uint32_t surface, uint8_t** bits, int32_t* pitch) {
    Object* s = Find(surface, STAGING);
    if (s == nullptr || s->locked) return GPU_ERR_FAIL;
    s->locked = true;
    *bits = s->bytes.data();
    *pitch = s->width * 4;
    return GPU_OK;
}

// Fails on a surface that is not locked, so every unlock must follow a lock.
int32_t UnlockSurface(uint32_t surface) {
    Object* s = Find(surface, STAGING);
    if (s == nullptr || !s->locked) return GPU_ERR_FAIL;
    s->locked = false;
    return GPU_OK;
}

// Copies the whole staging surface to the top-left corner of the level's texture. A 300 by 200
// surface sent to a 512 by 256 texture fills only that corner; a larger surface is refused.
int32_t UpdateSurface(uint32_t staging, uint32_t level) {
    Object* s = Find(staging, STAGING);
    Object* l = Find(level, LEVEL);
    Object* t = l != nullptr ? Find(l->texture, TEXTURE) : nullptr;
    if (s == nullptr || t == nullptr || s->locked || s->width > t->width || s->height > t->height ||
        !Use()) {
        return GPU_ERR_FAIL;
    }
    ClearErrors();
    gl.BindTexture(GL_TEXTURE_2D, t->name);
    // Alignment 4 and row length 0 read rows width * 4 bytes apart, the pitch LockSurface gives.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // BGRA with UNSIGNED_INT_8_8_8_8_REV reads each pixel as a 32-bit value with A in its top byte
    // and B in its bottom byte.
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s->width, s->height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     s->bytes.data());
    return gl.GetError() == GL_NO_ERROR ? GPU_OK : GPU_ERR_FAIL;
}

// ---- drawing ----------------------------------------------------------------------------------

int32_t BeginScene() {
    // Points drawing at the back buffer and sets the viewport to its full size.
    if (!Use()) return GPU_ERR_FAIL;
    gl.BindFramebuffer(GL_FRAMEBUFFER, device->backFramebuffer);
    gl.Viewport(0, 0, device->width, device->height);
    return GPU_OK;
}

// 0xFF204080 splits into red 32/255, green 64/255, blue 128/255 and alpha 1.0. glClear ignores the
// viewport.
int32_t Clear(uint32_t argb) {
    if (!Use()) return GPU_ERR_FAIL;
    gl.BindFramebuffer(GL_FRAMEBUFFER, device->backFramebuffer);
    gl.ClearColor(((argb >> 16) & 255) / 255.0f, ((argb >> 8) & 255) / 255.0f, (argb & 255) / 255.0f,
                  (argb >> 24) / 255.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    return GPU_OK;
}

// Checks only that the context can be made current; nothing is flushed here.
int32_t EndScene() { return Use() ? GPU_OK : GPU_ERR_FAIL; }

// Handle 0 empties a slot. Stages 1 to 7 are stored, but DrawQuad reads only stage 0.
int32_t SetTexture(int32_t stage, uint32_t texture) {
    if (!Use() || stage < 0 || stage > 7) return GPU_ERR_FAIL;
    if (texture != 0 && Find(texture, TEXTURE) == nullptr) return GPU_ERR_FAIL;
    device->stageTextures[stage] = texture;
    return GPU_OK;
}

// The effect is used by every DrawQuad until EndEffect is called with the same handle.
int32_t BeginEffect(uint32_t effect) {
    if (!Use() || Find(effect, EFFECT) == nullptr) return GPU_ERR_FAIL;
    device->effect = effect;
    return GPU_OK;
}

// The sampler is always set to unit 0, and the texture also goes into stage 0. It therefore
// replaces whatever SetTexture put there. A name that is not an active uniform of the program
// fails.
int32_t SetEffectTexture(uint32_t effect, const char* name, uint32_t texture) {
    Object* e = Find(effect, EFFECT);
    Object* t = Find(texture, TEXTURE);
    if (e == nullptr || t == nullptr || !Use()) return GPU_ERR_FAIL;
    GLint at = gl.GetUniformLocation(e->name, name);
    if (at < 0) return GPU_ERR_FAIL;
    // Uniform calls write to the current program, so the effect's program is made current first.
    gl.UseProgram(e->name);
    gl.Uniform1i(at, 0);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, t->name);
    device->stageTextures[0] = texture;
    return GPU_OK;
}

// Only exactly 8 bytes, two floats, are taken, as a vec2, matching the shaders' KR_TexSize,
// KR_TexDiffU and SharpN.
int32_t SetEffectValue(uint32_t effect, const char* name, const float* values, int32_t bytes) {
    Object* e = Find(effect, EFFECT);
    if (e == nullptr || values == nullptr || bytes != 8 || !Use()) return GPU_ERR_FAIL;
    GLint at = gl.GetUniformLocation(e->name, name);
    if (at < 0) return GPU_ERR_FAIL;
    gl.UseProgram(e->name);
    gl.Uniform2f(at, values[0], values[1]);
    return GPU_OK;
}

// Fails unless the handle is the effect begun, and needs no context.
int32_t EndEffect(uint32_t effect) {
    if (device == nullptr || device->effect != effect) return GPU_ERR_FAIL;
    device->effect = 0;
    return GPU_OK;
}

// Binds the back buffer, program, target size, stage 0 texture and layout, then uploads and draws
// one quad. It fails without a layout, or without any program, or on any GL error during the draw.
int32_t DrawQuad(const GpuQuadVertex* vertices) {
    if (!Use() || vertices == nullptr) return GPU_ERR_FAIL;
    Object* layout = Find(device->layout, LAYOUT);
    if (layout == nullptr) return GPU_ERR_FAIL;
    Object* effect = Find(device->effect, EFFECT);
    GLuint program = effect != nullptr ? effect->name : device->plainProgram;
    if (program == 0) return GPU_ERR_FAIL;
    ClearErrors();
    gl.BindFramebuffer(GL_FRAMEBUFFER, device->backFramebuffer);
    gl.Viewport(0, 0, device->width, device->height);
    gl.UseProgram(program);
    // Set on every draw because each program has its own uTarget. With a 640-pixel-wide target, x
    // = 0 maps to (0 + 0.5) / 640 * 2 - 1, about -0.9984: the centre of the first column.
    GLint target = gl.GetUniformLocation(program, "uTarget");
    gl.Uniform2f(target, static_cast<float>(device->width), static_cast<float>(device->height));
    // An unset or released stage 0 handle binds texture 0 instead.
    Object* stage0 = Find(device->stageTextures[0], TEXTURE);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, stage0 != nullptr ? stage0->name : 0);
    gl.BindVertexArray(layout->name);
    // The array buffer binding is not part of the vertex array's state, so it is bound for
    // BufferSubData.
    gl.BindBuffer(GL_ARRAY_BUFFER, layout->buffer);
    gl.BufferSubData(GL_ARRAY_BUFFER, 0, sizeof(GpuQuadVertex) * 4, vertices);
    // A strip of four vertices draws the triangles 0, 1, 2 and 1, 2, 3, so the vertices must come
    // in strip order.
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl.BindVertexArray(0);
    return gl.GetError() == GL_NO_ERROR ? GPU_OK : GPU_ERR_FAIL;
}

// ---- presenting -------------------------------------------------------------------------------

// Draws the window's menu-bar strip (when it has one) over the top rows of the window, which is
// wh pixels high.
void DrawStrip(uint32_t window, int ww, int wh) {
    // A null strip means the window has none, and nothing is drawn.
    const std::vector<uint32_t>* strip = SdlMenuStripPixels(window, ww);
    if (strip == nullptr) return;
    // The strip texture and framebuffer are made on first use, with nearest filtering so the strip
    // is copied pixel for pixel.
    if (device->stripTexture == 0) {
        gl.GenTextures(1, &device->stripTexture);
        gl.GenFramebuffers(1, &device->stripFramebuffer);
        gl.BindTexture(GL_TEXTURE_2D, device->stripTexture);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    gl.BindTexture(GL_TEXTURE_2D, device->stripTexture);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Uploaded on every present at ww by MENU_STRIP_HEIGHT, so a change in width reallocates it.
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, ww, MENU_STRIP_HEIGHT, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                  strip->data());
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, device->stripFramebuffer);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, device->stripTexture, 0);
    // The destination runs from wh down to wh - MENU_STRIP_HEIGHT, turning the rows over so the
    // strip's first row lands on the window's top row.
    gl.BlitFramebuffer(0, 0, ww, MENU_STRIP_HEIGHT, 0, wh, ww, wh - MENU_STRIP_HEIGHT, GL_COLOR_BUFFER_BIT,
                       GL_NEAREST);
}

int32_t Present(const PlatformRect* src, const PlatformRect* dst) {
    if (!Use()) return GPU_ERR_FAIL;
    int ww = 0, wh = 0;
    // The drawable size in pixels, which on high-density displays can exceed the window's size in
    // points.
    SDL_GL_GetDrawableSize(device->window, &ww, &wh);
    // Saved for SdlGpuRepaint. A Present with only one rectangle keeps the other's earlier value.
    device->lastWhole = src == nullptr && dst == nullptr;
    if (src != nullptr) device->lastSrc = *src;
    if (dst != nullptr) device->lastDst = *dst;
    // A menu bar sits above the client area: the picture goes below it.
    const uint32_t window = SdlHandleOfWindowId(SDL_GetWindowID(device->window));
    const int32_t strip = SdlMenuStripHeight(window);
    PlatformRect s = src ? *src : PlatformRect{0, 0, device->width, device->height};
    // The default destination fills the window below the strip, at least 1 pixel high: with wh 600
    // and a 20-pixel strip it is 0 to 580, which the shift below moves to 20 to 600.
    PlatformRect d = dst ? *dst : PlatformRect{0, 0, ww, wh > strip ? wh - strip : 1};
    // Moves the destination down below the strip.
    d.top += strip;
    d.bottom += strip;
    // Draws to the window's own framebuffer, cleared to opaque black so any part outside the
    // destination is black.
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.Viewport(0, 0, ww, wh);
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    // With d.top 20, d.bottom 600 and wh 600, the copy writes window rows from 580 down to 0, so
    // the back buffer's top row sits just under the strip.
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, device->backFramebuffer);
    // The back buffer's rows go down, the window's go up: the copy turns them over.
    gl.BlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, wh - d.top, d.right, wh - d.bottom,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Drawn after the picture, so the strip covers the top rows.
    DrawStrip(window, ww, wh);
    // Rebinds the back framebuffer for both reading and drawing, so the next draw targets it.
    gl.BindFramebuffer(GL_FRAMEBUFFER, device->backFramebuffer);
    SDL_GL_SwapWindow(device->window);
    return GPU_OK;
}

// Initialised by position: each entry fills the next field of GpuOps, so the order must follow
// that type's fields.
const GpuOps kOps = {
    "gl",            CreateApi,        ReleaseApi,       GetDisplayMode,  CreateDevice,
    ReleaseDevice,   GetCaps,          ApplyFixedStates, GetBackBuffer,   TestCooperativeLevel,
    CreateVertexLayout, SetVertexLayout, CreateEffect,   CreateTexture,   GetSurfaceLevel,
    CreateStagingSurface, ReleaseObject, LockSurface,    UnlockSurface,   UpdateSurface,
    BeginScene,      Clear,            EndScene,         SetTexture,      BeginEffect,
    SetEffectTexture, SetEffectValue,  EndEffect,        DrawQuad,        Present,
};

}  // namespace

const GpuOps* SdlGpuOps() { return &kOps; }

// Frees the device when its window goes away, so no context outlives its window.
void SdlGpuWindowGone(SDL_Window* window) {
    if (device != nullptr && device->window == window) FreeDevice();
}

void SdlGpuRepaint(SDL_Window* window) {
    if (device == nullptr || device->window != window) return;
    // Present assigns lastSrc and lastDst from its arguments, so copies are passed instead of
    // pointers into the device.
    const PlatformRect src = device->lastSrc, dst = device->lastDst;
    if (device->lastWhole) Present(nullptr, nullptr);
    else Present(&src, &dst);
}

// ---- test hooks -------------------------------------------------------------------------------

int32_t SdlGpuReadBackBuffer(uint8_t* out, int64_t out_size, int32_t* width, int32_t* height) {
    // The needed size is computed in 64 bits: a 640 by 480 back buffer needs 1,228,800 bytes.
    if (!Use() || out == nullptr || out_size < static_cast<int64_t>(device->width) * device->height * 4) {
        return -1;
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, device->backFramebuffer);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    // Rows come out in GL order, and since the back buffer's row 0 is the picture's top, `out`
    // holds rows top first, each width * 4 bytes.
    gl.ReadPixels(0, 0, device->width, device->height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
    *width = device->width;
    *height = device->height;
    return 0;
}

int32_t SdlGpuReadTexture(uint32_t texture, uint8_t* out, int64_t out_size, int32_t* width,
                          int32_t* height) {
    Object* t = Find(texture, TEXTURE);
    // Needs a TEXTURE handle and room for width * height * 4 bytes, or it returns -1.
    if (t == nullptr || !Use() || out == nullptr || out_size < static_cast<int64_t>(t->width) * t->height * 4) {
        return -1;
    }
    gl.BindTexture(GL_TEXTURE_2D, t->name);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    // Reads level 0 in the same packed BGRA layout that UpdateSurface uploads.
    gl.GetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
    *width = t->width;
    *height = t->height;
    return 0;
}

void SdlGpuLoseDevice() {
    // From now on TestCooperativeLevel reports DEVICE_NOT_RESET until the device is made again.
    if (device != nullptr) device->lost = true;
}

void SdlGpuFakeResetStatus(uint32_t status) {
    // The next ResetStatus answers this status once, as if GL had reported it.
    if (device != nullptr) device->fakeResetStatus = status;
}

// True only when the current context loses itself on a reset and has a query for it.
bool SdlGpuReportsResets() { return device != nullptr && device->resetStatus != nullptr; }

// Applies to the next MakeContext; an existing context is unchanged.
void SdlGpuRefuseRobustContexts(bool refuse) { refuse_robust = refuse; }

int32_t SdlGpuDevicesMade() { return devices_made; }

// The pointer stays valid until FreeDevice clears the name or a new device sets it.
const char* SdlGpuRendererName() { return device != nullptr ? renderer_name.c_str() : nullptr; }

void SdlGpuFinish() {
    // Blocks until GL has finished all work sent so far.
    if (Use()) gl.Finish();
}
