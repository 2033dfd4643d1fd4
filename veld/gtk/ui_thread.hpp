#pragma once
// The thread that set GTK up runs the event loop of every application in the process. Code that
// serves the whole process (the session bus, the notification service) has no application to ask
// whether it is on that thread: it asks this, as in VELD_ASSERT_UI(gtk::ui_thread()).
#include "detail/ui_thread.hpp"

namespace veld::gtk {

class UiThread {
public:
    bool on_ui_thread() const;
};

inline UiThread ui_thread() { return {}; }

// Called once GTK is set up, on that thread.
void record_ui_thread();

}  // namespace veld::gtk
