#pragma once
// The one running instance of an application is decided before anything else of the shell starts:
// a later launch hands itself to the running one here, without a display or an engine, and ends.
#include <memory>
#include <string>

#include "veld/result.hpp"

namespace veld {

// This process's hold on being the running instance; SingleInstanceService takes it over.
struct HeldInstance;

// In the first launch: the hold (the instance already accepts later launches, which wait in the
// queue until the service reads them). In a later launch: null, once the launch has been handed
// to the running instance or, when that did not answer within a few seconds, one line said so;
// either way the caller ends with status 0. An error: neither could be done.
Result<std::shared_ptr<HeldInstance>> claim_single_instance(const std::string& identifier);

}  // namespace veld
