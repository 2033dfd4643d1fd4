#pragma once
// What every backend's application keeps the same way: its windows by label, the program's state
// by type and its permission sets. Thread-safe where the application's interface is.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "veld/app.hpp"
#include "veld/capability.hpp"

namespace veld::detail {

// The windows of one application, in the order they were made.
template <typename WindowType>
class WindowRegistry {
public:
    std::optional<Window> find(std::string_view label) const {
        std::lock_guard lock(mutex_);
        for (const auto& [name, window] : windows_) {
            if (name == label) return Window(window);
        }
        return std::nullopt;
    }

    std::vector<Window> all() const {
        std::lock_guard lock(mutex_);
        std::vector<Window> found;
        for (const auto& entry : windows_) found.emplace_back(entry.second);
        return found;
    }

    std::vector<std::shared_ptr<WindowType>> snapshot() const {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<WindowType>> found;
        for (const auto& entry : windows_) found.push_back(entry.second);
        return found;
    }

    void add(std::string label, std::shared_ptr<WindowType> window) {
        std::lock_guard lock(mutex_);
        windows_.emplace_back(std::move(label), std::move(window));
    }

    // True when no window is left.
    bool remove(const std::string& label) {
        std::lock_guard lock(mutex_);
        std::erase_if(windows_, [&](const auto& entry) { return entry.first == label; });
        return windows_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::shared_ptr<WindowType>>> windows_;
};

// A window made, registered under its label and built; `build(window, options)` builds it and
// `abandon(window)` undoes a failed build (the window is then no longer registered).
template <typename WindowType, typename Make, typename Abandon>
Result<Window> create_registered_window(WindowRegistry<WindowType>& registry, WindowOptions options, Make make,
                                        Abandon abandon) {
    if (options.label.empty()) return error("a window needs a label");
    if (registry.find(options.label)) return error("a window labelled `" + options.label + "` already exists");
    std::shared_ptr<WindowType> window = make(options.label);
    registry.add(options.label, window);
    if (auto built = window->build(std::move(options)); !built) {
        abandon(window);
        return error(built.error());
    }
    return Window(window);
}

// The program's state, one value of each type.
class StateByType {
public:
    void put(std::type_index type, std::shared_ptr<void> value) {
        std::lock_guard lock(mutex_);
        values_.emplace(type, std::move(value));
    }
    std::shared_ptr<void> get(std::type_index type) const {
        std::lock_guard lock(mutex_);
        auto found = values_.find(type);
        return found == values_.end() ? nullptr : found->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

// A permission set added to those the application has; refused when its identifier is taken.
inline Result<void> add_permission_set(std::vector<Capability>& sets, Capability capability) {
    for (const auto& existing : sets) {
        if (existing.identifier == capability.identifier) {
            return error("a permission set `" + capability.identifier + "` exists already");
        }
    }
    sets.push_back(std::move(capability));
    return {};
}

}  // namespace veld::detail
