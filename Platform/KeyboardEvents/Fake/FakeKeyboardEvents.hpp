#pragma once

// A scripted keyboard for tests and self-tests. Events typed into it pass
// through the installed taps, each callback running on its own tap thread
// while the typing thread waits, then reach "the applications" unless a tap
// swallowed them. Events the taps post while handling one are delivered after
// it, within the same call. Trust, secure input, key state, tap refusals and
// the system switching taps off are all set by the test.

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "Platform/KeyboardEvents/KeyboardEvents.hpp"

namespace quillbox {

class FakeKeyboardEvents final : public KeyboardEvents {
public:
    FakeKeyboardEvents();
    ~FakeKeyboardEvents() override;
    FakeKeyboardEvents(const FakeKeyboardEvents&) = delete;
    FakeKeyboardEvents& operator=(const FakeKeyboardEvents&) = delete;

    bool isTrusted() override;
    bool isSecureInputEnabled() override;
    std::unique_ptr<TapLoop> startTapLoop(const std::string& threadName) override;
    bool post(const KeyboardEvent& event) override;
    bool postKeyCode(std::uint8_t xKeyCode, bool press, std::int64_t userData) override;
    std::optional<KeyboardLayout> keyboardLayout() override;
    bool isKeyDown(std::uint16_t keyCode) override;
    std::uint64_t currentFlags() override;
    std::uint64_t hostTimeNanos() override;

    // Script.
    void setTrusted(bool trusted);
    void setSecureInput(bool on);
    void setKeyDown(std::uint16_t keyCode, bool down);
    void setFlags(std::uint64_t flags);
    void setHostTime(std::uint64_t nanos);
    void setKeyboardLayout(std::optional<KeyboardLayout> layout);
    // Taps whose mask is exactly this are refused from now on.
    void refuseTapsWithMask(KeyboardEventMask mask);
    void setRefusesTaps(bool refuses);
    // Re-enabling a switched-off tap does not take.
    void setRefusesEnable(bool refuses);
    void setRefusesThreads(bool refuses);

    // Types one event: it passes the taps, and so do the events they post in
    // turn. Typing also updates the key and flag state (key-down and key-up
    // the key, flags-changed the flags). Returns whether the typed event
    // reached the applications.
    bool type(KeyboardEvent event);
    // The system switches the taps of this option off and notifies them.
    void disableTaps(TapOption option, KeyboardEventType notice = KeyboardEventType::tapDisabledByTimeout);
    // The system switches them off without a notice.
    void disableTapsSilently(TapOption option);

    // Inspection.
    std::vector<KeyboardEvent> delivered() const;
    std::vector<KeyboardEvent> posted() const;
    // Keys posted by X key code, in order; they reach no tap.
    struct PostedKeyCode {
        std::uint8_t xKeyCode = 0;
        bool press = false;
        std::int64_t userData = 0;
        bool operator==(const PostedKeyCode&) const = default;
    };
    std::vector<PostedKeyCode> postedKeyCodes() const;
    void clearRecords();
    std::size_t tapCount(TapOption option) const;
    std::vector<std::uint16_t> swallowableKeys(TapOption option) const;
    bool tapsEnabled(TapOption option) const;

    struct Registry;

private:
    void dispatch();
    bool deliver(const KeyboardEvent& event);

    std::shared_ptr<Registry> registry_;
    std::mutex dispatchMutex_;
};

}  // namespace quillbox
