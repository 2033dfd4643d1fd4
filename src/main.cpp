/*
 * Installs the log sink before launching, so that lines logged during the launch carry the prefix.
 */
#include "launcher/engine.hpp"
#include "launcher/launch.hpp"

int main() {
    tarn::route_shell_lines();
    return tarn::launch();
}
