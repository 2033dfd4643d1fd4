/*
 * Supplies the words of a permission prompt in English or Chinese. The question is the host
 * followed by a phrase looked up by kind, with a general phrase for kinds outside the table. The
 * host is meant to be shortened from the origin first, which is a separate step left to the
 * caller.
 */
#include "util/permission_messages.hpp"

#include "util/url.hpp"

namespace tarn {
namespace {

using veld::PermissionKind;

struct Wish {
    PermissionKind kind;
    std::string_view english;
    std::string_view chinese;
};

// Each phrase continues a sentence that starts with the host, as in "app.test wants to use your
// camera", so it begins with the verb.
constexpr Wish kWishes[] = {
    {PermissionKind::Camera, "wants to use your camera", "想要使用你的摄像头"},
    {PermissionKind::Microphone, "wants to use your microphone", "想要使用你的麦克风"},
    {PermissionKind::CameraAndMicrophone, "wants to use your camera and microphone", "想要使用你的摄像头和麦克风"},
    {PermissionKind::Screen, "wants to share your screen", "想要共享你的屏幕"},
    {PermissionKind::Location, "wants to know your location", "想要获取你的位置"},
    {PermissionKind::PointerLock, "wants to hide and lock your mouse pointer", "想要隐藏并锁定你的鼠标指针"},
    {PermissionKind::ProtectedMedia, "wants to play protected content", "想要播放受保护的内容"},
    {PermissionKind::DeviceList, "wants to see the names of your cameras and microphones",
     "想要查看你的摄像头和麦克风的名称"},
    {PermissionKind::Clipboard, "wants to read your clipboard", "想要读取你的剪贴板"},
    {PermissionKind::Notifications, "wants to show notifications", "想要显示通知"},
    {PermissionKind::SiteData, "wants to use its cookies and site data here", "想要在此使用它的 Cookie 和网站数据"},
};

constexpr Wish kOtherWish{PermissionKind::Other, "wants an additional permission", "请求额外的权限"};

// Returns a reference into the constant tables, which stays valid for the whole run.
const Wish& wish_for(PermissionKind kind) {
    for (const auto& wish : kWishes) {
        if (wish.kind == kind) return wish;
    }
    return kOtherWish;
}

}  // namespace

std::string permission_question(PermissionKind kind, std::string_view host, bool chinese) {
    const Wish& wish = wish_for(kind);
    std::string text(host);
    text += " ";
    text += chinese ? wish.chinese : wish.english;
    return text;
}

// Both languages mark the same letter, A here and D for denying.
std::string_view allow_label(bool chinese) { return chinese ? "允许(_A)" : "_Allow"; }

std::string_view deny_label(bool chinese) { return chinese ? "拒绝(_D)" : "_Deny"; }

// Drops the scheme but keeps a port the parsed address carries: host app.test with port 8443 gives
// "app.test:8443". An origin that does not parse or has no host is shown whole, so the prompt
// still says who asks.
std::string host_for_prompt(std::string_view origin) {
    auto url = parse_url(origin);
    if (!url || url->host.empty()) return std::string(origin);
    return url->port ? url->host + ":" + std::to_string(*url->port) : url->host;
}

}  // namespace tarn
