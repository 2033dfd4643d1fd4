/*
 * Reads the configuration and the identity out of the embedded payload, claims the single instance
 * where the configuration asks for one, and moves all of it into the engine half. Each step needs
 * the one before: the claim is made under the identity's identifier.
 */
#include "launcher/launch.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/engine.hpp"

namespace tarn {
namespace {

// Never returns, so the code after each check can dereference its value. These failures exit with
// 101, a failed claim with 1.
[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(101);
}

}  // namespace

int launch() {
    auto payload = embedded_payload();
    if (!payload) stop("Failed to parse tarn config: " + payload.error());
    const std::string* config_text = payload->find(kPayloadTarnConfig);
    if (!config_text) stop("Failed to parse tarn config: the program carries no configuration");
    auto config = read_tarn_config(*config_text);
    if (!config) stop("Failed to parse tarn config: " + config.error());
    const std::string* identity_text = payload->find(kPayloadIdentity);
    if (!identity_text) stop("Failed to parse veld config: the program carries no identity");
    auto identity = veld::read_identity(*identity_text);
    if (!identity) stop("Failed to parse veld config: " + identity.error());

    // A later launch hands itself to the running instance before the engine is even loaded.
    std::shared_ptr<veld::HeldInstance> held_instance;
    if (!config->multi_instance) {
        auto claimed = veld::claim_single_instance(identity->identifier);
        if (!claimed) {
            std::fprintf(stderr, "[Tarn] Fatal error while building Veld application: %s\n", claimed.error().c_str());
            return 1;
        }
        // A claim that succeeds but holds null means there is nothing left to run here, and the
        // launch ends as a success.
        if (!*claimed) return 0;
        held_instance = std::move(*claimed);
    }
    return run_engine({std::move(*payload), std::move(*config), std::move(*identity), std::move(held_instance)});
}

}  // namespace tarn
