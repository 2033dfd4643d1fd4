/*
 * Builds a Package from the texts, icon and assets of one run and predicts whether the packaged
 * program would stop at start. The identity is read first, because the file name, identifier and
 * product name are taken from it and checked before anything is embedded. The texts then travel as
 * payload records into a copy of the program, and the icons are drawn last. The first error ends
 * the run, so a caller gets a complete Assembled or a message.
 */
#include "packaging/assemble.hpp"

#include "packaging/icons.hpp"
#include "packaging/names.hpp"
#include "packaging/windows_program.hpp"
#include "program/permissions.hpp"
#include "util/config.hpp"
#include "util/payload.hpp"
#include "veld/identity.hpp"

namespace tarn::packaging {
namespace {

// The message the packaged program would stop with at start, if any.
std::optional<std::string> start_failure(const std::string& config_text, const std::string& identity_text) {
    // The first failing check supplies the message, so order matters: a config that cannot be
    // parsed hides a bad identity.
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

veld::Result<Assembled> assemble_package(const Inputs& inputs) {
    // Without an identity there is nothing to name the program, its entry or its icons by.
    auto identity = veld::read_identity(inputs.identity_text);
    if (!identity) return veld::error("the identity cannot be read: " + identity.error());

    Assembled assembled;
    Package& package = assembled.package;
    auto file_name = checked_file_name(identity->main_binary_name);
    if (!file_name) return veld::error(file_name.error());
    package.file_name = *file_name;
    auto identifier = checked_identifier(identity->identifier);
    if (!identifier) return veld::error(identifier.error());
    package.identifier = *identifier;
    // A missing product name falls back to the file name, which then has to pass the display name
    // check as well.
    auto product = checked_display_name(identity->product_name.value_or(package.file_name));
    if (!product) return veld::error(product.error());
    package.product_name = *product;
    package.version = identity->version;

    // An unreadable config is no error here: the package keeps its initial settings and
    // start_failure carries the message to the caller.
    if (auto config = tarn::read_tarn_config(inputs.config_text)) {
        package.multi_window = config->multi_window;
        const tarn::WindowConfig* window = tarn::first_window_config(*config);
        if (window && window->url_type == "web") package.start_url = window->url;
    }
    assembled.start_failure = start_failure(inputs.config_text, inputs.identity_text);

    tarn::Payload payload;
    // The texts go in exactly as given, even where start_failure finds them unusable.
    payload.records[tarn::kPayloadTarnConfig] = inputs.config_text;
    payload.records[tarn::kPayloadIdentity] = inputs.identity_text;
    payload.records[tarn::kPayloadIcon] = inputs.icon;
    for (const auto& [path, content] : inputs.assets) payload.records[tarn::kPayloadAssetPrefix + path] = content;
    auto program = inputs.windows ? packed_windows_program(inputs.program, payload, inputs.icon)
                                  : tarn::packed_program(inputs.program, payload);
    if (!program) return veld::error(program.error());
    package.program = std::move(*program);

    const auto* icon_bytes = reinterpret_cast<const std::uint8_t*>(inputs.icon.data());
    auto icons = hicolor_icons(std::span<const std::uint8_t>(icon_bytes, inputs.icon.size()));
    // The icons are drawn for a Windows package too, so an icon that cannot be drawn fails either
    // kind.
    if (!icons) return veld::error("the icon cannot be used: " + icons.error());
    package.icons = std::move(*icons);
    return assembled;
}

}  // namespace tarn::packaging
