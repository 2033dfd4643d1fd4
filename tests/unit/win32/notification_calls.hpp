#pragma once
// The page's "send_notification" call as the engine hands it to the program, and the answer the
// program posts back, for the notification tests on stand-in engine objects.
#include <memory>
#include <string>

#include "veld/services.hpp"
#include "win32/program.hpp"

namespace veld::win32::testing {

inline Json reply_to(FakeWebView& view, const std::string& id) {
    for (const auto& posted : view.posted) {
        Json reply = Json::parse(narrow(posted));
        if (reply["id"] == id) return reply;
    }
    return nullptr;
}

inline void send_notification(FakeWebView& view, const std::string& call_id, const std::string& notification_id) {
    Json call{{"veld", "invoke"},
              {"id", call_id},
              {"command", "send_notification"},
              {"args",
               {{"params",
                 {{"id", notification_id}, {"title", "Hello"}, {"body", "World"}, {"icon", ""}, {"silent", false}}}}}};
    auto message = Ref<FakeWebMessage>::adopt(new FakeWebMessage(L"https://app.example/inbox", wide(call.dump())));
    view.WebMessageReceived.raise(static_cast<ICoreWebView2*>(&view),
                                  static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(message.get()));
}

// The program with its notification service, its page loaded from the site.
class NotifyingProgram : public Program {
public:
    NotifyingProgram()
        : Program(nullptr, nullptr,
                  [](Builder& builder) { builder.service(std::make_shared<NotificationService>()); }) {
        EXPECT_TRUE(settle([&] { return !view().navigations.empty(); }));
        view().source = L"https://app.example/inbox";
    }
    // The page's notification `id` under the call `call_id`, and the program's answer (null when
    // none came).
    Json notify(const std::string& call_id, const std::string& id) {
        send_notification(view(), call_id, id);
        settle([&] { return !reply_to(view(), call_id).is_null(); });
        return reply_to(view(), call_id);
    }
};

}  // namespace veld::win32::testing
