#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "QuillboxApp/FnRemap/FnGuardLauncher.hpp"
#include "QuillboxApp/FnRemap/FnRemap.hpp"

namespace quillbox {

// The scratch preferences suite of the run: only the coordinator's
// "remapFnKey" lives there, so the user's own choice is never read or changed.
inline constexpr std::string_view fnGuardSelfTestSuite = "quillbox.guard-selftest";

// The "--fn-guard-selftest" run: drives the real remap and the real guard tool
// through on, off, on, off, and after each step logs (category "probe") the
// guard's process id and the live mapping, then waits 2 seconds on the
// scheduler (a cancelled wait only ends early). The log is the result: the run
// computes no verdict. The remap's saved keys stay in `remap`'s own
// preferences, so an interrupted run is repaired by the next launch.
//
// Runs on the main queue; `remap`, `preferences` (the standard preferences,
// whose suite the run opens) and `scheduler` must outlive it.
Task<void> runFnGuardSelfTest(FnRemap& remap, const Preferences& preferences, Scheduler& scheduler,
                              std::optional<std::filesystem::path> guard = FnGuardLauncher::defaultExecutable());

}  // namespace quillbox
