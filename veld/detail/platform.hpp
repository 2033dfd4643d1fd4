#pragma once
// What differs between the systems the shell runs on, for the shell's own sources. Each system has
// one file that implements these and the system-dependent parts of the public interface
// (veld/files.hpp, veld/locale.hpp, veld/process.hpp): core/platform_posix.cpp,
// core/platform_windows.cpp. No other portable file includes a system header.
#include <cstdint>
#include <filesystem>
#include <string>

#include "veld/result.hpp"

namespace veld::platform {

// The user's home folder (POSIX: $HOME, else the password database; Windows: the known folder
// Profile).
Result<std::filesystem::path> home_folder();

// The user's Downloads folder (Windows: the known folder Downloads; POSIX: "Downloads" in the home
// folder, where the desktop names none; the desktop's own choice is the backend's to ask).
Result<std::filesystem::path> downloads_folder();

std::uint64_t process_id();

#ifdef _WIN32
// The system's text for a Windows error code or HRESULT, as one line of UTF-8.
std::string system_error_text(std::uint32_t code);
// The known folders RoamingAppData (configuration that follows the user) and LocalAppData.
Result<std::filesystem::path> roaming_folder();
Result<std::filesystem::path> local_folder();
#endif

}  // namespace veld::platform
