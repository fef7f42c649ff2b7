#include "QuillboxApp/Hotkeys/EventTap.hpp"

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

// The callback

bool tapCallback(const TapContext* context, const KeyboardEvent& event) {
    if (context == nullptr) return true;
    const TapContext& c = *context;
    TapShared& shared = *c.shared;
    const bool keysTap = c.role == TapRole::keys;

    if (event.type == KeyboardEventType::mouseDown) {
        if (!SyntheticEvents::isStamped(event.userData)) shared.userInput.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    if (event.type == KeyboardEventType::tapDisabledByTimeout ||
        event.type == KeyboardEventType::tapDisabledByUserInput) {
        c.sink.send(TapMessage::disabled(c.role));
        return true;
    }
    if (!keysTap && event.type == KeyboardEventType::keyDown) {
        bool stamped = SyntheticEvents::isStamped(event.userData);
        if (!stamped && event.keyCode != c.swallowedKey && event.keyCode != globeKeyCode) {
            shared.userInput.fetch_add(1, std::memory_order_relaxed);
        }
        return true;
    }

    auto made = TapSample::fromEvent(event);
    if (!made) return true;
    const TapSample& s = *made;
    const bool stamped = s.isStamped();
    if (stamped) shared.stampedSeen.fetch_add(1, std::memory_order_relaxed);
    const std::uint16_t k = s.keyCode;
    const bool isKeyDown = s.kind == TapSample::Kind::keyDown;
    const bool isKeyUp = s.kind == TapSample::Kind::keyUp;

    std::optional<TapPending> pending;
    if (keysTap && (isKeyDown || isKeyUp)) pending = shared.pendingFor(k);
    const bool held0 = shared.hotkeyHeld.load(std::memory_order_relaxed);
    bool held1 = held0;
    if (keysTap && c.shortcut) held1 = shared.matchShortcut(s, *c.shortcut);
    const bool recording = shared.recording.load(std::memory_order_relaxed);

    bool swallow = false;
    bool report = false;
    std::optional<FnCombo> replacement;
    const bool upOrRepeat = isKeyUp || s.isAutorepeat;
    const bool pendingSwallowed =
        pending && (std::holds_alternative<TapPending::Swallowed>(pending->value) ||
                    std::holds_alternative<TapPending::Shortcut>(pending->value));
    const TapPending::Emulated* pendingEmulated =
        pending ? std::get_if<TapPending::Emulated>(&pending->value) : nullptr;

    if (stamped) {
    } else if (!keysTap && c.shortcut) {
    } else if (!keysTap) {
        report = true;
    } else if (k == globeKeyCode) {
    } else if (pendingSwallowed && upOrRepeat) {
        swallow = true;
        report = std::holds_alternative<TapPending::Shortcut>(pending->value) && !s.isAutorepeat;
    } else if (pendingEmulated && upOrRepeat) {
        swallow = true;
        replacement = pendingEmulated->combo;
    } else if (c.shortcut && k == c.shortcut->keyCode && (held0 || held1)) {
        swallow = true;
        report = true;
    } else if (c.shortcut && k == escapeKeyCode && recording) {
        swallow = true;
        report = true;
    } else if (c.shortcut) {
        swallow = k == spaceKeyCode && isKeyDown && held0 && recording;
        report = true;
    } else if (k == escapeKeyCode && recording) {
        swallow = true;
        report = true;
    } else if (c.swallowedKey && k == *c.swallowedKey) {
        swallow = true;
        report = true;
    } else if (held0 && isKeyDown && k == spaceKeyCode && recording) {
        swallow = true;
        report = true;
    } else if (held0 && isKeyDown && c.swallowedKey && fnComboTable().count(k)) {
        swallow = true;
        replacement = fnComboTable().at(k);
        report = !s.isAutorepeat;
    } else {
        report = c.idleKeysReported || recording || held0;
    }

    // The tap-side view of the hotkey.
    if (keysTap && c.shortcut) {
        shared.hotkeyHeld.store(held1, std::memory_order_relaxed);
    } else if (!c.shortcut && !stamped) {
        if (s.kind == TapSample::Kind::flagsChanged) {
            if (c.tracksFnFlag) {
                shared.hotkeyHeld.store((s.flags & EventFlags::function) != 0, std::memory_order_relaxed);
            }
        } else if (c.swallowedKey && k == *c.swallowedKey) {
            shared.hotkeyHeld.store(isKeyDown, std::memory_order_relaxed);
        }
    }

    if (replacement && c.emulator && c.emulator->source) {
        KeyboardEvent posted;
        posted.type = isKeyDown ? KeyboardEventType::keyDown : KeyboardEventType::keyUp;
        posted.keyCode = replacement->keyCode;
        posted.flags = event.flags | EventFlags::function;
        if (replacement->keypad) {
            posted.flags |= EventFlags::numericPad;
        } else {
            posted.flags &= ~EventFlags::numericPad;
        }
        posted.timestamp = event.timestamp;
        posted.autorepeat = s.isAutorepeat;
        posted.userData = SyntheticEvents::stamp;
        if (c.emulator->source->post(posted)) shared.emulated.fetch_add(1, std::memory_order_relaxed);
    }

    if (keysTap) {
        if (isKeyDown && swallow && !stamped && !s.isAutorepeat) {
            if (c.shortcut && k == c.shortcut->keyCode) {
                shared.setPending(k, TapPending::shortcut());
            } else if (replacement) {
                shared.setPending(k, TapPending::emulated(*replacement));
            } else if (k == spaceKeyCode) {
                shared.setPending(k, TapPending::swallowed());
            }
        }
        if (isKeyUp) shared.removePending(k);
    }

    if (isKeyDown && !stamped && k != c.swallowedKey && k != globeKeyCode && (!swallow || replacement)) {
        shared.userInput.fetch_add(1, std::memory_order_relaxed);
    }
    if (swallow) shared.swallowed.fetch_add(1, std::memory_order_relaxed);
    if (report) c.sink.send(TapMessage::sample(c.role, s));
    return !swallow;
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
