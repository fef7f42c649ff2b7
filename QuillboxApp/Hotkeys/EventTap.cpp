#include "QuillboxApp/Hotkeys/EventTap.hpp"

#include <cassert>

#include "QuillboxCore/Gestures/EventFlags.hpp"

namespace quillbox {

namespace {

constexpr std::uint16_t globeKeyCode = 179;
constexpr std::uint16_t escapeKeyCode = 53;
constexpr std::uint16_t spaceKeyCode = 49;

}  // namespace

// TapShared

std::optional<TapPending> TapShared::pendingFor(std::uint16_t keyCode) const {
    std::lock_guard lock(pendingMutex_);
    auto found = pending_.find(keyCode);
    if (found == pending_.end()) return std::nullopt;
    return found->second;
}

void TapShared::setPending(std::uint16_t keyCode, TapPending pending) {
    std::lock_guard lock(pendingMutex_);
    pending_.insert_or_assign(keyCode, pending);
}

void TapShared::removePending(std::uint16_t keyCode) {
    std::lock_guard lock(pendingMutex_);
    pending_.erase(keyCode);
}

void TapShared::clearPending() {
    std::lock_guard lock(pendingMutex_);
    pending_.clear();
}

std::map<std::uint16_t, TapPending> TapShared::pending() const {
    std::lock_guard lock(pendingMutex_);
    return pending_;
}

bool TapShared::matchShortcut(const TapSample& sample, const DictationShortcut& shortcut) {
    std::lock_guard lock(matcherMutex_);
    return shortcutMatcher_.handle(sample, shortcut);
}

std::function<std::optional<std::uint64_t>()> userInputCount(std::weak_ptr<const TapShared> shared) {
    return [shared = std::move(shared)]() -> std::optional<std::uint64_t> {
        auto alive = shared.lock();
        if (!alive || !alive->inputTracked.load(std::memory_order_relaxed)) return std::nullopt;
        return alive->userInput.load(std::memory_order_relaxed);
    };
}

void TapShared::resetShortcutMatcher() {
    std::lock_guard lock(matcherMutex_);
    shortcutMatcher_ = ShortcutMatcher{};
}

void TapShared::reset() {
    recording.store(false, std::memory_order_relaxed);
    hotkeyHeld.store(false, std::memory_order_relaxed);
    clearPending();
    resetShortcutMatcher();
}

// TapMessageSink

struct TapMessageSink::Channel : std::enable_shared_from_this<Channel> {
    Channel(Executor& executor, Receiver receiver) : executor(executor), receiver(std::move(receiver)) {}
    Executor& executor;
    Receiver receiver;
    std::atomic<bool> open{true};
};

TapMessageSink::TapMessageSink(Executor& executor, Receiver receiver)
    : channel_(std::make_shared<Channel>(executor, std::move(receiver))) {}

void TapMessageSink::send(const TapMessage& message) const {
    if (!channel_->open.load(std::memory_order_acquire)) return;
    channel_->executor.post([channel = channel_, message] {
        if (channel->open.load(std::memory_order_acquire)) channel->receiver(message);
    });
}

void TapMessageSink::finish() { channel_->open.store(false, std::memory_order_release); }

// The decision

namespace {

TapVerdict swallowAndReport() { return {true, true, std::nullopt}; }

TapVerdict chooseVerdict(const TapSample& sample, const TapState& state) {
    const std::uint16_t key = sample.keyCode;
    const bool isKeyDown = sample.kind == TapSample::Kind::keyDown;
    const bool upOrRepeat = sample.kind == TapSample::Kind::keyUp || sample.isAutorepeat;
    const bool hasShortcut = state.shortcutKey.has_value();

    if (sample.isStamped()) return {};
    // The flags tap only listens; with a custom shortcut the keys tap sees
    // the modifier changes itself and the flags tap reports none.
    if (state.role == TapRole::flags) return {false, !hasShortcut, std::nullopt};
    if (key == globeKeyCode) return {};

    // Auto-repeats and the key-up of a key whose key-down was swallowed
    // follow that key-down.
    if (state.pending && upOrRepeat) {
        if (const auto* emulated = std::get_if<TapPending::Emulated>(&state.pending->value)) {
            return {true, false, emulated->combo};
        }
        const bool shortcutKeyUp =
            std::holds_alternative<TapPending::Shortcut>(state.pending->value) && !sample.isAutorepeat;
        return {true, shortcutKeyUp, std::nullopt};
    }

    // The custom shortcut's key while the shortcut holds or held, Escape
    // while recording and the Space lock chord; every other key is reported.
    if (hasShortcut) {
        if (key == *state.shortcutKey && (state.heldBefore || state.heldNow)) return swallowAndReport();
        if (key == escapeKeyCode && state.recording) return swallowAndReport();
        const bool lockChord = key == spaceKeyCode && isKeyDown && state.heldBefore && state.recording;
        return {lockChord, true, std::nullopt};
    }

    // Without one: Escape while recording, the remapped Fn key itself, the
    // Space lock chord, and Fn combinations while the Fn key is remapped.
    if (key == escapeKeyCode && state.recording) return swallowAndReport();
    if (key == state.swallowedKey) return swallowAndReport();
    if (state.heldBefore && isKeyDown && key == spaceKeyCode && state.recording) return swallowAndReport();
    if (state.heldBefore && isKeyDown && state.swallowedKey) {
        if (const auto combo = fnComboTable().find(key); combo != fnComboTable().end()) {
            return {true, !sample.isAutorepeat, combo->second};
        }
    }
    return {false, state.idleKeysReported || state.recording || state.heldBefore, std::nullopt};
}

}  // namespace

TapVerdict decide(const TapSample& sample, const TapState& state) {
    const TapVerdict verdict = chooseVerdict(sample, state);
    assert(!verdict.swallow || state.role == TapRole::keys);
    assert(!verdict.replacement || verdict.swallow);
    assert(!sample.isStamped() || (!verdict.swallow && !verdict.report));
    assert(!verdict.swallow || sample.keyCode != globeKeyCode);
    return verdict;
}

// The callback

namespace {

bool isMouseOrNotice(KeyboardEventType type) {
    return type == KeyboardEventType::mouseDown || type == KeyboardEventType::tapDisabledByTimeout ||
           type == KeyboardEventType::tapDisabledByUserInput;
}

// A key-down that counts as the user's input, unless the tap swallows it
// without a replacement: not the application's own, not the remapped Fn key
// and not the Globe key.
bool isUserKeyDown(const TapContext& c, std::uint16_t keyCode, std::int64_t userData) {
    return !SyntheticEvents::isStamped(userData) && keyCode != c.swallowedKey && keyCode != globeKeyCode;
}

// Mouse-downs count as user input; the notices are reported. Both pass on.
void handleMouseOrNotice(const TapContext& c, const KeyboardEvent& event) {
    if (event.type == KeyboardEventType::mouseDown) {
        if (!SyntheticEvents::isStamped(event.userData)) c.shared->userInput.fetch_add(1, std::memory_order_relaxed);
    } else {
        c.sink.send(TapMessage::disabled(c.role));
    }
}

// Reads the shared block in the callback's order: the pending entry, the
// hotkey as held before, the shortcut matcher (which it feeds), the recording.
TapState readState(const TapContext& c, const TapSample& sample) {
    TapShared& shared = *c.shared;
    TapState state;
    state.role = c.role;
    if (c.shortcut) state.shortcutKey = c.shortcut->keyCode;
    state.swallowedKey = c.swallowedKey;
    state.idleKeysReported = c.idleKeysReported;
    if (c.role == TapRole::keys && sample.kind != TapSample::Kind::flagsChanged) {
        state.pending = shared.pendingFor(sample.keyCode);
    }
    state.heldBefore = shared.hotkeyHeld.load(std::memory_order_relaxed);
    state.heldNow = c.role == TapRole::keys && c.shortcut ? shared.matchShortcut(sample, *c.shortcut) : state.heldBefore;
    state.recording = shared.recording.load(std::memory_order_relaxed);
    return state;
}

// The tap-side view of the hotkey: the shortcut matcher's on the keys tap
// with a custom shortcut; otherwise the Fn flag, or the remapped key going
// down and up. The flags tap with a custom shortcut leaves it alone.
void updateHotkeyHeld(const TapContext& c, const TapSample& sample, bool heldNow) {
    std::atomic<bool>& held = c.shared->hotkeyHeld;
    if (c.shortcut) {
        if (c.role == TapRole::keys) held.store(heldNow, std::memory_order_relaxed);
        return;
    }
    if (sample.isStamped()) return;
    if (sample.kind == TapSample::Kind::flagsChanged) {
        if (c.tracksFnFlag) held.store((sample.flags & EventFlags::function) != 0, std::memory_order_relaxed);
    } else if (sample.keyCode == c.swallowedKey) {
        held.store(sample.kind == TapSample::Kind::keyDown, std::memory_order_relaxed);
    }
}

// Posts the replacement key with the Fn flag, and the numeric-pad flag
// only for a keypad key, marked as the application's own.
void postReplacement(const TapContext& c, const KeyboardEvent& event, const TapSample& sample, FnCombo replacement) {
    if (!c.emulator || !c.emulator->source) return;
    KeyboardEvent posted;
    posted.type = sample.kind == TapSample::Kind::keyDown ? KeyboardEventType::keyDown : KeyboardEventType::keyUp;
    posted.keyCode = replacement.keyCode;
    posted.flags = event.flags | EventFlags::function;
    if (replacement.keypad) {
        posted.flags |= EventFlags::numericPad;
    } else {
        posted.flags &= ~EventFlags::numericPad;
    }
    posted.timestamp = event.timestamp;
    posted.autorepeat = sample.isAutorepeat;
    posted.userData = SyntheticEvents::stamp;
    if (c.emulator->source->post(posted)) c.shared->emulated.fetch_add(1, std::memory_order_relaxed);
}

// Keys tap only: a first key-down it swallows is remembered until that key's
// key-up, which forgets whatever was remembered for the key.
void keepPending(const TapContext& c, const TapSample& sample, const TapVerdict& verdict) {
    TapShared& shared = *c.shared;
    const std::uint16_t key = sample.keyCode;
    if (sample.kind == TapSample::Kind::keyUp) {
        shared.removePending(key);
        return;
    }
    if (sample.kind != TapSample::Kind::keyDown || !verdict.swallow || sample.isStamped() || sample.isAutorepeat) {
        return;
    }
    if (c.shortcut && key == c.shortcut->keyCode) {
        shared.setPending(key, TapPending::shortcut());
    } else if (verdict.replacement) {
        shared.setPending(key, TapPending::emulated(*verdict.replacement));
    } else if (key == spaceKeyCode) {
        shared.setPending(key, TapPending::swallowed());
    }
}

}  // namespace

bool tapCallback(const TapContext* context, const KeyboardEvent& event) {
    if (context == nullptr) return true;
    const TapContext& c = *context;
    TapShared& shared = *c.shared;

    if (isMouseOrNotice(event.type)) {
        handleMouseOrNotice(c, event);
        return true;
    }
    // The flags tap sees key-downs only to count them.
    if (c.role == TapRole::flags && event.type == KeyboardEventType::keyDown) {
        if (isUserKeyDown(c, event.keyCode, event.userData)) shared.userInput.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    const std::optional<TapSample> made = TapSample::fromEvent(event);
    if (!made) return true;
    const TapSample& sample = *made;
    if (sample.isStamped()) shared.stampedSeen.fetch_add(1, std::memory_order_relaxed);

    const TapState state = readState(c, sample);
    const TapVerdict verdict = decide(sample, state);

    updateHotkeyHeld(c, sample, state.heldNow);
    if (verdict.replacement) postReplacement(c, event, sample, *verdict.replacement);
    if (c.role == TapRole::keys) keepPending(c, sample, verdict);
    const bool replacedOrPassed = !verdict.swallow || verdict.replacement;
    if (sample.kind == TapSample::Kind::keyDown && replacedOrPassed &&
        isUserKeyDown(c, sample.keyCode, sample.userData)) {
        shared.userInput.fetch_add(1, std::memory_order_relaxed);
    }
    if (verdict.swallow) shared.swallowed.fetch_add(1, std::memory_order_relaxed);
    if (verdict.report) c.sink.send(TapMessage::sample(c.role, sample));
    return !verdict.swallow;
}

// TapThread

std::unique_ptr<TapThread> TapThread::start(KeyboardEvents& keyboard, const std::string& name) {
    auto loop = keyboard.startTapLoop(name);
    if (!loop) return nullptr;
    return std::unique_ptr<TapThread>(new TapThread(std::move(loop)));
}

TapThread::~TapThread() { stop(); }

void TapThread::stop() {
    if (loop_) loop_->stop();
}

// EventTap

KeyboardEventMask EventTap::mask(TapRole role, const TapContext& context, bool countsInput) {
    using enum KeyboardEventType;
    if (role == TapRole::keys) {
        return context.shortcut ? KeyboardEventMask{keyDown, keyUp, flagsChanged} : KeyboardEventMask{keyDown, keyUp};
    }
    if (!countsInput) return {flagsChanged};
    const KeyboardEventMask counting{flagsChanged, mouseDown};
    return context.countsKeys ? counting | KeyboardEventMask{keyDown} : counting;
}

std::vector<std::uint16_t> EventTap::swallowableKeys(TapRole role, const TapContext& context) {
    if (role != TapRole::keys) return {};
    std::vector<std::uint16_t> keys{escapeKeyCode, spaceKeyCode};
    if (context.shortcut) {
        keys.push_back(context.shortcut->keyCode);
    } else if (context.swallowedKey) {
        keys.push_back(*context.swallowedKey);
        for (const auto& [key, combo] : fnComboTable()) keys.push_back(key);
    }
    return keys;
}

std::unique_ptr<EventTap> EventTap::create(TapRole role, std::shared_ptr<const TapContext> context,
                                           TapThread& thread, bool countsInput) {
    auto option = role == TapRole::keys ? TapOption::active : TapOption::listenOnly;
    auto bits = mask(role, *context, countsInput);
    auto keys = swallowableKeys(role, *context);
    // The callback holds its own reference to the context; it is released
    // where the callback is destroyed, on the tap thread.
    TapCallback callback = [retained = context](const KeyboardEvent& event) {
        return tapCallback(retained.get(), event);
    };
    auto id = thread.runLoop().addTap(option, bits, std::move(keys), std::move(callback));
    if (!id) return nullptr;
    return std::unique_ptr<EventTap>(new EventTap(role, std::move(context), thread.runLoop(), *id));
}

EventTap::~EventTap() { stop(); }

void EventTap::enable() {
    if (!stopped_) loop_->setTapEnabled(id_, true);
}

bool EventTap::isEnabled() const { return !stopped_ && loop_->isTapEnabled(id_); }

void EventTap::stop() {
    if (stopped_) return;
    stopped_ = true;
    loop_->setTapEnabled(id_, false);
    loop_->removeTap(id_);
}

}  // namespace quillbox
