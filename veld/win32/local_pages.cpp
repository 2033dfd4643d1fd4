// Pages the shell serves itself: the embedded assets at veld://localhost/..., and the program's own
// page standing in for an address that could not load (the address stays the page's, and a reload
// asks the network again).
#include <shlwapi.h>

#include "detail/asset_lookup.hpp"
#include "engine_events.hpp"
#include "veld/assets.hpp"
#include "veld/url.hpp"

namespace veld::win32 {
namespace {

// The result is empty when the runtime lacks `ICoreWebView2_2`; the request handler then leaves
// the request to the engine.
Ref<ICoreWebView2Environment> environment_of(ICoreWebView2* core) {
    auto with_environment = Ref<ICoreWebView2>::borrow(core).query<ICoreWebView2_2>(IID_ICoreWebView2_2);
    Ref<ICoreWebView2Environment> environment;
    if (with_environment) with_environment->get_Environment(environment.put());
    return environment;
}

Ref<ICoreWebView2WebResourceResponse> response(ICoreWebView2Environment* environment, const std::string& body,
                                               int status, const char* reason, const std::string& type) {
    Ref<IStream> stream;
    // `SHCreateMemStream` copies the bytes, so `body` may go away once this returns, as the
    // one-time error page does.
    stream = Ref<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
    std::wstring headers = L"Content-Type: " + wide(type);
    // `no-cache` makes the engine check again before it reuses a stored copy, so an old page does
    // not stand in for the current one.
    if (status == 200) headers += L"\r\nCache-Control: no-cache";
    Ref<ICoreWebView2WebResourceResponse> made;
    environment->CreateWebResourceResponse(stream.get(), status, wide(reason).c_str(), headers.c_str(), made.put());
    return made;
}

}  // namespace

void connect_local_pages(Win32WindowImpl& window, ICoreWebView2* core) {
    const std::wstring filter = wide(std::string(kLocalOrigin) + "/*");
    core->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    // The view holds the handler, so a strong pointer here would let the view keep its own window
    // alive.
    auto weak = std::weak_ptr<Win32WindowImpl>(window.shared_from_this());
    EventRegistrationToken token{};
    core->add_WebResourceRequested(
        callback<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [weak](ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                auto self = weak.lock();
                Ref<ICoreWebView2WebResourceRequest> request;
                // Returning `S_OK` without a response lets the engine load the request in its
                // usual way; the other early returns rely on this too.
                if (!self || !args || FAILED(args->get_Request(request.put())) || !request) return S_OK;
                CoText uri;
                request->get_Uri(uri.put());
                const std::string address = narrow(uri.get());
                auto environment = environment_of(sender);
                if (!environment) return S_OK;
                auto& error_page = self->win32_webview()->error_page_for();
                if (error_page && *error_page == address && self->win32_webview()->error_page_html()) {
                    // Taking the page out makes it good for one request. A reload of the same
                    // address finds none here and goes on to the network.
                    auto page = *std::exchange(self->win32_webview()->error_page_html(), std::nullopt);
                    args->put_Response(response(environment.get(), page, 200, "OK", "text/html; charset=utf-8").get());
                    return S_OK;
                }
                // The filters added by `show_page_for_impl` bring requests for outside addresses
                // here as well. Once their page is used up they must pass through, not be looked
                // up as assets and answered with 404.
                auto parsed = Url::parse(address);
                if (!parsed || parsed->origin() != kLocalOrigin) return S_OK;
                const auto* asset = detail::find_asset(self->win32_app()->context().assets, parsed->path);
                if (!asset) {
                    args->put_Response(response(environment.get(), "", 404, "Not Found", "text/plain").get());
                    return S_OK;
                }
                // The type comes from the name of the asset found, not from the requested path, so
                // it fits the bytes sent even where the two differ.
                args->put_Response(
                    response(environment.get(), asset->second, 200, "OK", detail::mime_type_for(asset->first)).get());
                return S_OK;
            })
            .get(),
        &token);
}

// Success means the load was asked for, not that the page is showing. A second call before the
// first page is served replaces it.
Result<void> Win32WebViewImpl::show_page_for_impl(const std::string& html, const std::string& url) {
    // The page is answered for the next request of `url` alone; the filter lets the engine ask.
    error_page_for_ = url;
    // Stored before the navigation is asked for, because the request handler reads both fields
    // when the engine asks for `url`.
    error_page_html_ = html;
    // `url` is captured by value since this may run after the call has returned. The filter comes
    // before `Navigate` so that the load's own request is caught, and it covers documents alone,
    // leaving other kinds of request for that address to the engine.
    when_ready([url](ICoreWebView2* core) {
        core->AddWebResourceRequestedFilter(wide(url).c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
        core->Navigate(wide(url).c_str());
    });
    return {};
}

}  // namespace veld::win32
