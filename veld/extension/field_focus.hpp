#pragma once
#include <webkit2/webkit-web-extension.h>

namespace veld::extension {

// Tells the shell, once per page, when a field that checks spelling (a text or search input, a
// textarea, an editable element) first gets the focus in `frame`: the shell loads its spelling
// dictionaries only then. `world` is the shell's private script world, so the page's scripts
// cannot see the listener, remove it, or change what it reads from the event.
void watch_first_field_focus(WebKitWebExtension* extension, WebKitWebPage* page, WebKitFrame* frame,
                             WebKitScriptWorld* world);

}  // namespace veld::extension
