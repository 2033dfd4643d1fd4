// The backend of a build without a desktop (the portable build): the interface links, and asking
// it for a desktop answers that there is none. The portable core's tests need nothing more.
#include "detail/impl.hpp"
#include "veld/tray.hpp"

namespace veld {

namespace detail {

Result<std::shared_ptr<AppImpl>> create_platform_app(Context, Hooks) {
    return error("this build has no desktop backend");
}

}  // namespace detail

Result<std::string> add_tray(const App&, TrayOptions) { return error("this build has no desktop backend"); }

bool remove_tray(const App&, std::string_view) { return false; }

}  // namespace veld
