// The engine half's entry: built into the engine module, or linked into the program where there
// is no module (Windows).
#include "launcher/engine.hpp"
#include "program/startup.hpp"

extern "C" int tarn_engine_main(tarn::EngineStart* start) {
    tarn::route_shell_lines();
    return tarn::run_application(std::move(start->payload), std::move(start->config), std::move(start->identity),
                                 std::move(start->held_instance));
}
