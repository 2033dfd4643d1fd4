#pragma once
// A launch of the program: the site's texts read back from the program's own file, then either
// this process becomes the running instance, or it hands its launch to the one that runs and ends.
namespace tarn {

// Returns the process exit status.
int launch();

}  // namespace tarn
