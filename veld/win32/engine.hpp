#pragma once
// How the backend reaches the engine. The program goes through the runtime's loader, which the
// program carries; the tests put stand-in engine objects in its place.
#include <windows.h>

#include <functional>
#include <string>

#include "WebView2.h"
#include "veld/result.hpp"

namespace veld::win32 {

struct Engine {
    // Starts making an environment on `data_folder`; `done` runs later, on the user-interface
    // thread, with the environment or the reason there is none.
    std::function<HRESULT(const std::wstring& data_folder, ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>
        create_environment;
    // The version of the runtime the environments will use, or why none can be used.
    std::function<Result<std::string>()> runtime_version;
};

// The engine of this process: the runtime's, unless a test has put another in its place.
const Engine& engine();
void set_engine(Engine replacement);

// The text a user reads when there is no runtime to show pages with.
std::string missing_runtime_text(const std::string& reason);

}  // namespace veld::win32
