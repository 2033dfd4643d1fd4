#pragma once
// The program's start once the launch runs: assemble the shell from the site's texts, run it.
#include <memory>

#include "util/config.hpp"
#include "util/payload.hpp"
#include "veld/identity.hpp"
#include "veld/single_instance.hpp"

namespace tarn {

// `payload`, `config` and `identity` as the launch read and checked them; `held_instance` is this
// process's claim on being the running instance (null with multi_instance). Returns the process
// exit status.
int run_application(Payload payload, TarnConfig config, veld::Identity identity,
                    std::shared_ptr<veld::HeldInstance> held_instance);

}  // namespace tarn
