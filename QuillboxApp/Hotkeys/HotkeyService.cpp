/*
 * Turns raw keyboard samples into gesture events and keeps the event taps behind them working.
 * Taps run on their own thread and post messages through a sink to the main queue, where each
 * message either starts tap recovery or passes through the input mapper and the gesture engine,
 * whose results are published to a buffered event stream. The tap contexts and the service also
 * share one state object with atomic fields. Samples flow only after a successful start; changing
 * the source or the recording mode stops everything and starts it again if it was running. A
 * one-second monitor looks for silently disabled taps and for secure input.
 */
#include "QuillboxApp/Hotkeys/HotkeyService.hpp"

#include <cmath>

#include "QuillboxCore/Gestures/EventFlags.hpp"
#include "QuillboxCore/Gestures/ModifierState.hpp"
#include "QuillboxApp/Support/HotkeyLoggers.hpp"

namespace quillbox {

namespace {

constexpr std::uint16_t capsLockKeyCode = 57;
// Pressing this key while the hotkey is held locks the recording, unless it is itself the
// shortcut's key.
constexpr std::uint16_t lockKeyCode = 49;

std::string_view startErrorText(HotkeyService::StartError::Case kind) {
    return kind == HotkeyService::StartError::Case::accessibilityMissing ? "accessibilityMissing"
                                                                         : "tapCreateFailed";
}

}  // namespace

// HotkeyEventStream

void HotkeyEventStream::setHandler(Handler handler) {
    handler_ = std::move(handler);
    // Events published before a handler existed are delivered first, in order. Each leaves the
    // buffer before the call, so a handler that calls take() does not receive it twice.
    while (handler_ && !buffer_.empty()) {
        auto event = buffer_.front();
        buffer_.pop_front();
        handler_(event);
    }
}

// Empties the buffer, so an event reaches either a handler or one take(), not both.
std::vector<HotkeyEvent> HotkeyEventStream::take() {
    std::vector<HotkeyEvent> taken(buffer_.begin(), buffer_.end());
    buffer_.clear();
    return taken;
}

void HotkeyEventStream::publish(const HotkeyEvent& event) {
    if (handler_) {
        handler_(event);
    } else {
        buffer_.push_back(event);
    }
}

// HotkeyService

HotkeyService::StartError::StartError(Case kind) : QuillboxError(std::string(startErrorText(kind))), kind_(kind) {}

HotkeyService::HotkeyService(Options options, Environment environment)
    : HotkeyService(std::move(options), environment, nullptr) {}

HotkeyService::HotkeyService(Options options, Environment environment, OtherKeysHeldProbe otherKeysHeldProbe)
    : environment_(environment),
      options_(std::move(options)),
      otherKeysHeldProbe_(std::move(otherKeysHeldProbe)),
      emulator_(std::make_shared<KeyEmulator>(KeyEmulator{&environment.keyboard})),
      engine_(options_.configuration),
      mapper_(options_.source) {
    // Without a caller's probe, the service polls the keyboard itself through anyOtherKeyDown.
    if (!otherKeysHeldProbe_) {
        otherKeysHeldProbe_ = [this](const std::vector<std::uint16_t>& excluding) {
            return anyOtherKeyDown(excluding);
        };
    }
}

HotkeyService::~HotkeyService() {
    // Queued jobs and timers hold only a weak reference to this token, so expiring it first turns
    // them into no-ops before the members they use go away.
    lifetime_.reset();
    // The owner is going away: its observers hear nothing more.
    onHealthChange = nullptr;
    sampleObserver = nullptr;
    // Sets the health to off, which would call onHealthChange had it not been cleared above.
    stop();
}

// The lifetime check happens when the job runs, not when it is posted, so a job queued before
// destruction is skipped.
void HotkeyService::onMain(std::function<void()> job) {
    environment_.mainQueue.post([alive = std::weak_ptr<int>(lifetime_), job = std::move(job)] {
        if (alive.lock()) job();
    });
}

// Needs messageSink_ to be set already. The context is const and takes its key, shortcut and flags
// from options_ at the time of the call, so a changed source reaches the taps only when they are
// created anew.
std::shared_ptr<const TapContext> HotkeyService::makeContext(TapRole role) {
    const auto* remapped = std::get_if<HotkeySource::Remapped>(&options_.source.value);
    const auto* shortcut = std::get_if<HotkeySource::Shortcut>(&options_.source.value);
    const bool fnFlag = std::holds_alternative<HotkeySource::FnFlag>(options_.source.value);
    return std::make_shared<const TapContext>(TapContext{
        role,
        *messageSink_,
        remapped ? std::optional<std::uint16_t>(remapped->keyCode) : std::nullopt,
        shared_,
        role == TapRole::keys && remapped ? emulator_ : nullptr,
        remapped == nullptr,
        options_.observesKeys,
        role == TapRole::flags && fnFlag && !options_.observesKeys,
        shortcut ? std::optional<DictationShortcut>(shortcut->shortcut) : std::nullopt,
    });
}

void HotkeyService::start() {
    // Checked before the already-running test, so a second start can still throw if the permission
    // has been withdrawn meanwhile.
    if (!environment_.keyboard.isTrusted()) throw StartError(StartError::Case::accessibilityMissing);
    if (auto found = slots_.find(TapRole::flags); found != slots_.end() && found->second.tap) return;

    thread_ = TapThread::start(environment_.keyboard, environment_.threadName);
    if (!thread_) throw StartError(StartError::Case::tapCreateFailed);
    // Must come before the first makeContext, which dereferences the sink.
    messageSink_.emplace(environment_.mainQueue, [this](const TapMessage& message) { handleMessage(message); });

    // The last argument asks for a tap that also counts input. If that is refused, a plain one is
    // tried, and inputTracked stays false so readers know there is no count to rely on.
    auto flags = EventTap::create(TapRole::flags, makeContext(TapRole::flags), *thread_, true);
    shared_->inputTracked.store(flags != nullptr, std::memory_order_relaxed);
    if (!flags) {
        hotkeyLogger()->error("input-counting tap refused; paste spacing will not guess");
        flags = EventTap::create(TapRole::flags, makeContext(TapRole::flags), *thread_, false);
        if (!flags) {
            messageSink_->finish();
            thread_->stop();
            thread_.reset();
            throw StartError(StartError::Case::tapCreateFailed);
        }
    }
    slots_[TapRole::flags] = Slot{std::move(flags), TapRecovery{}, std::nullopt};

    // An fn-flag source that does not observe keys works from the flags tap alone; setRecording
    // adds a keys tap for the length of a recording.
    const bool fnFlag = std::holds_alternative<HotkeySource::FnFlag>(options_.source.value);
    if (options_.observesKeys || !fnFlag) {
        auto keys = EventTap::create(TapRole::keys, makeContext(TapRole::keys), *thread_, false);
        if (!keys) {
            // The flags tap is already running here, so the full stop is needed to take it down
            // before throwing.
            stop();
            throw StartError(StartError::Case::tapCreateFailed);
        }
        slots_[TapRole::keys] = Slot{std::move(keys), TapRecovery{}, std::nullopt};
    }

    monitorTicks_ = 0;
    scheduleMonitor();
    updateHealth();
    hotkeyLogger()->info("tap created, health {}", statusText(health_));
}

// Stops the taps, then their thread, then the sink they post to, and rebuilds the mapper and
// engine from the current options. It publishes no gesture event, so a caller that interrupts a
// gesture has to publish the cancellation itself.
void HotkeyService::stop() {
    monitor_.reset();
    for (auto& [role, slot] : slots_) {
        slot.retry.reset();
        if (slot.tap) slot.tap->stop();
    }
    slots_.clear();
    // Moves the counter on, so a value read before the stop no longer matches one read after it.
    shared_->userInput.fetch_add(1, std::memory_order_relaxed);
    shared_->inputTracked.store(false, std::memory_order_relaxed);
    if (thread_) {
        thread_->stop();
        thread_.reset();
    }
    if (messageSink_) {
        messageSink_->finish();
        messageSink_.reset();
    }
    shared_->reset();
    engine_ = GestureEngine(options_.configuration);
    mapper_ = HotkeyInputMapper(options_.source);
    setHealth(HotkeyHealth::off);
}

// If start throws, the service stays stopped with the new source already stored; unlike
// switchRecordingMode, nothing is rolled back.
void HotkeyService::switchSource(const HotkeySource& source) {
    if (source == options_.source) return;
    const bool started = thread_ != nullptr;
    // Read before stop, which replaces the engine and with it the gesture state.
    const bool underWay = gestureUnderWay();
    stop();
    options_.source = source;
    mapper_ = HotkeyInputMapper(source);
    if (underWay) events_.publish(HotkeyEvent::cancelled(CancelReason::inputLost));
    if (started) start();
}

// No source means keep the current one. If the restart fails, the previous options come back and
// the error is passed on, but the service stays stopped and a cancellation already published
// stands.
void HotkeyService::switchRecordingMode(RecordingMode mode, std::optional<HotkeySource> source) {
    HotkeySource next = source ? *source : options_.source;
    if (mode == options_.configuration.recordingMode && next == options_.source) return;
    Options previous = options_;
    const bool started = thread_ != nullptr;
    const bool underWay = gestureUnderWay();
    stop();
    options_.source = next;
    options_.configuration.recordingMode = mode;
    engine_ = GestureEngine(options_.configuration);
    mapper_ = HotkeyInputMapper(next);
    if (underWay) events_.publish(HotkeyEvent::cancelled(CancelReason::inputLost));
    if (!started) return;
    try {
        start();
    } catch (...) {
        // Clears whatever the failed start left behind before the old options are restored.
        stop();
        options_ = previous;
        engine_ = GestureEngine(options_.configuration);
        mapper_ = HotkeyInputMapper(options_.source);
        throw;
    }
}

// Ends a lock without publishing an event, so the caller must already know that the recording is
// over.
void HotkeyService::releaseLock() {
    if (!engine_.isLocked()) return;
    engine_.endLock();
    mapper_.lockedRecording = false;
    setRecording(false);
}

// Makes the engine follow a recording that is locked from outside: from idle it begins an external
// lock, from a held press it turns the press into a lock, and in other states it does nothing. No
// locked event is published for it.
void HotkeyService::adoptLockedRecording() {
    const auto& state = engine_.processor().state();
    if (std::holds_alternative<HotKeyProcessor::Idle>(state)) {
        if (!engine_.beginExternalLock()) return;
    } else if (std::holds_alternative<HotKeyProcessor::PressAndHold>(state)) {
        (void)engine_.lockFromChord();
    } else {
        return;
    }
    mapper_.lockedRecording = true;
    setRecording(true);
}

bool HotkeyService::hasKeysTap() const {
    auto found = slots_.find(TapRole::keys);
    return found != slots_.end() && found->second.tap != nullptr;
}

bool HotkeyService::isCapsLockShortcut() const {
    const auto* shortcut = std::get_if<HotkeySource::Shortcut>(&options_.source.value);
    return shortcut && shortcut->shortcut.keyCode == capsLockKeyCode;
}

void HotkeyService::removeSlot(TapRole role) {
    auto found = slots_.find(role);
    if (found == slots_.end()) return;
    found->second.retry.reset();
    if (found->second.tap) found->second.tap->stop();
    slots_.erase(found);
}

void HotkeyService::setRecording(bool recording) {
    if (recording) {
        // There is no keys tap yet when the source is the fn flag without key observation. If
        // creating one fails, the recording goes on without it. A null thread_ means the service
        // is not started.
        if (!hasKeysTap() && thread_) {
            auto keys = EventTap::create(TapRole::keys, makeContext(TapRole::keys), *thread_, false);
            if (keys) slots_[TapRole::keys] = Slot{std::move(keys), TapRecovery{}, std::nullopt};
        }
        shared_->recording.store(true, std::memory_order_relaxed);
    } else {
        // A Caps Lock recording ends with a fresh engine and fresh matchers on both sides, so
        // nothing of the old press carries over into the next one.
        if (isCapsLockShortcut()) {
            if (std::holds_alternative<HotkeySource::Shortcut>(mapper_.source.value)) {
                mapper_.shortcutMatcher = ShortcutMatcher{};
            }
            engine_ = GestureEngine(options_.configuration);
            shared_->hotkeyHeld.store(false, std::memory_order_relaxed);
            shared_->resetShortcutMatcher();
        }
        shared_->recording.store(false, std::memory_order_relaxed);
        // Counterpart of the branch above: takes down the keys tap that was opened just for the
        // recording.
        if (std::holds_alternative<HotkeySource::FnFlag>(options_.source.value) && !options_.observesKeys) {
            removeSlot(TapRole::keys);
        }
    }
    updateHealth();
}

// Polls key codes 0 to 127, ignoring Caps Lock, fn, the modifiers and the excluded keys. With {49}
// excluded, holding key 49 alone gives false, while holding key 0 as well gives true.
bool HotkeyService::anyOtherKeyDown(const std::vector<std::uint16_t>& excluding) {
    const auto& modifiers = ModifierState::modifierKeys();
    for (std::uint16_t key = 0; key <= 127; ++key) {
        if (key == capsLockKeyCode || key == ModifierState::fnKeyCode || modifiers.count(key)) continue;
        if (std::find(excluding.begin(), excluding.end(), key) != excluding.end()) continue;
        if (environment_.keyboard.isKeyDown(key)) return true;
    }
    return false;
}

bool HotkeyService::gestureUnderWay() const {
    return !std::holds_alternative<HotKeyProcessor::Idle>(engine_.processor().state());
}

void HotkeyService::handleMessage(const TapMessage& message) {
    if (const auto* disabled = std::get_if<TapMessage::Disabled>(&message.value)) {
        handleDisabled(disabled->role);
    } else if (const auto* sample = std::get_if<TapMessage::Sample>(&message.value)) {
        handleSample(sample->sample);
    }
}

// Despite the name, this holds for whichever hotkey is being held, not just fn. It applies only to
// a press that is not locked yet, and not when the shortcut itself uses this key, since that key
// down is then the hotkey.
bool HotkeyService::isFnSpaceChord(const TapSample& sample) const {
    if (sample.kind != TapSample::Kind::keyDown || sample.keyCode != lockKeyCode) return false;
    if (sample.isAutorepeat || sample.isStamped()) return false;
    if (const auto* shortcut = std::get_if<HotkeySource::Shortcut>(&options_.source.value)) {
        if (shortcut->shortcut.keyCode == lockKeyCode) return false;
    }
    return mapper_.isHeld() && gestureUnderWay() && !engine_.isLocked();
}

void HotkeyService::handleSample(const TapSample& sample) {
    if (sampleObserver) sampleObserver(sample);
    if (isFnSpaceChord(sample)) {
        if (auto gesture = engine_.lockFromChord()) emit(*gesture, sample.timestamp);
        // The chord key stops here and reaches neither the mapper nor engine_.process.
        return;
    }
    // The hotkey's own key must not count as another held key. The fn-flag source has no such key,
    // so its list stays empty.
    std::vector<std::uint16_t> own;
    if (const auto* remapped = std::get_if<HotkeySource::Remapped>(&options_.source.value)) {
        own.push_back(remapped->keyCode);
    } else if (const auto* shortcut = std::get_if<HotkeySource::Shortcut>(&options_.source.value)) {
        own.push_back(shortcut->shortcut.keyCode);
    }
    // The probe refers to the local list, so it may be called only while map runs.
    auto mapped = mapper_.map(sample, [this, &own] { return otherKeysHeldProbe_(own); });
    if (!mapped) return;
    const std::uint64_t at = mapped->timestamp;
    const GestureTime now = gestureTime(at);

    if (isCapsLockShortcut() && sample.kind == TapSample::Kind::flagsChanged &&
        sample.keyCode == capsLockKeyCode) {
        // Caps Lock works as a toggle here: one change starts a locked recording and the next one
        // ends it. The release is published by hand because ending the lock this way goes around
        // emit.
        if (engine_.isLocked()) {
            engine_.endLock();
            setRecording(false);
            events_.publish(HotkeyEvent::released(at));
            mapper_.lockedRecording = engine_.isLocked();
        } else {
            // The press is reported first, then locked at once without waiting for a release. The
            // empty key event that follows tells the engine the key is no longer held, and its
            // result is dropped so that no event comes of it.
            if (auto gesture = engine_.process(mapped->keyEvent, now)) emit(*gesture, at);
            if (auto gesture = engine_.lockFromChord()) emit(*gesture, at);
            (void)engine_.process(KeyEvent{}, now);
        }
        return;
    }
    if (auto gesture = engine_.process(mapped->keyEvent, now)) emit(*gesture, at);
}

void HotkeyService::emit(const GestureEvent& gesture, std::uint64_t at) {
    std::visit(
        [&](const auto& value) {
            using G = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<G, GestureEvent::Locked>) {
                events_.publish(HotkeyEvent::locked(at, value.trigger));
                updateHealth();
            } else if constexpr (std::is_same_v<G, GestureEvent::Pressed>) {
                // Recording state and the keys tap are set up before observers hear of the press.
                setRecording(true);
                events_.publish(HotkeyEvent::pressed(at));
                // When the press itself already locked the engine, observers get pressed and then
                // locked with the same timestamp.
                if (engine_.isLocked()) events_.publish(HotkeyEvent::locked(at, LockTrigger::toggle));
            } else if constexpr (std::is_same_v<G, GestureEvent::Released>) {
                setRecording(false);
                events_.publish(HotkeyEvent::released(at));
            } else if constexpr (std::is_same_v<G, GestureEvent::Cancelled>) {
                setRecording(false);
                events_.publish(HotkeyEvent::cancelled(value.reason));
            } else {
                setRecording(false);
                events_.publish(HotkeyEvent::discarded(value.reason));
            }
        },
        gesture.value);
    // Read after publishing because handlers run synchronously: one that calls releaseLock has
    // already changed the engine, and the mapper must get the current value.
    mapper_.lockedRecording = engine_.isLocked();
}

