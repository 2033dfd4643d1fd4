#pragma once
// Tarn itself as one Debian package: the packer as /usr/bin/tarn, the runtime program it copies
// and the default configuration beside it. The packer finds those relative to its own file, so
// the package works wherever its tree is unpacked, not only under /usr.
#include <filesystem>
#include <string>

#include "veld/result.hpp"

namespace tarn::packaging {

struct ToolLayout {
    std::filesystem::path runtime;   // PREFIX/lib/tarn/tarn
    std::filesystem::path defaults;  // PREFIX/share/tarn/config
};

// The layout around the packer at `tarn_program` (PREFIX/bin/tarn).
ToolLayout tool_layout(const std::filesystem::path& tarn_program);

// Writes `tarn_<version>_<architecture>.deb` into `out`: `packer` as /usr/bin/tarn, `runtime` as
// /usr/lib/tarn/tarn, the files of `config_folder` under /usr/share/tarn/config.
veld::Result<std::filesystem::path> build_tarn_deb(const std::string& packer, const std::string& runtime,
                                                   const std::filesystem::path& config_folder,
                                                   const std::string& version, const std::filesystem::path& out);

}  // namespace tarn::packaging
