#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "Platform/KeyboardEvents/Fake/FakeKeyboardEvents.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "QuillboxApp/Hotkeys/HotkeyService.hpp"

namespace quillbox::test {

constexpr std::uint64_t fnBit = 0x800000;

// Timestamps in seconds from an arbitrary start.
inline std::uint64_t at(double seconds) { return 5'000'000'000ull + static_cast<std::uint64_t>(seconds * 1e9); }

inline KeyboardEvent keyDown(std::uint16_t key, double time, std::uint64_t flags = 0, bool repeat = false) {
    return KeyboardEvent{KeyboardEventType::keyDown, key, flags, at(time), 0, repeat};
}
inline KeyboardEvent keyUp(std::uint16_t key, double time, std::uint64_t flags = 0) {
    return KeyboardEvent{KeyboardEventType::keyUp, key, flags, at(time), 0, false};
}
inline KeyboardEvent flagsChanged(std::uint16_t key, std::uint64_t flags, double time) {
    return KeyboardEvent{KeyboardEventType::flagsChanged, key, flags, at(time), 0, false};
}

// A service on the fake keyboard, a hand-drained main queue and a manual clock.
struct ServiceRig {
    FakeKeyboardEvents keyboard;
    ManualExecutor main;
    ManualScheduler scheduler;
    bool otherKeysHeld = false;
    std::unique_ptr<HotkeyService> service;

    explicit ServiceRig(HotkeySource source, bool observesKeys = false,
                        GestureConfiguration configuration = GestureConfiguration::defaultConfiguration()) {
        service = std::make_unique<HotkeyService>(
            HotkeyService::Options(std::move(source), configuration, observesKeys),
            HotkeyService::Environment{keyboard, main, scheduler, "quillbox.test.event-taps"},
            [this](const std::vector<std::uint16_t>&) { return otherKeysHeld; });
    }
    ~ServiceRig() {
        service.reset();
        main.drain();
    }

    // Types the event and lets the main actor handle what the taps reported.
    bool type(const KeyboardEvent& event) {
        bool reached = keyboard.type(event);
        main.drain();
        return reached;
    }
    std::vector<HotkeyEvent> events() { return service->events().take(); }
    // Moves the clock a second at a time, running the main queue after each.
    void wait(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            scheduler.advance(std::chrono::seconds(1));
            main.drain();
        }
    }
};

}  // namespace quillbox::test
