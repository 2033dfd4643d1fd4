#pragma once
// The application's one thread for its own small files (the record of downloads in progress, the
// answers to sites' permission requests): their locks, syncs and renames never hold up the
// user-interface thread, and the changes to each file are made in the order they were asked for.
#include <memory>

#include "veld/app.hpp"
#include "veld/tasks.hpp"

namespace tarn {

// Made on first use. User-interface thread; the worker itself takes tasks from any thread.
std::shared_ptr<veld::SerialWorker> file_worker(const veld::App& app);

}  // namespace tarn