void HotkeyService::setHealth(HotkeyHealth health) {
    if (health == health_) return;
    health_ = health;
    if (onHealthChange) onHealthChange(health_);
}

// The first match wins: off without a flags tap, then recovering while a retry is pending, then
// secure input, then listening. Secure input is not reported during a gesture.
void HotkeyService::updateHealth() {
    auto flags = slots_.find(TapRole::flags);
    if (flags == slots_.end() || !flags->second.tap) return setHealth(HotkeyHealth::off);
    for (const auto& [role, slot] : slots_) {
        if (slot.retry) return setHealth(HotkeyHealth::recovering);
    }
    if (!gestureUnderWay() && secureInput_) return setHealth(HotkeyHealth::secureInputOn);
    setHealth(HotkeyHealth::listening);
}

// Recovery and the monitor

void HotkeyService::handleDisabled(TapRole role) {
    auto found = slots_.find(role);
    if (found == slots_.end() || !found->second.tap) return;
    // A retry is already waiting, so a repeated notice neither restarts the wait nor adds a second
    // one.
    if (found->second.retry) return;
    auto delay = found->second.recovery.nextDelay(environment_.scheduler.clock().uptime());
    if (delay.count() == 0) {
        tryReenable(role, "disabled");
    } else {
        scheduleRetry(role, delay);
    }
}

