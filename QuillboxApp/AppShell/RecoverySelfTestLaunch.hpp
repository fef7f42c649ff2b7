#pragma once

// "--recovery-selftest" in place of the normal start: the delivery stack as
// the application builds it, the test window in a second process of this
// program, then the run once the speech engine (started by the caller) is
// ready; the run's status ends the application. Without a desktop it says
// so and ends with status 1. The screenshots go where the launch's
// arguments say (selfTestShotFolder).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuillboxApp/AppShell/Services.hpp"
#include "QuillboxApp/EngineHost/EngineHost.hpp"

namespace quillbox {

void startRecoverySelfTest(const Services& services, const std::vector<std::string>& arguments,
                           std::shared_ptr<EngineHost> engineHost, std::function<void(int status)> terminate);

}  // namespace quillbox
