#pragma once
// What the claim of the running instance and the service that listens for later launches share.
// A named mutex decides who runs, a named pipe carries later launches; both are the user's alone
// (their names carry the user and the session, their security lets only the user in) and both die
// with their process, so a killed instance never blocks the next start.
#include <windows.h>

#include <chrono>
#include <string>

#include "veld/result.hpp"
#include "veld/single_instance.hpp"

namespace veld {

struct HeldInstance {
    HANDLE mutex = nullptr;
    HANDLE pipe = INVALID_HANDLE_VALUE;  // the first end, listening since the claim, until the service takes it
    std::wstring pipe_name;
    std::wstring user;  // the user's security id, as text

    HeldInstance() = default;
    HeldInstance(const HeldInstance&) = delete;
    HeldInstance& operator=(const HeldInstance&) = delete;
    ~HeldInstance();
};

namespace win32 {

// A sender that neither writes nor closes gives up its place after this long.
inline constexpr auto kLaunchReadLimit = std::chrono::seconds(5);
inline constexpr int kMaxReadsAtOnce = 8;

// The security id of this process's user, as text.
Result<std::wstring> this_user();
// Whether the process runs as the user with this security id.
bool process_is_user(DWORD process_id, const std::wstring& user);
// A new end of the instance's pipe for the next later launch, or INVALID_HANDLE_VALUE. `first`:
// the pipe must not exist yet (nobody else may have made it before us).
HANDLE make_pipe_end(const std::wstring& name, const std::wstring& user, bool first);

}  // namespace win32
}  // namespace veld
