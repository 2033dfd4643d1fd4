#include "util/permission_messages.hpp"

#include "util/url.hpp"

namespace tarn {
namespace {

using veld::PermissionKind;

std::string_view english_wish(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::Camera:
            return "wants to use your camera";
        case PermissionKind::Microphone:
            return "wants to use your microphone";
        case PermissionKind::CameraAndMicrophone:
            return "wants to use your camera and microphone";
        case PermissionKind::Screen:
            return "wants to share your screen";
        case PermissionKind::Location:
            return "wants to know your location";
        case PermissionKind::PointerLock:
            return "wants to hide and lock your mouse pointer";
        case PermissionKind::ProtectedMedia:
            return "wants to play protected content";
        case PermissionKind::DeviceList:
            return "wants to see the names of your cameras and microphones";
        case PermissionKind::Clipboard:
            return "wants to read your clipboard";
        case PermissionKind::Notifications:
            return "wants to show notifications";
        case PermissionKind::SiteData:
            return "wants to use its cookies and site data here";
        case PermissionKind::Other:
            break;
    }
    return "wants an additional permission";
}

std::string_view chinese_wish(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::Camera:
            return "想要使用你的摄像头";
        case PermissionKind::Microphone:
            return "想要使用你的麦克风";
        case PermissionKind::CameraAndMicrophone:
            return "想要使用你的摄像头和麦克风";
        case PermissionKind::Screen:
            return "想要共享你的屏幕";
        case PermissionKind::Location:
            return "想要获取你的位置";
        case PermissionKind::PointerLock:
            return "想要隐藏并锁定你的鼠标指针";
        case PermissionKind::ProtectedMedia:
            return "想要播放受保护的内容";
        case PermissionKind::DeviceList:
            return "想要查看你的摄像头和麦克风的名称";
        case PermissionKind::Clipboard:
            return "想要读取你的剪贴板";
        case PermissionKind::Notifications:
            return "想要显示通知";
        case PermissionKind::SiteData:
            return "想要在此使用它的 Cookie 和网站数据";
        case PermissionKind::Other:
            break;
    }
    return "请求额外的权限";
}

}  // namespace

std::string permission_question(PermissionKind kind, std::string_view host, bool chinese) {
    std::string text(host);
    text += " ";
    text += chinese ? chinese_wish(kind) : english_wish(kind);
    return text;
}

std::string_view allow_label(bool chinese) { return chinese ? "允许(_A)" : "_Allow"; }

std::string_view deny_label(bool chinese) { return chinese ? "拒绝(_D)" : "_Deny"; }

std::string host_for_prompt(std::string_view origin) {
    auto url = parse_url(origin);
    if (!url || url->host.empty()) return std::string(origin);
    return url->port ? url->host + ":" + std::to_string(*url->port) : url->host;
}

}  // namespace tarn
