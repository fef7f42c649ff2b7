/*
 * Switches a coordinator on and off twice, reporting after each switch. Coordinator and report
 * share one launcher, so the pid logged is that of the guard started through it.
 */
#include "QuillboxApp/FnRemap/FnGuardSelfTest.hpp"

#include <chrono>
#include <memory>

#include "Support/Async/Cancellation.hpp"
#include "QuillboxApp/FnRemap/FnRemapCoordinator.hpp"
#include "QuillboxApp/Support/HotkeyLoggers.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox {

namespace {

Task<void> reportGuardStep(std::string label, const FnGuardLauncher& launcher, FnRemap& remap,
                           Scheduler& scheduler) {
    // Read before the pause, so the line shows the state right after the switch. A guard that
    // ended by itself still shows its pid, since the launcher drops it only in start() or stop().
    auto pid = launcher.pid();
    probeLogger()->info("fn-guard-selftest: {} guard pid {}, mapping {}", label,
                        pid ? std::to_string(*pid) : std::string("none"), remap.currentDescription());
    // Swallowed here, a cancellation cannot skip the later steps, the last of which switches the
    // remap off.
    try {
        co_await scheduler.sleepFor(std::chrono::seconds(2));
    } catch (const CancellationError&) {
    }
}

}  // namespace

Task<void> runFnGuardSelfTest(FnRemap& remap, const Preferences& preferences, Scheduler& scheduler,
                              std::optional<std::filesystem::path> guard) {
    // Declared ahead of the coordinator built on it, so it is destroyed after it.
    std::unique_ptr<Preferences> scratch;
    try {
        scratch = preferences.suite(fnGuardSelfTestSuite);
    } catch (const std::exception&) {
        scratch.reset();
    }
    if (!scratch) {
        probeLogger()->error("fn-guard-selftest: no scratch defaults");
        co_return;
    }
    // A choice stored by an earlier run must not carry into the first step.
    scratch->removeAll();

    auto launcher = std::make_shared<FnGuardLauncher>(std::move(guard));
    FnRemapCoordinator coordinator(remap, *scratch, launcher);

    coordinator.start();
    co_await reportGuardStep("remap on", *launcher, remap, scheduler);
    coordinator.setEnabled(false);
    co_await reportGuardStep("remap off", *launcher, remap, scheduler);
    coordinator.setEnabled(true);
    co_await reportGuardStep("remap on again", *launcher, remap, scheduler);
    coordinator.setEnabled(false);
    co_await reportGuardStep("remap off, finished", *launcher, remap, scheduler);
}

}  // namespace quillbox
