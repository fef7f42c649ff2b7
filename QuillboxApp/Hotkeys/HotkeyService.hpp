#pragma once

// The live input component: owns the tap thread and the taps, turns their
// samples into dictation gestures and publishes them as HotkeyEvents. It
// re-enables taps the system switched off (backing off when they keep
// failing), watches them every five seconds, polls secure input once a second
// and synthesises a release the taps missed while deaf. Main actor only.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/KeyboardEvents/KeyboardEvents.hpp"
#include "QuillboxCore/Gestures/GestureEngine.hpp"
#include "QuillboxCore/Gestures/HotkeyInput.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Error.hpp"
#include "QuillboxApp/Hotkeys/EventTap.hpp"

namespace quillbox {

// The published gestures: buffered until a handler is set, then handed to it
// as they come. Outlives every start and stop of the service.
class HotkeyEventStream {
public:
    using Handler = std::function<void(const HotkeyEvent&)>;

    void setHandler(Handler handler);
    // The buffered events, oldest first; the buffer is emptied.
    std::vector<HotkeyEvent> take();
    void publish(const HotkeyEvent& event);

private:
    Handler handler_;
    std::deque<HotkeyEvent> buffer_;
};

class HotkeyService {
public:
    struct Options {
        HotkeySource source;
        GestureConfiguration configuration;
        // Keep a keys tap at all times and report key samples even when idle.
        bool observesKeys = false;

        Options(HotkeySource source, GestureConfiguration configuration, bool observesKeys)
            : source(std::move(source)), configuration(configuration), observesKeys(observesKeys) {}
    };

    class StartError : public QuillboxError {
    public:
        enum class Case { accessibilityMissing, tapCreateFailed };
        explicit StartError(Case kind);
        Case kind() const { return kind_; }

    private:
        Case kind_;
    };

    // What the service runs on: the keyboard, the main queue its work runs on
    // and the scheduler of its monitor and retries.
    struct Environment {
        KeyboardEvents& keyboard;
        Executor& mainQueue;
        Scheduler& scheduler;
        std::string threadName = "quillbox.event-taps";
    };

    using OtherKeysHeldProbe = std::function<bool(const std::vector<std::uint16_t>&)>;

    HotkeyService(Options options, Environment environment);
    HotkeyService(Options options, Environment environment, OtherKeysHeldProbe otherKeysHeldProbe);
    ~HotkeyService();
    HotkeyService(const HotkeyService&) = delete;
    HotkeyService& operator=(const HotkeyService&) = delete;

    HotkeyEventStream& events() { return events_; }
    HotkeyHealth health() const { return health_; }
    std::function<void(HotkeyHealth)> onHealthChange;
    std::function<void(const TapSample&)> sampleObserver;
    const std::shared_ptr<TapShared>& shared() const { return shared_; }

    // Throws StartError; does nothing when already started.
    void start();
    void stop();
    void switchSource(const HotkeySource& source);
    void switchRecordingMode(RecordingMode mode, std::optional<HotkeySource> source = std::nullopt);
    void releaseLock();
    void adoptLockedRecording();
    const HotkeySource& source() const { return options_.source; }
    void setRecording(bool recording);
    bool hasKeysTap() const;
    bool anyOtherKeyDown(const std::vector<std::uint16_t>& excluding);

    // Recovery, normally driven by the tap messages and the monitor.
    void handleDisabled(TapRole role);
    void tryReenable(TapRole role, const std::string& reason);
    void monitorTick(bool periodic);
    void resyncMissedRelease();
    static std::optional<TapSample> releaseSample(const HotkeySource& source, bool held, std::uint64_t flags,
                                                  bool keyDown, std::uint64_t now);

private:
    struct Slot {
        std::unique_ptr<EventTap> tap;
        TapRecovery recovery;
        std::optional<TimerHandle> retry;
    };

    std::shared_ptr<const TapContext> makeContext(TapRole role);
    void handleMessage(const TapMessage& message);
    void handleSample(const TapSample& sample);
    bool isFnSpaceChord(const TapSample& sample) const;
    void emit(const GestureEvent& gesture, std::uint64_t at);
    void updateHealth();
    void setHealth(HotkeyHealth health);
    bool gestureUnderWay() const;
    void scheduleRetry(TapRole role, GestureSeconds delay);
    void scheduleMonitor();
    void removeSlot(TapRole role);
    bool isCapsLockShortcut() const;
    // Posts a job that runs on the main queue while the service still exists.
    void onMain(std::function<void()> job);

    Environment environment_;
    HotkeyEventStream events_;
    HotkeyHealth health_ = HotkeyHealth::off;
    Options options_;
    OtherKeysHeldProbe otherKeysHeldProbe_;
    std::optional<TapMessageSink> messageSink_;
    std::shared_ptr<TapShared> shared_ = std::make_shared<TapShared>();
    std::shared_ptr<KeyEmulator> emulator_;
    GestureEngine engine_;
    HotkeyInputMapper mapper_;
    std::unique_ptr<TapThread> thread_;
    std::map<TapRole, Slot> slots_;
    bool secureInput_ = false;
    std::optional<TimerHandle> monitor_;
    int monitorTicks_ = 0;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace quillbox
