// The desktop's default handler for an address, through GIO.
#include "detail/default_handler.hpp"

#include <gio/gio.h>

#include "glib/handles.hpp"

namespace veld::detail {

Result<void> open_with_default_handler(const std::string& address) {
    glib::ErrorSlot failure;
    if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, failure.out())) return {};
    return error(failure.message("no handler"));
}

}  // namespace veld::detail
