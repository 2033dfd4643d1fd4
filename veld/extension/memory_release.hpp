#pragma once
#include <webkit2/webkit-web-extension.h>

namespace veld::extension {

// Answers the shell's request to give back, while a page is hidden, what the web process can rebuild.
void answer_memory_release(WebKitWebPage* page);

}  // namespace veld::extension
