#include "gl_probe.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "detail/gl_rendering.hpp"
#include "veld/log.hpp"

namespace veld::gtk {
namespace {

bool has_render_node() {
    DIR* folder = opendir("/dev/dri");
    if (!folder) return false;
    bool found = false;
    while (dirent* entry = readdir(folder)) {
        if (std::string_view(entry->d_name).starts_with("renderD")) {
            found = true;
            break;
        }
    }
    closedir(folder);
    return found;
}

bool has_extension(const char* list, std::string_view name) {
    std::string_view rest = list ? list : "";
    while (!rest.empty()) {
        std::size_t end = rest.find(' ');
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// GL_RENDERER of an OpenGL ES context on the surfaceless platform, which picks the device as the
// engine's web processes do; empty where the drivers offer no such context.
std::string surfaceless_renderer() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!has_extension(client, "EGL_MESA_platform_surfaceless")) return {};
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display) return {};
    EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return {};
    std::string name;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (has_extension(extensions, "EGL_KHR_surfaceless_context") &&
        has_extension(extensions, "EGL_KHR_no_config_context") && eglBindAPI(EGL_OPENGL_ES_API)) {
        const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context != EGL_NO_CONTEXT) {
            if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
                // GL_RENDERER; the GL headers are not needed for one call.
                constexpr unsigned kGlRenderer = 0x1F01;
                using GetString = const unsigned char* (*)(unsigned);
                auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
                const unsigned char* renderer = get_string ? get_string(kGlRenderer) : nullptr;
                if (renderer) name = reinterpret_cast<const char*>(renderer);
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
            eglDestroyContext(display, context);
        }
    }
    eglTerminate(display);
    return name;
}

}  // namespace

GlCompositing::GlCompositing(bool composite_in_software) {
    // The NVIDIA driver's own device stands for a GPU even where its DRM module is not loaded.
    bool gpu_device = has_render_node() || access("/dev/nvidiactl", F_OK) == 0;
    if (composite_in_software || !gpu_device) {
        known_ = detail::composite_with_gl({gpu_device, std::nullopt}, composite_in_software);
        return;
    }
    std::promise<std::string> renderer;
    renderer_ = renderer.get_future();
    // Not joined: a driver that never answers must not hold up the program's exit.
    std::thread([renderer = std::move(renderer)]() mutable { renderer.set_value(surfaceless_renderer()); }).detach();
}

GlDriversKeptOut::GlDriversKeptOut()
    // The toolkit's switch, read when it starts, and the list of the GL dispatcher's vendors.
    : saved_{Saved{"GDK_GL", std::nullopt}, Saved{"__EGL_VENDOR_LIBRARY_FILENAMES", std::nullopt}} {
    for (auto& variable : saved_) {
        if (const char* value = std::getenv(variable.name)) variable.value = value;
    }
    setenv("GDK_GL", "disable", 1);
    setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null", 1);
    eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
}

GlDriversKeptOut::~GlDriversKeptOut() {
    // Threads may run by now: removing a variable or giving one back its value changes the
    // environment's table in place, where another thread reading it cannot find it moved.
    for (const auto& variable : saved_) {
        if (variable.value) {
            setenv(variable.name, variable.value->c_str(), 1);
        } else {
            unsetenv(variable.name);
        }
    }
}

bool GlCompositing::get() {
    if (known_) return *known_;
    using namespace std::chrono_literals;
    std::optional<std::string> renderer;
    if (renderer_.wait_for(2s) == std::future_status::ready) {
        renderer = renderer_.get();
    } else {
        veld::log("The GL driver did not say in time what it draws with: the engine composites as it chooses.");
    }
    std::optional<std::string_view> name;
    if (renderer && !renderer->empty()) name = *renderer;
    known_ = detail::composite_with_gl({true, name}, false);
    return *known_;
}

}  // namespace veld::gtk
