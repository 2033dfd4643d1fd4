#pragma once
// The program comes in two halves. The launcher (main.cpp and this folder) links neither the
// toolkit nor the engine: it reads the site's texts and claims the running instance, so a launch
// that finds one hands itself over before any of the engine's libraries is loaded. Only a launch
// that runs loads the engine half, the rest of the program, and gives it what the launcher read.
#include <memory>

#include "util/config.hpp"
#include "util/payload.hpp"
#include "veld/identity.hpp"
#include "veld/single_instance.hpp"

namespace tarn {

struct EngineStart {
    Payload payload;
    TarnConfig config;
    veld::Identity identity;
    std::shared_ptr<veld::HeldInstance> held_instance;  // null with multi_instance
};

// Loads the engine half and runs it. Returns the process exit status.
int run_engine(EngineStart start);

// The shell's lines under the program's name, like the program's own. Each half carries its own
// copy of the shell's portable core, so each installs it.
void route_shell_lines();

}  // namespace tarn

// The engine half's entry, the one name its module exports. It takes the start over.
extern "C" int tarn_engine_main(tarn::EngineStart* start);
