#pragma once
// The one backstop for every place where the shell runs code it does not own and where no exception
// may pass: a task, a closure posted to the event loop, a signal or a bus handler. A callback that
// unwound into the toolkit's C code, or out of a thread, would take the whole process down.
#include <string>
#include <string_view>
#include <utility>

#include "veld/result.hpp"

namespace veld::detail {

// Inside a catch block: logs "<what> failed: <reason>" ("<what> failed" for an exception that
// carries no text) and answers the reason, empty when there is none.
std::string report_failure(std::string_view what) noexcept;

// Runs `work`; an exception it throws goes no further. It is logged (see `report_failure`), and the
// error holds the reason for a caller that still owes someone an answer.
template <class Work>
Result<void> guarded(std::string_view what, Work&& work) noexcept {
    try {
        std::forward<Work>(work)();
        return {};
    } catch (...) {
        return error(report_failure(what));
    }
}

}  // namespace veld::detail
