#pragma once
// The system's key codes for the keys an accelerator names ("KeyA", "F9", "NumpadAdd").
#include <windows.h>

#include <string>

namespace veld::win32 {

// The virtual-key code of the key with this code name; 0 for a name this system has no key for.
UINT virtual_key_for(const std::string& code);

}  // namespace veld::win32
