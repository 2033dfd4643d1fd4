// The engine's own downloads (a link with a download attribute, blob: and data: addresses, answers
// marked as attachments): the program's handler picks and reserves the file; the engine writes it
// and keeps showing its own download progress.
#include "engine_events.hpp"

namespace veld::win32 {
namespace {

// The engine writes beside the destination under this ending, then renames.
constexpr const char* kEngineWorkingSuffix = ".crdownload";

// Shared by the two event handlers of one download and by the code that starts it; the handlers
// hold it through a shared pointer, so it lives as long as either is subscribed.
struct DownloadState {
    // The download's own copy of the program's handler, so installing another one does not change
    // who hears about downloads already running.
    std::shared_ptr<DownloadHandler> handler;
    std::filesystem::path destination;
    // Set at the first state other than in progress; after it, neither progress nor a second
    // ending is reported.
    bool ended = false;
};

// Subscribes the program's progress, finished and failed functions to one operation. Each is
// optional and is tested before its call. The handlers take the operation from the event's sender
// and capture only the state, so they add no reference from the operation to itself.
void follow(Ref<ICoreWebView2DownloadOperation> operation, std::shared_ptr<DownloadState> state) {
    EventRegistrationToken token{};
    operation->add_BytesReceivedChanged(callback<ICoreWebView2BytesReceivedChangedEventHandler>(
                                            IID_ICoreWebView2BytesReceivedChangedEventHandler,
                                            [state](ICoreWebView2DownloadOperation* sender, IUnknown*) -> HRESULT {
                                                if (state->ended || !state->handler->progress) return S_OK;
                                                INT64 received = 0, total = 0;
                                                sender->get_BytesReceived(&received);
                                                sender->get_TotalBytesToReceive(&total);
                                                std::optional<std::uint64_t> size;
                                                // A total of 0 or less means the size is unknown:
                                                // 4096 bytes received with a total of -1 reaches the
                                                // program as 4096 and an empty size.
                                                if (total > 0) size = static_cast<std::uint64_t>(total);
                                                state->handler->progress(state->destination,
                                                                         static_cast<std::uint64_t>(received), size);
                                                return S_OK;
                                            })
                                            .get(),
                                        &token);
    operation->add_StateChanged(
        callback<ICoreWebView2StateChangedEventHandler>(
            IID_ICoreWebView2StateChangedEventHandler,
            [state](ICoreWebView2DownloadOperation* sender, IUnknown*) -> HRESULT {
                // Starts as in progress, so if the state cannot be read the event is ignored and
                // the download is not taken for ended.
                COREWEBVIEW2_DOWNLOAD_STATE now = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
                sender->get_State(&now);
                if (state->ended || now == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
                // Marked before the program is called, so a handler that throws or causes another
                // state change cannot bring a second ending.
                state->ended = true;
                if (now == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
                    if (state->handler->finished) state->handler->finished(state->destination);
                    return S_OK;
                }
                COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
                sender->get_InterruptReason(&reason);
                if (state->handler->failed) {
                    state->handler->failed(state->destination,
                                           reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED
                                               ? "the download was cancelled"
                                               : "the download was interrupted (engine reason " +
                                                     std::to_string(static_cast<int>(reason)) + ")");
                }
                return S_OK;
            })
            .get(),
        &token);
}

}  // namespace

// Only stores the handler. It is read anew at each download's start, so it takes effect from the
// next download on.
Result<void> Win32WebViewImpl::set_download_handler_impl(DownloadHandler handler) {
    download_handler_ = std::move(handler);
    return {};
}

void connect_downloads(Win32WindowImpl& window, ICoreWebView2* core) {
    // A runtime without this interface gets no subscription, and its downloads stay entirely with
    // the engine.
    auto with_downloads = Ref<ICoreWebView2>::borrow(core).query<ICoreWebView2_4>(IID_ICoreWebView2_4);
    if (!with_downloads) return;
    // Held weakly, because the engine keeps the event handler and must not keep the web view alive
    // through it.
    auto weak = std::weak_ptr<Win32WebViewImpl>(window.win32_webview());
    EventRegistrationToken token{};
    with_downloads->add_DownloadStarting(
        callback<ICoreWebView2DownloadStartingEventHandler>(
            IID_ICoreWebView2DownloadStartingEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
                auto webview = weak.lock();
                if (!args || !webview) return S_OK;
                const DownloadHandler& installed = webview->download_handler();
                if (!installed.destination) return S_OK;  // the engine's own choice stands
                // Cancelled first: a failure below leaves the download cancelled.
                if (HRESULT cancelled = args->put_Cancel(TRUE); FAILED(cancelled)) return cancelled;
                Ref<ICoreWebView2DownloadOperation> operation;
                // If this yields nothing, the request's address stays empty and the file can still
                // be placed, but none of the started, progress or ending functions are called.
                args->get_DownloadOperation(operation.put());
                DownloadRequest request;
                CoText uri, proposed;
                if (operation) operation->get_Uri(uri.put());
                request.url = narrow(uri.get());
                if (SUCCEEDED(args->get_ResultFilePath(proposed.put()))) {
                    // Only the last part of the engine's proposed path is passed on:
                    // C:\Downloads\report.pdf becomes report.pdf.
                    request.suggested_name = narrow(std::filesystem::path(proposed.get()).filename().wstring());
                }
                request.working_suffix = kEngineWorkingSuffix;
                auto state = std::make_shared<DownloadState>();
                state->handler = std::make_shared<DownloadHandler>(installed);
                // Begins as an error, so a destination handler that throws leaves it so; the
                // return below then keeps the download cancelled.
                Result<std::filesystem::path> destination = error("no download destination");
                (void)detail::guarded("The download destination handler",
                                      [&] { destination = state->handler->destination(request); });
                if (!destination) return S_OK;
                state->destination = *destination;
                if (HRESULT placed = args->put_ResultFilePath(destination->c_str()); FAILED(placed)) return placed;
                // The engine's own download list reports the progress.
                if (HRESULT handled = args->put_Handled(FALSE); FAILED(handled)) return handled;
                // The cancellation is lifted only once the engine has accepted the path, so
                // nothing is written to a place the program did not choose.
                if (HRESULT resumed = args->put_Cancel(FALSE); FAILED(resumed)) return resumed;
                if (operation) {
                    // Subscribed before the program hears of the start, so if it cancels at once
                    // the ending is still reported.
                    follow(operation, state);
                    if (state->handler->started) {
                        // Holds its own reference to the operation, so the program may keep this
                        // function and call it after the event has returned.
                        auto cancel = [operation] { operation->Cancel(); };
                        (void)detail::guarded("The download-started handler",
                                              [&] { state->handler->started(state->destination, cancel); });
                    }
                }
                return S_OK;
            })
            .get(),
        &token);
}

}  // namespace veld::win32