void HotkeyService::tryReenable(TapRole role, const std::string& reason) {
    auto found = slots_.find(role);
    if (found == slots_.end()) return;
    Slot& slot = found->second;
    // Cleared first, since a slot that still holds a retry would make updateHealth report
    // recovering.
    slot.retry.reset();
    if (!slot.tap) return;
    slot.tap->enable();
    // Success is judged by asking the tap for its state after the enable call.
    if (slot.tap->isEnabled()) {
        slot.recovery.enabledAt = environment_.scheduler.clock().uptime();
        hotkeyLogger()->info("{} tap re-enabled ({})", toString(role), reason);
        updateHealth();
        // A hotkey release during the outage was not delivered and would leave the gesture held,
        // so the real key state is checked now.
        resyncMissedRelease();
        return;
    }
    // The failure count sets the next wait, and the cleared time marks that the tap is not
    // currently enabled.
    slot.recovery.failures += 1;
    slot.recovery.enabledAt.reset();
    scheduleRetry(role, TapRecovery::delay(slot.recovery.failures));
}

void HotkeyService::scheduleRetry(TapRole role, GestureSeconds delay) {
    hotkeyLogger()->error("{} tap disabled, retrying in {:.0f} s", toString(role), delay.count());
    auto found = slots_.find(role);
    if (found != slots_.end()) {
        auto wait = std::chrono::duration_cast<Clock::Duration>(delay);
        // The timer callback only checks the lifetime and moves to the main queue; the slots are
        // looked up there again because they may have changed during the wait.
        found->second.retry.emplace(environment_.scheduler.schedule(wait, [this, role, alive = std::weak_ptr<int>(lifetime_)] {
            if (!alive.lock()) return;
            onMain([this, role] {
                auto slot = slots_.find(role);
                // Cancelled meanwhile: the slot has no retry any more.
                if (slot == slots_.end() || !slot->second.retry) return;
                tryReenable(role, "retry");
            });
        }));
    }
    updateHealth();
}

