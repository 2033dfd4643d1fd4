// File names suggested by pages and servers, made safe for the download folder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/download_names.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string name = tarn::make_file_name(std::string_view(reinterpret_cast<const char*>(data), size));
    // Never empty, never a path, never a way out of the folder. (A NUL is kept: creating the file
    // refuses such a name rather than letting the system cut it short.)
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.find(':') != std::string::npos) {
        __builtin_trap();
    }
    return 0;
}
