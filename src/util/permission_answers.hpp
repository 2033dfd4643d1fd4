#pragma once
// The answers a user gave to sites' permission requests, per origin and kind (and for storage
// access, per top-level site), and the file that keeps them across runs.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "veld/permission.hpp"

namespace tarn {

inline constexpr const char* kPermissionAnswersFile = "site-permissions.json";

// The kind's name in the file; empty for kinds never remembered.
std::string_view permission_kind_name(veld::PermissionKind kind);
std::optional<veld::PermissionKind> permission_kind_named(std::string_view name);

// Screen sharing is asked every time, as browsers do; a request of unknown kind cannot be told from
// the next one; the device list follows the camera and microphone answers: none is remembered.
bool is_remembered_kind(veld::PermissionKind kind);

struct ReadPermissionAnswers;

class PermissionAnswers {
public:
    // Allowed or denied before; nothing when the user has not answered (or was asked for camera and
    // microphone together and answered only one of them). Storage access (`SiteData`) is answered
    // for the asking domain on one top-level site, `top_level`; other kinds ignore it.
    std::optional<bool> answer_for(const std::string& origin, veld::PermissionKind kind,
                                   std::string_view top_level = {}) const;
    // Keeps the answer; false when the kind is not remembered, or for storage access without the
    // top-level site.
    bool remember(const std::string& origin, veld::PermissionKind kind, bool allow, std::string_view top_level = {});
    bool empty() const { return answers_.empty(); }
    // The names of the capture devices go to a site the user let use the camera or microphone.
    bool shows_device_list(const std::string& origin) const;

    std::string to_file_text() const;

private:
    friend ReadPermissionAnswers read_permission_answers(std::string_view text);
    // Who asked what. `top_level` is for storage access only: the domain of the top-level page the
    // asking site was embedded in; empty for a denial kept from before answers named it.
    struct Key {
        std::string origin;
        veld::PermissionKind kind;
        std::string top_level;
        auto operator<=>(const Key&) const = default;
    };
    std::map<Key, bool> answers_;
};

// What a file held: the answers that could be read, and one line per part that could not.
struct ReadPermissionAnswers {
    PermissionAnswers answers;
    std::vector<std::string> problems;
};

ReadPermissionAnswers read_permission_answers(std::string_view text);

}  // namespace tarn
