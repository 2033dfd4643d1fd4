#include "veld/files.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <system_error>

#include "detail/platform.hpp"

namespace veld {
namespace {

// A name no other writer in this process or another uses at the same time.
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    auto temporary = path;
    temporary += "." + std::to_string(platform::process_id()) + "-" + std::to_string(counter++) + ".tmp";
    return temporary;
}

Result<void> write_whole(int descriptor, std::string_view content) {
    if (auto written = write_to_file(descriptor, content); !written) return written;
    // The rename must not reach the disk before the data does.
    return flush_file_to_disk(descriptor);
}

}  // namespace

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return error("it cannot be read");
    // In pieces, so that the usual small file costs no buffer of the limit's size.
    std::string text;
    char piece[64 * 1024];
    while (text.size() <= limit && in.read(piece, sizeof piece).gcount() > 0) {
        text.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return error("it cannot be read");
    if (text.size() > limit) return error("it is too large");
    return text;
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view content) {
    auto temporary = temporary_beside(path);
    // The temporary is ours alone, never a file or link someone else put there.
    auto created = create_new_file(temporary, NewFileReaders::Owner);
    if (!created || !*created) {
        return error("could not create " + utf8_from_path(temporary) + ": " +
                     (created ? std::string("the name is taken") : created.error()));
    }
    auto written = write_whole((*created)->descriptor, content);
    auto closed = close_file((*created)->descriptor);
    if (written && !closed) written = closed;
    std::error_code ignored;
    if (!written) {
        std::filesystem::remove(temporary, ignored);
        return error("could not write " + utf8_from_path(path) + ": " + written.error());
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, path, renamed);
    if (renamed) {
        std::filesystem::remove(temporary, ignored);
        return error("could not replace " + utf8_from_path(path) + ": " + renamed.message());
    }
    return {};
}

}  // namespace veld
