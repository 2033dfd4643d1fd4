#pragma once
// The activation shortcut: one system-wide key combination that hides or brings back every window.
#include <memory>
#include <string>

#include "program/lifecycle.hpp"
#include "veld/app.hpp"

namespace tarn {

// Parses and registers `text`; every failure is one "[Tarn] ..." line and the app runs on.
void register_activation_shortcut(const veld::App& app, const std::string& text,
                                  const std::shared_ptr<Visibility>& visibility);

}  // namespace tarn
