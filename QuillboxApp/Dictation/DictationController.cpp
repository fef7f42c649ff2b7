/*
 * Turns hotkey events and automation requests into one recording at a time, on the main thread.
 * receive() queues the events, and a single runner passes them to handle() in order. start() goes
 * through its refusals, reserves the start, waits for the previous capture stop, opens the capture
 * and stores the session only once that has succeeded. Requests to stop or cancel from outside the
 * hotkey act on a hands-free recording, or are parked until the automation start in flight has
 * finished.
 */
#include "QuillboxApp/Dictation/DictationController.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "Support/Async/Spawn.hpp"
#include "Support/Error.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Time/Time.hpp"
#include "Support/Uuid/Uuid.hpp"
#include "QuillboxApp/AudioCapture/CaptureError.hpp"

namespace quillbox {

namespace {

std::shared_ptr<spdlog::logger> log() { return Log::category("dictation"); }

std::string describe(const HotkeyEvent& event) {
    struct Describe {
        std::string operator()(const HotkeyEvent::Pressed& e) const { return "pressed at " + std::to_string(e.at); }
        std::string operator()(const HotkeyEvent::Released& e) const { return "released at " + std::to_string(e.at); }
        std::string operator()(const HotkeyEvent::Locked& e) const {
            return "locked (" + std::string(toString(e.trigger)) + ")";
        }
        std::string operator()(const HotkeyEvent::Cancelled&) const { return "cancelled"; }
        std::string operator()(const HotkeyEvent::Discarded&) const { return "discarded"; }
    };
    return std::visit(Describe{}, event.value);
}

DictationTrigger triggerFor(LockTrigger trigger) {
    switch (trigger) {
        case LockTrigger::doubleTap: return DictationTrigger::doubleTap;
        case LockTrigger::fnSpace: return DictationTrigger::fnSpace;
        case LockTrigger::toggle: return DictationTrigger::toggle;
    }
    // Reached only by a value outside the named triggers, which the language lets an enum hold.
    return DictationTrigger::toggle;
}

}  // namespace

std::shared_ptr<DictationController> DictationController::create(Executor& main, Ports ports) {
    return create(main, std::move(ports), Limits{});
}

// Wires the callbacks after construction, because a weak pointer to the controller exists only
// once a shared one owns it. The callbacks hold it weakly: the controller owns the ports, so a
// strong pointer would form a cycle and neither would be freed. `main` is kept by reference and
// must outlive the controller.
std::shared_ptr<DictationController> DictationController::create(Executor& main, Ports ports, Limits limits) {
    auto controller = std::shared_ptr<DictationController>(new DictationController(main, std::move(ports), limits));
    std::weak_ptr<DictationController> weak = controller;
    auto& cards = *controller->ports_.cards;
    cards.onUndo = [weak] {
        if (auto self = weak.lock()) self->handleCardUndo();
    };
    cards.onDismissed = [weak](const DeliveryCard& card) {
        if (auto self = weak.lock()) self->handleCardDismissed(card);
    };
    cards.onCardChange = [weak](const std::optional<DeliveryCard>& card) {
        if (auto self = weak.lock()) self->handleCardChange(card);
    };
    if (controller->ports_.inserter) {
        controller->ports_.inserter->setOnVerified([weak](const PasteVerification& verification) {
            if (auto self = weak.lock()) self->handlePasteVerification(verification);
        });
    }
    controller->ports_.capture->onInterrupted = [weak, &main] { spawn(main, runCaptureInterrupted(weak)); };
    return controller;
}

DictationController::DictationController(Executor& main, Ports ports, Limits limits)
    : main_(main), ports_(std::move(ports)), limits_(limits) {}

// Only the first event of a burst spawns the runner; later ones join the queue it is already
// draining. The runner holds a shared pointer, so the controller lives until the queue is empty.
void DictationController::receive(HotkeyEvent event) {
    events_.push_back(std::move(event));
    if (handlingEvents_) return;
    handlingEvents_ = true;
    spawn(main_, runEvents(shared_from_this()));
}

Task<void> DictationController::runEvents(std::shared_ptr<DictationController> self) {
    while (!self->events_.empty()) {
        HotkeyEvent event = std::move(self->events_.front());
        self->events_.pop_front();
        co_await self->handle(std::move(event));
    }
    // Nothing suspends between the empty check and this line, so on the main thread no event can
    // slip in and be left without a runner.
    self->handlingEvents_ = false;
}

Task<void> DictationController::handle(HotkeyEvent event) {
    Log::category("hotkey")->info("event {}", describe(event));
    // During a shutdown events are still logged and taken off the queue, but have no effect.
    if (shuttingDown_) co_return;
    if (auto* pressed = std::get_if<HotkeyEvent::Pressed>(&event.value)) {
        co_await start(pressed->at);
    } else if (auto* released = std::get_if<HotkeyEvent::Released>(&event.value)) {
        // Not awaited, so the runner goes on to the next event at once; a following start() waits
        // for the capture's end through `stopping_`.
        stop(released->at);
    } else if (auto* locked = std::get_if<HotkeyEvent::Locked>(&event.value)) {
        co_await lock(locked->trigger);
    } else if (std::holds_alternative<HotkeyEvent::Cancelled>(event.value)) {
        co_await cancel();
    } else {
        co_await discard();
    }
}

// The state is set before `message` is moved from, so this order must stay. The hide callback
// holds the pill weakly and does nothing if the pill is gone.
void DictationController::present(PillMessage message, double hold) {
    auto& pill = ports_.pill;
    pill->setState(PillState::message(message));
    std::weak_ptr<DictationPill> weakPill = pill;
    pill->present(std::move(message), false, hold, false, [weakPill] {
        if (auto alive = weakPill.lock()) alive->hide();
    });
}

// The refusals come first and suspend nowhere, so a refused press leaves the pending undo, the
// cards and the session untouched. `t` is the key press in uptime nanoseconds.
Task<void> DictationController::start(std::uint64_t t) {
    if (startReserved_ || finishingBeforeQuit_) co_return;
    if (terminationCapture_) {
        present({"Recording not saved", "Retry Quit to save the kept audio", true}, 3.0);
        co_return;
    }
    if (!canStartRecording()) {
        present({"Quillbox is busy", "Try again in a moment", false}, 2.5);
        co_return;
    }
    if (phase() == Phase::recording) co_return;
    if (auto refusal = startRefusal()) {
        present(std::move(*refusal), 3.0);
        co_return;
    }
    const EngineState engineState = ports_.engine->state();
    if (engineState.isFailed()) {
        present({"Speech engine unavailable", "Choose Retry Speech Model in the menu", true}, 3.0);
        co_return;
    }
    if (engineState.isLoading()) {
        present({"Loading model", "Try again in a moment", false}, 2.5);
        co_return;
    }

    // Keeps the controller alive across the waits below, even if its owner lets go of it.
    auto self = shared_from_this();
    // Held until the last line, so a second start during any of the waits returns at the first
    // check.
    startReserved_ = true;
    if (undo_) {
        undo_->timer.requestStop();
        undo_.reset();
    }
    // A lost microphone's card stays: its take is still waiting for an answer.
    if (!interrupted_) ports_.cards->clear();
    limitCardUp_ = false;
    // With jobs still queued the last delivery's verification is theirs.
    if (pendingJobs_ == 0) {
        ports_.inserter->cancelVerification();
        verifying_.reset();
    }
    if (auto watcher = corrections_.lock()) watcher->stop("another dictation started");
    // Read before the first wait: the focus may move while the previous capture stops, and the
    // styles belong to the application the key was pressed in.
    const FocusSnapshot pressFocus = ports_.inserter->frontmostApplication();
    std::optional<AppCleanupStyles> styles;
    DictationSession session;
    if (const auto& pipeline = ports_.pipeline) {
        styles = pipeline->appStyles ? pipeline->appStyles() : AppCleanupStyles{};
        const CleanupSettings settings = pipeline->settings ? pipeline->settings() : CleanupSettings{};
        session.cleanupStyle = styles->style(pressFocus.bundleID, std::nullopt, settings.style);
        session.cleanupLevel = styles->level(pressFocus.bundleID, std::nullopt);
    }

    if (stopping_ && !stopping_->isSet()) {
        // A copy, so that the event being waited for stays alive even if the member is replaced
        // meanwhile.
        auto previousStop = stopping_;
        co_await previousStop->wait();
    }

    session.id = newUUIDString();
    // Taking the id empties `shortTap_`, so only the press right after a short tap is linked to
    // it; lock() uses the link to remove that tap's row.
    session.tapBefore = std::exchange(shortTap_, std::nullopt);
    session.startedAt = DictationSession::keyPressTime(Instant::clock::now(), ports_.clock->now(), t);
    session.keyDownAt = t;
    session.startFocus = pressFocus;

    // The phase changes before the microphone is open. Until the take is live, `captureStarting_`
    // makes showMessage() treat the pill as free for an ordinary message.
    phase_.set(Phase::recording);
    captureStarting_ = true;
    recordingLive_ = false;
    interruptedDuringStart_ = false;
    std::exception_ptr failure;
    try {
        Task<void> starting = ports_.capture->start(t);
        co_await std::move(starting);
    } catch (...) {
        // Kept for later because a catch handler may not contain co_await, and the steps after a
        // failure have to wait.
        failure = std::current_exception();
    }
    std::shared_ptr<OnceResume> website;
    if (!failure) {
        Task<void> running = captureRuns(session, pressFocus, styles ? &*styles : nullptr, website);
        co_await std::move(running);
    } else {
        // A failed start gets its row too, which startFailed() is then given along with the error.
        Task<void> opening = openRow(session, pressFocus.target());
        co_await std::move(opening);
    }

    captureStarting_ = false;
    recordingLive_ = false;
    // `startReserved_` still covers this wait: a quit or a lost microphone
    // meanwhile waits for the start, which sets the session first.
    if (website && !failure && styles) {
        Task<std::optional<std::string>> reading = websiteDomain(website);
        std::optional<std::string> domain = co_await std::move(reading);
        if (domain) applyWebsite(session, *domain, *styles);
    }
    if (failure) {
        interruptedDuringStart_ = false;
        Task<void> reporting = startFailed(failure, std::move(session));
        co_await std::move(reporting);
    } else {
        // Until here lock() finds no session and ends the lock instead of applying it.
        session_ = std::move(session);
        if (!shuttingDown_ && interruptedDuringStart_) {
            // The microphone went away while the start ran.
            interruptedDuringStart_ = false;
            Task<void> handling = lostMicrophone();
            co_await std::move(handling);
        } else if (!shuttingDown_) {
            recordingDidGoLive(*session_);
        }
    }
    startReserved_ = false;
}

// Needs a live session: `session_` is dereferenced unchecked. It is emptied before hands-free
// ends, so the callbacks fired there no longer find a take.
DictationSession DictationController::takeLiveSession() {
    ++captureFinalizations_;
    DictationSession session = std::move(*session_);
    session_.reset();
    stopLiveTimers();
    endHandsFree();
    return session;
}

Task<void> DictationController::lock(LockTrigger trigger) {
    if (phase() != Phase::recording || !session_) {
        // Tells the listener that the lock did not hold, as there is no take to apply it to. A
        // repeated lock returns further down without any callback.
        if (onLockEnded) onLockEnded();
        co_return;
    }
    if (isHandsFree()) co_return;
    isHandsFree_.set(true);
    ports_.sounds->playLock();
    ports_.pill->showHandsFree();
    if (onHandsFreeChanged) onHandsFreeChanged(true);
    if (recordLock) recordLock(*session_, triggerFor(trigger));
    // A double tap's first tap was no take of its own: its row goes.
    if (trigger == LockTrigger::doubleTap && session_->tapBefore && ports_.pipeline) {
        // The id is copied into the closure, so the write does not depend on `session_` still
        // being there when it runs.
        DictationPipeline::HistoryWrite write = [id = *session_->tapBefore](DictationStoring& history) {
            return history.remove(id);
        };
        Task<DictationPipeline::StoreResult> removing = ports_.pipeline->store(std::move(write), "remove", *session_);
        co_await std::move(removing);
    }
}

void DictationController::endHandsFree() {
    if (!isHandsFree()) return;
    // Cleared before the callbacks run, so a callback that ends hands-free again returns at the
    // check above.
    isHandsFree_.set(false);
    if (onHandsFreeChanged) onHandsFreeChanged(false);
    if (onLockEnded) onLockEnded();
}

// A recording held by the key is left alone, since its release ends it. During an automation start
// the stop is parked, and a cancel outranks it: stop then cancel leaves cancel, and cancel then
// stop leaves cancel as well.
void DictationController::requestStop() {
    if (shuttingDown_) return;
    if (isHandsFree()) {
        stop(ports_.clock->now());
    } else if (automationStartOwner_ && pendingAutomationEnd_ != AutomationEnd::cancel) {
        pendingAutomationEnd_ = AutomationEnd::stop;
    }
}

Task<void> DictationController::requestCancel() {
    if (shuttingDown_) co_return;
    if (isHandsFree()) {
        co_await cancel();
    } else if (automationStartOwner_) {
        pendingAutomationEnd_ = AutomationEnd::cancel;
    }
}

// An ordinary message replaces the pill only when no take is live. A hands-free take shows just
// the headline as a notice, and a live take held by the key drops the message.
void DictationController::showMessage(PillMessage message, double seconds) {
    if (phase() != Phase::recording || (captureStarting_ && !recordingLive_)) {
        present(std::move(message), seconds);
    } else if (isHandsFree()) {
        ports_.pill->showHandsFreeNotice(std::move(message.headline), seconds);
    }
}

Task<void> DictationController::automationStart() {
    auto self = shared_from_this();
    // start() would return silently in this case, so the message has to be shown here.
    if (startReserved_) {
        log()->info("automation start dropped: another start is in flight");
        showMessage({"Already starting", "A recording is coming up", false}, 2.5);
        co_return;
    }
    if (phase() == Phase::recording) co_return;
    // The number marks whose start this is: if a later start has set the owner to 2, the end of
    // start 1 does not clear it.
    const std::int64_t number = ++automationStartGeneration_;
    automationStartOwner_ = number;
    pendingAutomationEnd_.reset();
    if (!shuttingDown_) co_await start(ports_.clock->now());
    if (automationStartOwner_ == number) automationStartOwner_.reset();
    // start() reports no result, so a refusal or failure shows only in the phase. An end parked
    // for it is cleared by the next automation start.
    if (phase() != Phase::recording || shuttingDown_) co_return;
    const auto parked = pendingAutomationEnd_;
    pendingAutomationEnd_.reset();
    if (!parked) {
        co_await lock(LockTrigger::toggle);
        // Asked again because lock() can return without having made the take hands-free.
        if (isHandsFree() && onAutomationLock) onAutomationLock();
    } else if (*parked == AutomationEnd::stop) {
        stop(ports_.clock->now());
    } else {
        co_await cancel();
    }
}

}  // namespace quillbox
