#include "media_capture.hpp"

namespace veld::gtk {
namespace {

void enable_if_known(WebKitSettings* settings, const char* property) {
    // Settings come and go between engine versions; an unknown name would only log a warning.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(settings), property)) {
        g_object_set(settings, property, TRUE, nullptr);
    }
}

}  // namespace

void enable_media_capture(WebKitSettings* settings, bool mock_devices) {
    enable_if_known(settings, "enable-media-stream");
    enable_if_known(settings, "enable-mediasource");
    // Without the engine's WebRTC support compiled in this setting changes nothing, and pages see
    // no RTCPeerConnection; with it, calls work behind the same prompts.
    enable_if_known(settings, "enable-webrtc");
    if (mock_devices) enable_if_known(settings, "enable-mock-capture-devices");
}

}  // namespace veld::gtk
