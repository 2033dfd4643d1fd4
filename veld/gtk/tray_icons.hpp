#pragma once
// The tray icons of one application. The application owns them and lets them go when its run ends;
// an icon holds the application only weakly, so it never keeps it alive.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "veld/tray.hpp"

namespace veld::gtk {

class TrayIcon;

// User-interface thread only.
class TrayIcons {
public:
    TrayIcons();
    ~TrayIcons();
    TrayIcons(const TrayIcons&) = delete;
    TrayIcons& operator=(const TrayIcons&) = delete;

    // Builds an icon; answers its id (one is made up when the options have none).
    Result<std::string> add(WeakApp app, TrayOptions options);
    bool remove(std::string_view id);
    void clear();

private:
    std::map<std::string, std::shared_ptr<TrayIcon>, std::less<>> icons_;
    int made_up_ids_ = 0;
};

}  // namespace veld::gtk
