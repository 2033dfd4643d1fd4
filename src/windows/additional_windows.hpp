#pragma once
// Windows beyond the main one: "tarn-" plus a number from one counter for the whole run.
#include <string>

#include "veld/app.hpp"

namespace tarn {

std::string next_window_label(const veld::App& app);

// Opens a further window on the configured address; returns at once.
void open_additional_window(const veld::App& app);

}  // namespace tarn
