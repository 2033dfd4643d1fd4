#pragma once
// What the claim of the running instance and the service that listens for later launches share.
#include <cstddef>
#include <string>

#include "veld/single_instance.hpp"

namespace veld {

// A lock file decides who runs; the Unix socket beside it carries later launches. The lock dies
// with its process, so a killed instance never blocks the next start.
struct HeldInstance {
    int lock_fd = -1;
    int listen_fd = -1;  // listening since the claim, until the service takes it over
    std::string socket_path;

    HeldInstance() = default;
    HeldInstance(const HeldInstance&) = delete;
    HeldInstance& operator=(const HeldInstance&) = delete;
    ~HeldInstance();
};

namespace gtk {

// Whether the process at the other end of a connected Unix socket runs as this process's user.
bool peer_is_this_user(int fd);

}  // namespace gtk
}  // namespace veld