void HotkeyService::scheduleMonitor() {
    // A one-shot timer that is armed again after each tick, so a slow tick delays the next one and
    // they do not pile up.
    monitor_.emplace(environment_.scheduler.schedule(std::chrono::seconds(1), [this, alive = std::weak_ptr<int>(lifetime_)] {
        if (!alive.lock()) return;
        onMain([this] {
            // stop clears monitor_, so a tick that was already queued ends here.
            if (!monitor_) return;
            monitorTicks_ += 1;
            // The count starts at 0, so ticks 5, 10, 15 and so on are the periodic ones, about
            // five seconds apart.
            monitorTick(monitorTicks_ % 5 == 0);
            // Checked again because the tick may report a health change, and that handler may have
            // called stop.
            if (monitor_) scheduleMonitor();
        });
    }));
}

void HotkeyService::monitorTick(bool periodic) {
    if (periodic) {
        // The roles are collected before acting: re-enabling a tap can resync a release, which can
        // end the recording and erase the keys slot while slots_ would still be iterated.
        std::vector<TapRole> deaf;
        for (const auto& [role, slot] : slots_) {
            if (!slot.retry && slot.tap && !slot.tap->isEnabled()) deaf.push_back(role);
        }
        for (auto role : deaf) handleDisabled(role);
    }
    // The value is frozen during a gesture and refreshed on the first tick after it.
    if (!gestureUnderWay()) secureInput_ = environment_.keyboard.isSecureInputEnabled();
    updateHealth();
}

