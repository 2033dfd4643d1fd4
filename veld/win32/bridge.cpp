// Page calls arriving as the engine's web messages, from the top document and from each sub-frame.
// The caller is named by what the engine says about the frame that sent the call (the address of its
// document) and by the window it arrived in: never by anything the page wrote itself. Answers go back
// to the same frame, carrying the call's id.
#include <map>
#include <memory>

#include "detail/access.hpp"
#include "detail/bridge_routes.hpp"
#include "detail/bridge_wire.hpp"
#include "detail/reply_once.hpp"
#include "engine_events.hpp"
#include "veld/assets.hpp"
#include "veld/url.hpp"

namespace veld::win32 {
namespace {

// Where an answer goes: the top document, or one frame.
struct ReplyTarget {
    Ref<ICoreWebView2> top;
    Ref<ICoreWebView2Frame2> frame;
    void post(const std::wstring& json) const {
        if (frame) {
            frame->PostWebMessageAsJson(json.c_str());
        } else if (top) {
            top->PostWebMessageAsJson(json.c_str());
        }
    }
};

std::wstring reply_text(const std::string& id, bool ok, const Json& value) {
    Json reply = {{"veld", "reply"}, {"id", id}, {"ok", ok}, {"value", value}};
    return wide(bridge::encode_value(reply));
}

// Answers go back to the frame the call came from, with its id; the sender's count of calls in
// flight goes down when the channel goes.
struct FrameRoute {
    ReplyTarget target;
    std::string id;
    std::shared_ptr<int> in_flight;

    std::wstring encode(bool ok, const Json& value) const { return reply_text(id, ok, value); }
    void deliver(bool, const std::wstring& text) const { target.post(text); }
    void release() const { --*in_flight; }
};

// Calls of one sender waiting for their answers (see kMaxCallsInFlight).
using InFlight = std::map<const void*, std::shared_ptr<int>>;

void handle_message(Win32WindowImpl& window, ICoreWebView2WebMessageReceivedEventArgs* args, ReplyTarget target,
                    const void* sender, InFlight& in_flight) {
    CoText source, json;
    if (FAILED(args->get_Source(source.put())) || FAILED(args->get_WebMessageAsJson(json.put()))) return;
    const std::string text = narrow(json.get());
    // Too large or too deep to read safely: there is no id to answer, and no call is made.
    if (text.size() > bridge::kMaxMessageBytes || !bridge::nesting_within(text, bridge::kMaxArgsDepth + 1)) return;
    Json message = Json::parse(text, nullptr, false);
    // Only the shell's own messages: a page's other uses of the channel are not calls.
    if (!message.is_object() || message.value("veld", "") != "invoke" || !message.contains("id") ||
        !message["id"].is_string() || !message.contains("command") || !message["command"].is_string()) {
        return;
    }
    const std::string id = message["id"].get<std::string>();
    auto& count = in_flight[sender];
    if (!count) count = std::make_shared<int>(0);
    auto app = window.win32_app();
    if (*count >= bridge::kMaxCallsInFlight) {
        target.post(reply_text(id, false, "too many calls are waiting for an answer"));
        return;
    }
    ++*count;
    auto channel = std::make_shared<detail::ReplyOnce<FrameRoute>>(FrameRoute{target, id, count}, app);
    Responder responder([channel](bool ok, Json value) { channel->send(ok, value); });
    const std::string command = message["command"].get<std::string>();
    if (command.empty() || command.size() > bridge::kMaxCommandBytes) {
        responder.reject("malformed bridge message");
        return;
    }
    const std::string url = narrow(source.get());
    auto parsed = Url::parse(url);
    const std::string origin = parsed ? parsed->origin() : "null";
    detail::AccessRequest access{window.label(), url, origin, command};
    if (!detail::command_allowed(app->capabilities(), access, std::string(kLocalOrigin))) {
        responder.reject(detail::not_allowed_text(command));
        return;
    }
    Invoke call{command, message.contains("args") ? message["args"] : Json::object(), Window(window.shared_from_this()),
                url, responder};
    if (auto done = detail::guarded(
            "A page call", [&] { detail::route_call(app->hooks().services, app->hooks().invoke_handler, call); });
        !done) {
        responder.reject(done.error().empty() ? "the command failed" : "the command failed: " + done.error());
    }
}

}  // namespace

void connect_page_bridge(Win32WindowImpl& window, ICoreWebView2* core) {
    auto weak = std::weak_ptr<Win32WindowImpl>(window.shared_from_this());
    auto in_flight = std::make_shared<InFlight>();
    EventRegistrationToken token{};
    core->add_WebMessageReceived(
        callback<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [weak, in_flight](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                auto self = weak.lock();
                if (!self || !self->hwnd() || !args) return S_OK;
                handle_message(*self, args, ReplyTarget{Ref<ICoreWebView2>::borrow(sender), {}}, sender, *in_flight);
                return S_OK;
            })
            .get(),
        &token);

    // Sub-frames speak on channels of their own, one per frame the engine makes.
    auto with_frames = Ref<ICoreWebView2>::borrow(core).query<ICoreWebView2_4>(IID_ICoreWebView2_4);
    if (!with_frames) return;
    with_frames->add_FrameCreated(
        callback<ICoreWebView2FrameCreatedEventHandler>(
            IID_ICoreWebView2FrameCreatedEventHandler,
            [weak, in_flight](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
                Ref<ICoreWebView2Frame> frame;
                if (!args || FAILED(args->get_Frame(frame.put())) || !frame) return S_OK;
                auto messages = frame.query<ICoreWebView2Frame2>(IID_ICoreWebView2Frame2);
                if (!messages) return S_OK;
                EventRegistrationToken frame_token{};
                messages->add_WebMessageReceived(
                    callback<ICoreWebView2FrameWebMessageReceivedEventHandler>(
                        IID_ICoreWebView2FrameWebMessageReceivedEventHandler,
                        [weak, in_flight](ICoreWebView2Frame* sender,
                                          ICoreWebView2WebMessageReceivedEventArgs* message) -> HRESULT {
                            auto self = weak.lock();
                            if (!self || !self->hwnd() || !message) return S_OK;
                            auto target = Ref<ICoreWebView2Frame>::borrow(sender).query<ICoreWebView2Frame2>(
                                IID_ICoreWebView2Frame2);
                            handle_message(*self, message, ReplyTarget{{}, target}, sender, *in_flight);
                            return S_OK;
                        })
                        .get(),
                    &frame_token);
                // A frame that goes takes its count with it.
                frame->add_Destroyed(callback<ICoreWebView2FrameDestroyedEventHandler>(
                                         IID_ICoreWebView2FrameDestroyedEventHandler,
                                         [in_flight](ICoreWebView2Frame* sender, IUnknown*) -> HRESULT {
                                             in_flight->erase(sender);
                                             return S_OK;
                                         })
                                         .get(),
                                     &frame_token);
                return S_OK;
            })
            .get(),
        &token);
}

}  // namespace veld::win32
