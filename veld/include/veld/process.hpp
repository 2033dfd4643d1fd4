#pragma once
// Which process a record was left by, and whether that process still runs: a process number alone
// is handed to another process once its owner has ended.
#include <cstdint>

namespace veld {

struct ProcessIdentity {
    std::uint64_t id = 0;
    // When the process started, in the system's own unit (0 where the system does not say).
    std::uint64_t started = 0;
    bool operator==(const ProcessIdentity&) const = default;
};

ProcessIdentity this_process();

// Whether the process `process` names still runs (one that has ended but was not yet reaped has
// ended). Any thread.
bool process_running(const ProcessIdentity& process);

}  // namespace veld
