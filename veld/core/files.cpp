#include "veld/files.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#if defined(__unix__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace veld {
namespace {

std::string last_error() { return std::system_category().message(errno); }

// A name no other writer in this process or another uses at the same time.
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    auto temporary = path;
#if defined(__unix__)
    temporary += "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
#else
    temporary += "." + std::to_string(counter++) + ".tmp";
#endif
    return temporary;
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& path, std::string_view content) {
    auto temporary = temporary_beside(path);
    // "x": the temporary is ours alone, never a file or link someone else put there.
    std::FILE* file = std::fopen(temporary.c_str(), "wbx");
    if (!file) return error("could not create " + temporary.string() + ": " + last_error());
    bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size() && std::fflush(file) == 0;
    std::string failure = written ? std::string() : last_error();
#if defined(__unix__)
    // The rename must not reach the disk before the data does.
    if (written && ::fsync(::fileno(file)) != 0) {
        written = false;
        failure = last_error();
    }
#endif
    if (std::fclose(file) != 0 && written) {
        written = false;
        failure = last_error();
    }
    std::error_code ignored;
    if (!written) {
        std::filesystem::remove(temporary, ignored);
        return error("could not write " + path.string() + ": " + failure);
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, path, renamed);
    if (renamed) {
        std::filesystem::remove(temporary, ignored);
        return error("could not replace " + path.string() + ": " + renamed.message());
    }
    return {};
}

}  // namespace veld
