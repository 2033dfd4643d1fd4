// Packages a site: copies the built program with the site's texts written into its reserved
// block. Nothing is compiled, so packaging takes well under a second.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "program/permissions.hpp"
#include "util/config.hpp"
#include "util/payload.hpp"
#include "veld/identity.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: tarn-pack --binary PROGRAM --default-config DIR [--config TARN_JSON] [--identity IDENTITY_JSON]\n"
    "                 [--icon ICON] [--assets DIR] --out DIR [--quiet]\n";

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

int fail(const std::string& message) {
    std::fprintf(stderr, "tarn-pack: %s\n", message.c_str());
    return 2;
}

// The message the packaged program would stop with at start, if any.
std::optional<std::string> start_failure(const std::string& config_text, const std::string& identity_text) {
    auto config = tarn::read_tarn_config(config_text);
    if (!config) return "Failed to parse tarn config: " + config.error();
    auto identity = veld::read_identity(identity_text);
    if (!identity) return "Failed to parse veld config: " + identity.error();
    const std::string fatal = "[Tarn] Fatal error while building Veld application: ";
    if (auto patterns = tarn::derive_origin_patterns(*config); !patterns) return fatal + patterns.error();
    const tarn::WindowConfig* window = tarn::first_window_config(*config);
    if (!window) return fatal + "tarn.json must define at least one window configuration";
    if (window->url_type != "web" && window->url_type != "local") {
        return fatal + "url_type must be 'web' or 'local', got '" + window->url_type + "'";
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--quiet") {
            quiet = true;
        } else if (arg.starts_with("--") && i + 1 < argc) {
            options[arg.substr(2)] = argv[++i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    for (const char* required : {"binary", "default-config", "out"}) {
        if (!options.count(required)) {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    fs::path defaults = options["default-config"];
    fs::path config_path = options.count("config") ? fs::path(options["config"]) : defaults / "tarn.json";
    fs::path identity_path =
        options.count("identity") ? fs::path(options["identity"]) : defaults / "veld.conf.json";
    fs::path icon_path = options.count("icon") ? fs::path(options["icon"]) : defaults / "png" / "lumetra_256.ico";

    auto program = read_file(options["binary"]);
    if (!program) return fail("cannot read " + options["binary"]);
    auto config_text = read_file(config_path);
    if (!config_text) return fail("cannot read " + config_path.string());
    auto identity_text = read_file(identity_path);
    if (!identity_text) return fail("cannot read " + identity_path.string());
    auto icon = read_file(icon_path);
    if (!icon) return fail("cannot read " + icon_path.string());

    const std::string marker(TARN_PAYLOAD_MARKER, tarn::kPayloadMarkerSize);
    std::size_t block = program->find(marker);
    if (block == std::string::npos) return fail("the program has no reserved block: is it a Tarn build?");
    if (program->find(marker, block + 1) != std::string::npos) return fail("the program has two reserved blocks");
    if (program->size() - block < tarn::kPayloadBlockSize) return fail("the reserved block is truncated");

    tarn::Payload payload;
    payload.records[tarn::kPayloadTarnConfig] = *config_text;
    payload.records[tarn::kPayloadIdentity] = *identity_text;
    payload.records[tarn::kPayloadIcon] = *icon;
    if (options.count("assets")) {
        fs::path root = options["assets"];
        std::error_code walk_error;
        for (const auto& entry : fs::recursive_directory_iterator(root, walk_error)) {
            if (!entry.is_regular_file()) continue;
            auto content = read_file(entry.path());
            if (!content) return fail("cannot read " + entry.path().string());
            payload.records[tarn::kPayloadAssetPrefix + ("/" + fs::relative(entry.path(), root).generic_string())] =
                *content;
        }
        if (walk_error) return fail("cannot read " + root.string() + ": " + walk_error.message());
    }
    std::string encoded = tarn::encode_payload(payload);
    if (encoded.size() > tarn::kPayloadCapacity) {
        return fail("the site's files take " + std::to_string(encoded.size()) + " bytes; at most " +
                    std::to_string(tarn::kPayloadCapacity) + " fit");
    }
    std::string length;
    for (int shift = 0; shift < 32; shift += 8) length.push_back(static_cast<char>((encoded.size() >> shift) & 0xff));
    std::size_t at = block + tarn::kPayloadMarkerSize;
    program->replace(at, 4, length);
    program->replace(at + 4, encoded.size(), encoded);
    std::fill(program->begin() + static_cast<std::ptrdiff_t>(at + 4 + encoded.size()),
              program->begin() + static_cast<std::ptrdiff_t>(block + tarn::kPayloadBlockSize), '\0');

    if (auto failure = start_failure(*config_text, *identity_text)) {
        std::fprintf(stderr, "tarn-pack: warning: the packaged program will stop at start: %s\n", failure->c_str());
    }
    auto identity = veld::read_identity(*identity_text);
    std::string name = identity && !identity->main_binary_name.empty() ? identity->main_binary_name : "tarn-app";
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        return fail("mainBinaryName must be a plain file name");
    }

    fs::path out = options["out"];
    std::error_code made;
    fs::create_directories(out, made);
    if (made) return fail("cannot create " + out.string() + ": " + made.message());
    fs::path target = out / name;
    fs::path temporary = out / ("." + name + ".partial");
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file || !file.write(program->data(), static_cast<std::streamsize>(program->size())) || !file.flush()) {
            return fail("cannot write " + temporary.string());
        }
    }
    chmod(temporary.c_str(), 0755);
    fs::rename(temporary, target, made);
    if (made) return fail("cannot write " + target.string() + ": " + made.message());
    if (!quiet) std::printf("%s\n", target.c_str());
    return 0;
}
