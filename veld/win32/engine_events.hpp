#pragma once
// What the shell does with each engine event of a window's web view, one file each. All run on the
// user-interface thread, inside the engine's call.
#include <string>

#include "backend.hpp"

namespace veld::win32 {

// navigation.cpp
// `from` is the view's address before the navigation.
bool navigation_allowed(Win32WindowImpl& window, ICoreWebView2NavigationStartingEventArgs* args, const std::string& url,
                        const std::string& from);
void page_load_started(Win32WindowImpl& window, const std::string& url);
void page_load_finished(Win32WindowImpl& window, const std::string& url);
// The program showed a page of its own for the failed load: true.
bool network_failure_shown(Win32WindowImpl& window, const std::string& url, COREWEBVIEW2_WEB_ERROR_STATUS status);
void answer_new_window(Win32WindowImpl& window, ICoreWebView2NewWindowRequestedEventArgs* args);
void renderer_failed(Win32WindowImpl& window, ICoreWebView2ProcessFailedEventArgs* args);

void connect_page_bridge(Win32WindowImpl& window, ICoreWebView2* core);          // bridge.cpp
void connect_permission_requests(Win32WindowImpl& window, ICoreWebView2* core);  // permissions.cpp
void connect_local_pages(Win32WindowImpl& window, ICoreWebView2* core);          // local_pages.cpp
void connect_downloads(Win32WindowImpl& window, ICoreWebView2* core);            // downloads.cpp

}  // namespace veld::win32