// Compares the mapper's idea of a held hotkey with the keyboard's actual state and, if the key is
// up, plays the release the taps did not deliver.
void HotkeyService::resyncMissedRelease() {
    KeyboardEvents& keyboard = environment_.keyboard;
    const std::uint64_t flags = keyboard.currentFlags();
    bool keyDown = false;
    if (const auto* remapped = std::get_if<HotkeySource::Remapped>(&options_.source.value)) {
        keyDown = keyboard.isKeyDown(remapped->keyCode);
    } else if (const auto* shortcut = std::get_if<HotkeySource::Shortcut>(&options_.source.value)) {
        keyDown = keyboard.isKeyDown(shortcut->shortcut.keyCode);
    }
    auto sample = releaseSample(options_.source, mapper_.isHeld(), flags, keyDown, keyboard.hostTimeNanos());
    if (!sample) return;
    // The tap side missed the release too, so its held flag and shortcut matcher are brought in
    // line before the sample is handled.
    shared_->hotkeyHeld.store(false, std::memory_order_relaxed);
    if (const auto* shortcut = std::get_if<HotkeySource::Shortcut>(&options_.source.value)) {
        shared_->matchShortcut(*sample, shortcut->shortcut);
    }
    hotkeyLogger()->info("resyncing a missed hotkey release");
    // Takes the same path as a real sample, so the engine and observers see an ordinary release.
    handleSample(*sample);
}

