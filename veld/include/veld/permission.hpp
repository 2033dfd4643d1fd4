#pragma once
// What a page may ask the user for through the web engine (camera, location, ...), how the program
// answers such a request, and the prompt a window shows to ask the user. The request itself is in
// app.hpp, beside the web view it comes from.
#include <functional>
#include <memory>
#include <string>

namespace veld {

enum class PermissionKind {
    Camera,
    Microphone,
    CameraAndMicrophone,
    Screen,  // display capture
    Location,
    PointerLock,
    ProtectedMedia,  // a media key system for encrypted media
    DeviceList,      // the names of the capture devices
    Clipboard,
    Notifications,
    SiteData,  // storage access for an embedded site
    Other,     // a request this shell does not know by kind
};

// The answer to one permission request. Thread-safe; the first answer wins. A request left
// unanswered is denied when its window closes.
class PermissionDecision {
public:
    using Send = std::function<void(bool allow)>;
    explicit PermissionDecision(Send send);
    void allow() const;
    void deny() const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A question the window asks the user in its own bar above the page. The labels mark their
// keyboard access key with an underscore before the letter ("_Allow").
struct Prompt {
    std::string message;
    std::string allow_label;
    std::string deny_label;
};

// `Dismissed`: closed without a choice (Escape, the window closed).
enum class PromptAnswer { Allow, Deny, Dismissed };

}  // namespace veld
