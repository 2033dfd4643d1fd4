/*
 * Looks the worker up in the application's state and registers a new one there when none is found.
 */
#include "windows/file_worker.hpp"

namespace tarn {

std::shared_ptr<veld::SerialWorker> file_worker(const veld::App& app) {
    if (auto existing = app.state<veld::SerialWorker>()) return existing;
    auto worker = std::make_shared<veld::SerialWorker>();
    app.manage(worker);
    return worker;
}

}  // namespace tarn
