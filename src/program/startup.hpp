#pragma once
// The program's start: read the embedded texts, assemble the shell, run it.
namespace tarn {

// Returns the process exit status.
int run_application();

}  // namespace tarn
