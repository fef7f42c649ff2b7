#include "QuillboxApp/Dictation/DictationController.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "QuillboxCore/Support/Async/Spawn.hpp"
#include "QuillboxCore/Support/Error.hpp"
#include "QuillboxCore/Support/Log/Log.hpp"
#include "QuillboxCore/Support/Time/Time.hpp"
#include "QuillboxCore/Support/Uuid/Uuid.hpp"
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
    return DictationTrigger::toggle;
}

}  // namespace

std::shared_ptr<DictationController> DictationController::create(Executor& main, Ports ports) {
    return create(main, std::move(ports), Limits{});
}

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
    self->handlingEvents_ = false;
}

Task<void> DictationController::handle(HotkeyEvent event) {
    Log::category("hotkey")->info("event {}", describe(event));
    if (shuttingDown_) co_return;
    if (auto* pressed = std::get_if<HotkeyEvent::Pressed>(&event.value)) {
        co_await start(pressed->at);
    } else if (auto* released = std::get_if<HotkeyEvent::Released>(&event.value)) {
        stop(released->at);
    } else if (auto* locked = std::get_if<HotkeyEvent::Locked>(&event.value)) {
        co_await lock(locked->trigger);
    } else if (std::holds_alternative<HotkeyEvent::Cancelled>(event.value)) {
        co_await cancel();
    } else {
        co_await discard();
    }
}

void DictationController::present(PillMessage message, double hold) {
    auto& pill = ports_.pill;
    pill->setState(PillState::message(message));
    std::weak_ptr<DictationPill> weakPill = pill;
    pill->present(std::move(message), false, hold, false, [weakPill] {
        if (auto alive = weakPill.lock()) alive->hide();
    });
}

Task<void> DictationController::start(std::uint64_t t) {
    if (startReserved_) co_return;
    if (!canStartRecording()) {
        present({"Quillbox is busy", "Try again in a moment", false}, 2.5);
        co_return;
    }
    if (phase() == Phase::recording) co_return;
    const EngineState engineState = ports_.engine->state();
    if (engineState.isFailed()) {
        present({"Speech engine unavailable", "Choose Retry Speech Model in the menu", true}, 3.0);
        co_return;
    }
    if (engineState.isLoading()) {
        present({"Loading model", "Try again in a moment", false}, 2.5);
        co_return;
    }

    auto self = shared_from_this();
    startReserved_ = true;
    if (undo_) {
        undo_->timer.requestStop();
        undo_.reset();
    }
    // A lost microphone's card stays: its take is still waiting for an answer.
    if (!interrupted_) ports_.cards->clear();
    limitCardUp_ = false;

    if (stopping_ && !stopping_->isSet()) {
        auto previousStop = stopping_;
        co_await previousStop->wait();
    }

    DictationSession session;
    session.id = newUUIDString();
    session.startedAt = DictationSession::keyPressTime(Instant::clock::now(), ports_.clock->now(), t);
    session.keyDownAt = t;

    phase_.set(Phase::recording);
    captureStarting_ = true;
    recordingLive_ = false;
    interruptedDuringStart_ = false;
    std::exception_ptr failure;
    try {
        co_await ports_.capture->start(t);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && !shuttingDown_) {
        ports_.pill->showRecording();
        recordingLive_ = true;
    }

    captureStarting_ = false;
    recordingLive_ = false;
    if (failure) {
        interruptedDuringStart_ = false;
        const std::string message = errorDescription(failure);
        Log::category("app")->error("dictation failed: {}", message);
        ports_.capture->cancel();
        present(failureMessage(failure), 3.0);
        endAttempt();
    } else {
        session_ = std::move(session);
        if (!shuttingDown_ && interruptedDuringStart_) {
            // The microphone went away while the start ran.
            interruptedDuringStart_ = false;
            co_await captureInterrupted();
        } else if (!shuttingDown_) {
            capTimer_.requestStop();
            capTimer_ = spawn(main_, runCapTimer(weak_from_this(), ports_.clock, limits_));
        }
    }
    startReserved_ = false;
}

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
        if (onLockEnded) onLockEnded();
        co_return;
    }
    if (isHandsFree()) co_return;
    isHandsFree_.set(true);
    ports_.pill->showHandsFree();
    if (onHandsFreeChanged) onHandsFreeChanged(true);
    if (recordLock) recordLock(*session_, triggerFor(trigger));
}

void DictationController::endHandsFree() {
    if (!isHandsFree()) return;
    isHandsFree_.set(false);
    if (onHandsFreeChanged) onHandsFreeChanged(false);
    if (onLockEnded) onLockEnded();
}

Task<void> DictationController::cancel() {
    if (phase() != Phase::recording || !session_) co_return;
    auto self = shared_from_this();
    DictationSession session = takeLiveSession();
    std::optional<CapturedAudio> audio;
    try {
        audio = co_await ports_.capture->stop();
    } catch (...) {
        ports_.capture->cancel();
    }
    const std::uint64_t cancelledAt = ports_.clock->now();
    log()->info("recording cancelled");
    ports_.pill->hide();
    if (audio) {
        offerUndo(std::move(session), std::move(*audio), cancelledAt);
    } else {
        present({"Cancelled", std::nullopt, false}, 2.5);
    }
    endAttempt();
    --captureFinalizations_;
}

