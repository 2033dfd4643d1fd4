#pragma once
// What a page sends to raise a desktop notification, and which ids the host takes.
#include <expected>
#include <string>
#include <string_view>

#include "veld/app.hpp"

namespace tarn {

struct NotificationParams {
    std::string id;
    std::string title;
    std::string body;
    std::string icon;
    bool silent = false;
};

struct NotificationOutcome {
    bool native_click = false;
    bool suppressed = false;
};

// The owner a page's notifications are raised and withdrawn under, for the window labelled
// `window_label`. The program's own notifications for the window (finished downloads) are owned by
// the label itself: with an owner of their own, the page's ids, whatever they are, can neither take
// the place of the program's notifications nor withdraw them.
std::string page_notification_owner(std::string_view window_label);

// { "nativeClick": ..., "suppressed": ... }
veld::Json outcome_json(const NotificationOutcome& outcome);

// 1 to 64 bytes of ASCII letters, digits, "-" and "_"; the error is the text the page receives.
std::expected<void, std::string> check_notification_id(std::string_view id);

// Reads the `params` record: `id`, `title`, `body` and `icon` are required strings, `silent` an
// optional boolean. The error is the decoder's message for the invalid-args text.
std::expected<NotificationParams, std::string> read_notification_params(const veld::Json& params);

}  // namespace tarn
