/*
 * Keeps permission answers in a map keyed by origin, kind and top-level site, and turns that map
 * into JSON text and back. One table of kind names serves both directions of the file format and
 * also decides which kinds are remembered. A camera-and-microphone request has no entry of its
 * own: it is stored as two answers and put together again when asked for. Reading skips entries it
 * cannot use and reports each, so one bad entry does not cost the others.
 */
#include "util/permission_answers.hpp"

#include <nlohmann/json.hpp>

namespace tarn {
namespace {

using veld::PermissionKind;

// A kind missing from this table is not remembered, except the camera and microphone pair, which
// is stored as its two parts. The names are what the file holds: after renaming one, saved entries
// under the old name are dropped as an unknown kind.
constexpr std::pair<PermissionKind, std::string_view> kKindNames[] = {
    {PermissionKind::Camera, "camera"},
    {PermissionKind::Microphone, "microphone"},
    {PermissionKind::Location, "location"},
    {PermissionKind::PointerLock, "pointer-lock"},
    {PermissionKind::ProtectedMedia, "protected-media"},
    {PermissionKind::Clipboard, "clipboard"},
    {PermissionKind::Notifications, "notifications"},
    {PermissionKind::SiteData, "site-data"},
};

}  // namespace

std::string_view permission_kind_name(PermissionKind kind) {
    for (const auto& [known, name] : kKindNames) {
        if (known == kind) return name;
    }
    return {};
}

std::optional<PermissionKind> permission_kind_named(std::string_view name) {
    for (const auto& [kind, known] : kKindNames) {
        if (known == name) return kind;
    }
    return std::nullopt;
}

bool is_remembered_kind(PermissionKind kind) {
    return kind == PermissionKind::CameraAndMicrophone || !permission_kind_name(kind).empty();
}

std::optional<bool> PermissionAnswers::answer_for(const std::string& origin, PermissionKind kind,
                                                  std::string_view top_level) const {
    if (kind == PermissionKind::CameraAndMicrophone) {
        auto camera = answer_for(origin, PermissionKind::Camera);
        auto microphone = answer_for(origin, PermissionKind::Microphone);
        // A denial of either device decides the pair, even when the other was never answered.
        // Camera allowed with the microphone unanswered gives nothing, so the user can still be
        // asked.
        if (camera == false || microphone == false) return false;
        if (camera && microphone) return true;
        return std::nullopt;
    }
    // Has to match what `remember` stores: other kinds are kept under an empty top-level site, so
    // a site passed for them would miss the entry.
    if (kind != PermissionKind::SiteData) top_level = {};
    if (auto found = answers_.find({origin, kind, std::string(top_level)}); found != answers_.end()) {
        return found->second;
    }
    // A denial kept from before answers named the top-level site holds on every site.
    if (kind == PermissionKind::SiteData) {
        // Reached only when this top-level site has no answer of its own, so a later answer for
        // one site goes before the general denial. An allowance under the empty site is not used
        // here.
        if (auto found = answers_.find({origin, kind, ""}); found != answers_.end() && !found->second) return false;
    }
    return std::nullopt;
}

// One allowed device is enough: with the camera allowed and the microphone denied this is true,
// while the answer for the pair is a denial.
bool PermissionAnswers::shows_device_list(const std::string& origin) const {
    return answer_for(origin, PermissionKind::Camera) == true || answer_for(origin, PermissionKind::Microphone) == true;
}

bool PermissionAnswers::remember(const std::string& origin, PermissionKind kind, bool allow,
                                 std::string_view top_level) {
    if (!is_remembered_kind(kind) || origin.empty()) return false;
    // Both parts are overwritten, so a joint answer replaces earlier separate ones and each device
    // can be looked up alone afterwards.
    if (kind == PermissionKind::CameraAndMicrophone) {
        answers_[{origin, PermissionKind::Camera, ""}] = allow;
        answers_[{origin, PermissionKind::Microphone, ""}] = allow;
        return true;
    }
    if (kind != PermissionKind::SiteData) {
        top_level = {};
    } else if (top_level.empty()) {
        // An empty site in the key means a denial that holds everywhere, so a new answer must not
        // be stored that way.
        return false;
    }
    answers_[{origin, kind, std::string(top_level)}] = allow;
    return true;
}

std::string PermissionAnswers::to_file_text() const {
    auto list = nlohmann::json::array();
    for (const auto& [key, allow] : answers_) {
        nlohmann::json entry{{"origin", key.origin},
                             {"kind", std::string(permission_kind_name(key.kind))},
                             {"answer", allow ? "allow" : "deny"}};
        if (!key.top_level.empty()) entry["top_level"] = key.top_level;
        list.push_back(std::move(entry));
    }
    // The replace handler puts a substitute character where a string is not valid UTF-8; the
    // default handler would throw and no text would be produced.
    return nlohmann::json{{"answers", list}}.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

ReadPermissionAnswers read_permission_answers(std::string_view text) {
    ReadPermissionAnswers read;
    // With exceptions switched off, malformed text gives a discarded value, which is tested next.
    auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        read.problems.push_back("not JSON");
        return read;
    }
    if (!document.is_object() || !document.contains("answers") || !document["answers"].is_array()) {
        read.problems.push_back("no list of answers");
        return read;
    }
    std::size_t index = 0;
    for (const auto& entry : document["answers"]) {
        // Counted from 0 and advanced for skipped entries too, so the number is the entry's
        // position in the file's list.
        std::string where = "answer " + std::to_string(index++) + ": ";
        if (!entry.is_object()) {
            read.problems.push_back(where + "not an object");
            continue;
        }
        auto text_of = [&](const char* key) -> std::optional<std::string> {
            auto found = entry.find(key);
            if (found == entry.end() || !found->is_string()) return std::nullopt;
            return found->get<std::string>();
        };
        auto origin = text_of("origin");
        auto kind_name = text_of("kind");
        auto answer = text_of("answer");
        if (!origin || origin->empty()) {
            read.problems.push_back(where + "no origin");
            continue;
        }
        auto kind = kind_name ? permission_kind_named(*kind_name) : std::nullopt;
        if (!kind) {
            read.problems.push_back(where + "unknown kind");
            continue;
        }
        // A missing answer differs from both words and is caught here as well, which is why
        // `answer` can be dereferenced below.
        if (answer != "allow" && answer != "deny") {
            read.problems.push_back(where + "the answer is neither allow nor deny");
            continue;
        }
        std::string top_level;
        if (*kind == PermissionKind::SiteData) {
            if (entry.contains("top_level")) {
                auto named = text_of("top_level");
                // A site that is present but empty or not a string is rejected, not treated as
                // absent; a denial would otherwise spread to every site.
                if (!named || named->empty()) {
                    read.problems.push_back(where + "no top-level site");
                    continue;
                }
                top_level = *named;
            } else if (*answer == "allow") {
                // Written before answers named the site they were given on: which one is unknown.
                read.problems.push_back(where + "storage access allowed on a site not named; asked again");
                continue;
            }
        }
        // When the same key occurs twice, the later entry wins.
        read.answers.answers_[{*origin, *kind, top_level}] = *answer == "allow";
    }
    return read;
}

}  // namespace tarn
