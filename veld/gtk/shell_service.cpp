// "plugin:shell|open": hands an address to the system's default handler.
#include <gio/gio.h>

#include "handles.hpp"
#include "veld/services.hpp"

namespace veld {

std::vector<InitScript> ShellService::init_scripts() const { return {}; }

bool ShellService::handle_command(std::string_view, Invoke&) { return false; }

std::vector<InitScript> OpenerService::init_scripts() const { return {}; }

}  // namespace veld
