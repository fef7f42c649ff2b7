/*
 * Orders dictation requests as a chain of events: each new request puts its own event at the tail
 * and waits for the one it replaced. The coroutine in run() then calls the controller and sets its
 * event on the way out, which lets the next request go. A wait that hits the limit does not drop
 * the request, so it may then overlap a slow predecessor.
 */
#include "QuillboxApp/AppShell/DictationAutomation.hpp"

#include <exception>
#include <utility>

#include "QuillboxApp/Dictation/DictationController.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox {

std::optional<SettingsDestination> AutomationPages::destination(AutomationPage page) {
    return SettingsDestination::forOpenCommand(rawValue(page));
}

std::shared_ptr<DictationAutomation> DictationAutomation::create(Parts parts) {
    return std::shared_ptr<DictationAutomation>(new DictationAutomation(std::move(parts)));
}

void DictationAutomation::enqueueAutomation(AutomationRequest request) {
    // The very first request finds no tail, so `previous` is null and run() goes ahead without
    // waiting.
    auto previous = std::exchange(automationTail_, std::make_shared<AsyncEvent>());
    spawn(parts_.main, run(shared_from_this(), std::move(previous), automationTail_, request));
}

Task<void> DictationAutomation::waitForPreviousAutomation(std::shared_ptr<AsyncEvent> previous) {
    const auto deadline = parts_.scheduler.clock().uptime() + parts_.waitLimit;
    if (!co_await previous->waitUntil(deadline, parts_.scheduler))
        Log::category("app")->info("automation: previous command still running, not waiting for it");
}

Task<void> DictationAutomation::run(std::shared_ptr<DictationAutomation> self, std::shared_ptr<AsyncEvent> previous,
                                    std::shared_ptr<AsyncEvent> done, AutomationRequest request) {
    // The next request waits for this one however it ends.
    struct Finish {
        std::shared_ptr<AsyncEvent> done;
        ~Finish() { done->set(); }
    } finish{std::move(done)};
    if (previous) co_await self->waitForPreviousAutomation(std::move(previous));
    // Locked after the wait, so a queued request does not keep the controller alive; from here the
    // strong reference holds it across the co_await calls below.
    auto controller = self->parts_.controller.lock();
    if (!controller) co_return;
    switch (request) {
        case AutomationRequest::start: co_await controller->automationStart(); break;
        case AutomationRequest::stop: controller->requestStop(); break;
        case AutomationRequest::toggle:
            if (controller->isHandsFree()) {
                controller->requestStop();
            } else {
                co_await controller->automationStart();
            }
            break;
        case AutomationRequest::cancel: co_await controller->requestCancel(); break;
    }
}

}  // namespace quillbox
