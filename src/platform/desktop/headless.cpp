#include "platform/headless.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "platform/desktop/rasterizer_threads.h"
#include "render/default_state.h"
#include "render/opengl/gl_api.h"
#include "render/opengl/gl_device.h"

namespace {

const EGLint kContextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};

// A surfaceless context of the same display, sharing objects with the
// device's.
class HeadlessWorker : public GlWorkerContext {
public:
    HeadlessWorker(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
    // Destroyed once no thread has it current (it is released after each use).
    ~HeadlessWorker() override { eglDestroyContext(display_, context_); }
    bool makeCurrent() override
    {
        return eglBindAPI(EGL_OPENGL_API) && eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
    }
    void release() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

private:
    EGLDisplay display_;
    EGLContext context_;
};

// A context on Mesa's surfaceless platform: no display, no window; the
// device draws into its own framebuffer object only.
class HeadlessSurface : public GlSurface {
public:
    HeadlessSurface(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
    ~HeadlessSurface() override
    {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }
    void makeCurrent() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_); }
    // Nothing is shown; the frame is finished so that read-backs and timings
    // see all of it.
    void show(uint32_t, int32_t, int32_t) override { glFinish(); }
    std::unique_ptr<GlWorkerContext> makeWorkerContext() override
    {
        EGLContext shared = eglCreateContext(display_, EGL_NO_CONFIG_KHR, context_, kContextAttributes);
        if (shared == EGL_NO_CONTEXT) return nullptr;
        return std::make_unique<HeadlessWorker>(display_, shared);
    }

private:
    EGLDisplay display_;
    EGLContext context_;
};

// The display stays initialised for the life of the process once opened.
EGLDisplay surfaceless_display()
{
    static EGLDisplay display = [] {
        choose_rasterizer_threads();
        const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (extensions == nullptr) return EGL_NO_DISPLAY;
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) return EGL_NO_DISPLAY;
        return d;
    }();
    return display;
}

}  // namespace

std::unique_ptr<RenderDevice> create_headless_device(int32_t width, int32_t height)
{
    EGLDisplay display = surfaceless_display();
    if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return nullptr;
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, kContextAttributes);
    if (context == EGL_NO_CONTEXT) return nullptr;
    auto surface = std::make_unique<HeadlessSurface>(display, context);
    std::unique_ptr<GlDevice> device = GlDevice::create(std::move(surface), width, height);
    if (!device) return nullptr;
    set_default_device_state(*device);
    device->clear(0, 1.0f);
    return device;
}