Task<void> DictationController::runCaptureInterrupted(std::weak_ptr<DictationController> weak) {
    if (auto self = weak.lock()) co_await self->captureInterrupted();
}

Task<void> DictationController::captureInterrupted() {
    if (shuttingDown_ || phase() != Phase::recording) co_return;
    if (captureStarting_) {
        interruptedDuringStart_ = true;
        co_return;
    }
    if (!session_) co_return;
    auto self = shared_from_this();
    DictationSession session = takeLiveSession();
    const std::uint64_t keyUpAt = ports_.clock->now();
    std::optional<CapturedAudio> audio;
    try {
        audio = co_await ports_.capture->stopKeepingAudio();
    } catch (...) {
        Log::category("app")->error("could not keep the interrupted capture: {}",
                                    errorDescription(std::current_exception()));
        ports_.capture->cancel();
    }
    ports_.pill->hide();
    if (audio && !audio->samples.empty()) {
        Log::category("app")->info("microphone lost mid-recording; kept {} samples", audio->samples.size());
        const double seconds = audio->audioMs / 1000;
        const std::int64_t upMs = keyUpMs(session, keyUpAt);
        Task<AudioFeatures> archiving = archiveTake(*audio, session, upMs);
        const AudioFeatures features = co_await std::move(archiving);
        interrupted_ = PendingInterruption{std::move(session), std::move(*audio), features, keyUpAt};
        if (!shuttingDown_) {
            std::weak_ptr<DictationController> weak = weak_from_this();
            auto& main = main_;
            CardHandlers handlers;
            handlers[CardAction::insert] = [weak, &main] {
                main.post([weak] {
                    if (auto alive = weak.lock()) alive->keepInterrupted();
                });
            };
            handlers[CardAction::discard] = [weak, &main] {
                main.post([weak] {
                    if (auto alive = weak.lock()) alive->discardInterrupted();
                });
            };
            ports_.cards->show(DeliveryCard::micDisconnected(seconds), std::move(handlers));
        }
    } else {
        present({"Microphone disconnected", "No audio could be recovered", true}, 3.0);
    }
    endAttempt();
    --captureFinalizations_;
}

Task<void> DictationController::discard() {
    // A hands-free recording is ended on purpose, never by a stray press.
    if (isHandsFree() || phase() != Phase::recording || !session_) co_return;
    auto self = shared_from_this();
    session_.reset();
    stopLiveTimers();
    ports_.capture->cancel();
    ports_.pill->hide();
    endAttempt();
}

void DictationController::stopLiveTimers() {
    const PillState pillState = ports_.pill->state();
    if (pillState == PillState::recording() || pillState == PillState::handsFree()) ports_.pill->setPreviewText("");
    capTimer_.requestStop();
    capTimer_ = {};
    if (limitCardUp_) {
        limitCardUp_ = false;
        ports_.cards->clear();
    }
}

Task<void> DictationController::runCapTimer(std::weak_ptr<DictationController> weak,
                                            std::shared_ptr<DictationClock> clock, Limits limits) {
    // Both limits count from the moment the recording went live.
    const auto seconds = [](double s) {
        return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s));
    };
    co_await clock->sleep(seconds(limits.warningAfter));
    if (auto self = weak.lock(); self && self->phase() == Phase::recording) {
        self->limitCardUp_ = true;
        self->ports_.cards->show(DeliveryCard::limitWarning(limits.stopAfter), {});
    }
    co_await clock->sleep(seconds(std::max(limits.stopAfter - limits.warningAfter, 0.0)));
    if (auto self = weak.lock(); self && self->phase() == Phase::recording) self->stop(clock->now());
}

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

void DictationController::showMessage(PillMessage message, double seconds) {
    if (phase() != Phase::recording || (captureStarting_ && !recordingLive_)) {
        present(std::move(message), seconds);
    } else if (isHandsFree()) {
        ports_.pill->showHandsFreeNotice(std::move(message.headline), seconds);
    }
}

Task<void> DictationController::automationStart() {
    auto self = shared_from_this();
    if (startReserved_) {
        log()->info("automation start dropped: another start is in flight");
        showMessage({"Already starting", "A recording is coming up", false}, 2.5);
        co_return;
    }
    if (phase() == Phase::recording) co_return;
    const std::int64_t number = ++automationStartGeneration_;
    automationStartOwner_ = number;
    pendingAutomationEnd_.reset();
    if (!shuttingDown_) co_await start(ports_.clock->now());
    if (automationStartOwner_ == number) automationStartOwner_.reset();
    if (phase() != Phase::recording || shuttingDown_) co_return;
    const auto parked = pendingAutomationEnd_;
    pendingAutomationEnd_.reset();
    if (!parked) {
        co_await lock(LockTrigger::toggle);
        if (isHandsFree() && onAutomationLock) onAutomationLock();
    } else if (*parked == AutomationEnd::stop) {
        stop(ports_.clock->now());
    } else {
        co_await cancel();
    }
}

}  // namespace quillbox
