#pragma once
// The options an engine environment is made with: the switches, and the shell's own scheme
// registered so that its pages are a secure origin with a host ("veld://localhost").
#include <string>

#include "WebView2.h"
#include "com.hpp"

namespace veld::win32 {

Ref<ICoreWebView2EnvironmentOptions> make_environment_options(const std::string& switches);

}  // namespace veld::win32
