#pragma once
// The host commands pages may call through the bridge.
#include "veld/app.hpp"

namespace tarn {

// Runs or starts one of the program's commands; false when the name is not one of them.
bool dispatch_command(veld::Invoke& call);

}  // namespace tarn
