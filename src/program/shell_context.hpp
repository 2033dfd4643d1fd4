#pragma once
// The shell's application context, built from the embedded texts.
#include <expected>
#include <string>

#include "util/payload.hpp"
#include "veld/app.hpp"

namespace tarn {

// Builds the context on a thread of its own with an 8 MiB stack and waits for it. Stops the
// process as the start sequence requires when the thread cannot be made or the build fails.
veld::Context construct_context_on_thread(const veld::Identity& identity, const Payload& payload);

}  // namespace tarn
