/*
 * Answers false to every command, without looking at it.
 */
#include "lib/commands.hpp"

namespace tarn {

bool dispatch_command(veld::Invoke&) { return false; }

}  // namespace tarn
