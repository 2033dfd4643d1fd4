#include "veld/log.hpp"

#include <cstdio>
#include <memory>
#include <mutex>

namespace veld {
namespace {

// Never destroyed: a thread that outlives the program's static objects may still log.
struct Sink {
    std::mutex mutex;
    std::shared_ptr<const LogSink> current;
};

Sink& sink() {
    static auto* instance = new Sink;
    return *instance;
}

void write_default(std::string_view line) {
    std::fprintf(stderr, "[Veld] %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace

void set_log_sink(LogSink replacement) {
    auto installed = replacement ? std::make_shared<const LogSink>(std::move(replacement)) : nullptr;
    std::lock_guard lock(sink().mutex);
    sink().current = std::move(installed);
}

void log(std::string_view line) {
    std::shared_ptr<const LogSink> current;
    {
        std::lock_guard lock(sink().mutex);
        current = sink().current;
    }
    if (!current) {
        write_default(line);
        return;
    }
    // Logging is what failure paths do last; a sink that fails itself must not add a failure.
    try {
        (*current)(line);
    } catch (...) {
        write_default(line);
    }
}

}  // namespace veld
