// The bridge extension is part of the program, wherever the program was copied: at start its bytes
// go into a private folder that the web processes load it from, and the folder goes at exit.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bridge.hpp"
#include "detail/bridge_wire.hpp"
#include "veld/log.hpp"

namespace veld::gtk {
namespace {

constexpr const char* kFolderPrefix = "veld-bridge-";
constexpr const char* kModuleName = "veld-web-extension.so";

bool allows_programs(const std::string& folder) {
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0) return false;
    return (info.f_flag & ST_NOEXEC) == 0;
}

// Folders left by runs that ended without cleaning up (killed, crashed): the process named in the
// folder is gone, and the folder is ours.
void remove_abandoned_folders(const std::string& base) {
    glib::Handle<DIR, closedir> dir(opendir(base.c_str()));
    if (!dir) return;
    std::string prefix = kFolderPrefix;
    while (dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (!name.starts_with(prefix)) continue;
        std::string rest = name.substr(prefix.size());
        std::size_t dash = rest.find('-');
        if (dash == std::string::npos || dash == 0) continue;
        std::string pid = rest.substr(0, dash);
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (std::filesystem::exists("/proc/" + pid)) continue;
        std::string path = base + "/" + name;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) continue;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

bool write_all(int fd, std::span<const unsigned char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

class ExtensionFolder {
public:
    ExtensionFolder() {
        auto bytes = embedded_web_extension();
        if (bytes.empty()) {
            veld::log("The page bridge is missing from this build");
            return;
        }
        std::string last_error = "no usable folder";
        for (const char* base : {g_get_user_runtime_dir(), g_get_tmp_dir()}) {
            if (!base || !*base || !allows_programs(base)) continue;
            remove_abandoned_folders(base);
            std::string pattern = std::string(base) + "/" + kFolderPrefix + std::to_string(getpid()) + "-XXXXXX";
            if (!g_mkdtemp_full(pattern.data(), 0700)) {
                last_error = std::strerror(errno);
                continue;
            }
            std::string module = pattern + "/" + kModuleName;
            int fd = open(module.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            bool written = fd >= 0 && write_all(fd, bytes);
            if (fd >= 0) written = close(fd) == 0 && written;
            if (!written) {
                last_error = std::strerror(errno);
                std::error_code ignored;
                std::filesystem::remove_all(pattern, ignored);
                continue;
            }
            path_ = pattern;
            return;
        }
        veld::log("The page bridge cannot be set up: " + last_error);
    }
    ~ExtensionFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ExtensionFolder(const ExtensionFolder&) = delete;
    ExtensionFolder& operator=(const ExtensionFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

gboolean on_extension_message(WebKitWebContext*, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), bridge::kLogMessage) != 0) return FALSE;
    GVariant* line = webkit_user_message_get_parameters(message);
    if (line && g_variant_is_of_type(line, G_VARIANT_TYPE_STRING)) veld::log(g_variant_get_string(line, nullptr));
    return TRUE;
}

}  // namespace

void enable_page_bridge(WebKitWebContext* context) {
    // No data travels with the connection, so it may simply live as long as the context does.
    g_signal_connect(context, "user-message-received", G_CALLBACK(on_extension_message), nullptr);
    // Written once per process, kept for the web processes started later, removed at exit.
    static const ExtensionFolder folder;
    if (folder.path().empty()) return;
    webkit_web_context_set_web_extensions_directory(context, folder.path().c_str());
    // The engine's sandbox shows its web processes only the folders it is told about.
    webkit_web_context_add_path_to_sandbox(context, folder.path().c_str(), TRUE);
}

}  // namespace veld::gtk
