#pragma once
// The shell's log lines. The shell never names the program it serves: a program that wants the
// lines under its own name installs a sink; without one they go to standard error after "[Veld] ".
#include <functional>
#include <string_view>

namespace veld {

// Receives one line at a time, without its end. It is called on whichever thread logs, so lines may
// arrive from several threads at once.
using LogSink = std::function<void(std::string_view line)>;

// Replaces where the shell's lines go; an empty sink restores the default. Thread-safe.
void set_log_sink(LogSink sink);

// Writes one line through the sink. Thread-safe.
void log(std::string_view line);

}  // namespace veld