// Builds the sample a release would have produced, or none if the hotkey was not held or is still
// down. It is stamped with the current time, as the real moment of release is unknown.
std::optional<TapSample> HotkeyService::releaseSample(const HotkeySource& source, bool held, std::uint64_t flags,
                                                      bool keyDown, std::uint64_t now) {
    if (!held) return std::nullopt;
    auto make = [&](TapSample::Kind kind, std::uint16_t key, std::uint64_t withFlags) {
        return TapSample{kind, key, withFlags, now, 0, false};
    };
    if (const auto* remapped = std::get_if<HotkeySource::Remapped>(&source.value)) {
        if (keyDown) return std::nullopt;
        return make(TapSample::Kind::keyUp, remapped->keyCode, flags);
    }
    if (std::holds_alternative<HotkeySource::FnFlag>(source.value)) {
        if (flags & EventFlags::function) return std::nullopt;
        return make(TapSample::Kind::flagsChanged, ModifierState::fnKeyCode, flags);
    }
    const auto& shortcut = std::get<HotkeySource::Shortcut>(source.value).shortcut;
    const std::uint16_t key = shortcut.keyCode;
    // Caps Lock changes act as toggles in handleSample, so no release is made up for it.
    if (key == capsLockKeyCode) return std::nullopt;
    const std::uint64_t required = DictationShortcut::requiredFlags(key, shortcut.modifiers);
    // The shortcut counts as held only with its key and all required flags down. If required is
    // 0x180000 and flags hold just 0x100000, the masked value is 0x100000, so a release is built
    // even though the key is still down.
    if (keyDown && (flags & required) == required) return std::nullopt;
    if (DictationShortcut::isModifierKey(key) && key != capsLockKeyCode) {
        // Modifier keys report through flag changes, so the key's own flag is removed to make the
        // sample read as a release even if the polled flags still carry it.
        return make(TapSample::Kind::flagsChanged, key, flags & ~DictationShortcut::modifierFlag(key));
    }
    return make(TapSample::Kind::keyUp, key, flags);
}

}  // namespace quillbox
