#pragma once

// The lowest layer of live input: the tap thread, the two event taps on it
// (a listen-only flags tap and an active keys tap that may swallow), the
// state their callbacks share with the hotkey service, and the callback that
// decides, for every event, whether to swallow it, report it or replace it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/KeyboardEvents/KeyboardEvents.hpp"
#include "QuillboxCore/Gestures/DictationShortcut.hpp"
#include "QuillboxCore/Gestures/TapSample.hpp"
#include "Support/Async/Executor.hpp"

namespace quillbox {

// The tap-side state of one hotkey service, shared by both taps' callbacks
// (tap thread) and the service (main actor). Each mutex guards its own value
// only; the atomics are relaxed.
class TapShared {
public:
    std::atomic<bool> recording{false};
    std::atomic<bool> hotkeyHeld{false};
    std::atomic<std::int64_t> swallowed{0};
    std::atomic<std::int64_t> emulated{0};
    std::atomic<std::int64_t> stampedSeen{0};
    std::atomic<std::uint64_t> userInput{0};
    std::atomic<bool> inputTracked{false};

    std::optional<TapPending> pendingFor(std::uint16_t keyCode) const;
    void setPending(std::uint16_t keyCode, TapPending pending);
    void removePending(std::uint16_t keyCode);
    void clearPending();
    std::map<std::uint16_t, TapPending> pending() const;

    // Feeds the shared matcher one sample; returns whether the shortcut is held.
    bool matchShortcut(const TapSample& sample, const DictationShortcut& shortcut);
    void resetShortcutMatcher();

    // Clears recording and hotkeyHeld, empties pending, renews the matcher;
    // the counters and inputTracked stay.
    void reset();

private:
    mutable std::mutex pendingMutex_;
    std::map<std::uint16_t, TapPending> pending_;
    std::mutex matcherMutex_;
    ShortcutMatcher shortcutMatcher_;
};

// The user's input count as the text inserter reads it: none while input is
// not tracked, and none once the service that shared it is gone.
std::function<std::optional<std::uint64_t>()> userInputCount(std::weak_ptr<const TapShared> shared);

// Where the callbacks report to: the service's message stream. Sending never
// waits for the main actor; messages are handed over in order. Finishing the
// stream drops what has not been handed over yet.
class TapMessageSink {
public:
    using Receiver = std::function<void(const TapMessage&)>;

    TapMessageSink(Executor& executor, Receiver receiver);
    void send(const TapMessage& message) const;
    // Main actor only.
    void finish();

private:
    struct Channel;
    std::shared_ptr<Channel> channel_;
};

// Posts the replacement events of Fn combinations.
struct KeyEmulator {
    KeyboardEvents* source = nullptr;
};

// A tap's callback context, fixed when the tap is created.
struct TapContext {
    TapRole role = TapRole::flags;
    TapMessageSink sink;
    // The remapped Fn key (F19, 80) for the remapped source.
    std::optional<std::uint16_t> swallowedKey;
    std::shared_ptr<TapShared> shared;
    // On the keys tap of a remapped source only.
    std::shared_ptr<KeyEmulator> emulator;
    // Flags-changed samples set hotkeyHeld from the Fn flag.
    bool tracksFnFlag = true;
    // Report key samples even when nothing is held or recording.
    bool idleKeysReported = false;
    // The flags tap also counts key-downs (there is no keys tap to count them).
    bool countsKeys = false;
    std::optional<DictationShortcut> shortcut;
};

// What a tap's callback knows when it decides about one sample: the fixed
// parts of its context and what it read from the shared block.
struct TapState {
    TapRole role = TapRole::flags;
    // The custom shortcut's key; absent when no custom shortcut is set.
    std::optional<std::uint16_t> shortcutKey = std::nullopt;
    // The remapped Fn key (TapContext::swallowedKey).
    std::optional<std::uint16_t> swallowedKey = std::nullopt;
    bool idleKeysReported = false;
    // What the keys tap did with this key's key-down; read for key-downs and
    // key-ups on the keys tap only.
    std::optional<TapPending> pending = std::nullopt;
    // The hotkey was held before this sample.
    bool heldBefore = false;
    // It is held after it: the shortcut matcher's answer on the keys tap
    // with a custom shortcut, else heldBefore.
    bool heldNow = false;
    bool recording = false;

    bool operator==(const TapState&) const = default;
};

// What to do with one sample: drop the event, report the sample to the
// service, and the key to post in its place.
struct TapVerdict {
    bool swallow = false;
    bool report = false;
    std::optional<FnCombo> replacement = std::nullopt;

    bool operator==(const TapVerdict&) const = default;
};

// The decision of the tap callback about one sample; the first case that
// fits wins. It holds, for every sample and state:
// - only the keys tap swallows (the flags tap only listens);
// - a replacement comes only with a swallow, in place of the swallowed key;
// - the application's own (stamped) events are neither swallowed nor reported;
// - the Globe key's own code is never swallowed.
TapVerdict decide(const TapSample& sample, const TapState& state);

// The tap callback: counts user input, keeps hotkeyHeld up to date, swallows
// the keystrokes of the dictation gesture, replaces Fn combinations and
// reports samples. Returns false to swallow the event. Bounded work only: it
// sits in the path of every keystroke.
bool tapCallback(const TapContext* context, const KeyboardEvent& event);

// The thread the taps live on.
class TapThread {
public:
    // Starts the thread; nothing when it cannot be started.
    static std::unique_ptr<TapThread> start(KeyboardEvents& keyboard, const std::string& name);
    ~TapThread();

    TapLoop& runLoop() { return *loop_; }
    void stop();

private:
    explicit TapThread(std::unique_ptr<TapLoop> loop) : loop_(std::move(loop)) {}
    std::unique_ptr<TapLoop> loop_;
};

class EventTap {
public:
    // Creates, installs and enables the tap; nothing when refused.
    static std::unique_ptr<EventTap> create(TapRole role, std::shared_ptr<const TapContext> context,
                                            TapThread& thread, bool countsInput);
    ~EventTap();
    EventTap(const EventTap&) = delete;
    EventTap& operator=(const EventTap&) = delete;

    TapRole role() const { return role_; }
    const TapContext& context() const { return *context_; }
    void enable();
    bool isEnabled() const;
    // Disables and removes the tap; its context is released on the tap thread.
    void stop();

    // The event mask and the keys the tap may swallow, for a context.
    static KeyboardEventMask mask(TapRole role, const TapContext& context, bool countsInput);
    static std::vector<std::uint16_t> swallowableKeys(TapRole role, const TapContext& context);

private:
    EventTap(TapRole role, std::shared_ptr<const TapContext> context, TapLoop& loop, TapId id)
        : role_(role), context_(std::move(context)), loop_(&loop), id_(id) {}

    TapRole role_;
    std::shared_ptr<const TapContext> context_;
    TapLoop* loop_;
    TapId id_;
    bool stopped_ = false;
};

}  // namespace quillbox
