#pragma once

// A scripted cleanup model for the host and selection tests: files present or
// not, download progress reported from a thread of its own, load latency on a
// manual scheduler, load, download and warm-up failures, and a shared journal
// of what was loaded and unloaded in which order. Safe to call from any thread.
//
// Loads run on pool threads, so a test that moves the manual time must first
// wait until the model's sleep is on the scheduler (`isSleeping()`): time
// moved before that is lost to the sleep, which then never ends.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Support/Async/Observation.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Platform/MemoryPressure/MemoryPressureSource.hpp"
#include "QuillboxApp/Dictation/SmartModel.hpp"

namespace quillbox::test {

// What the models of one test did, in order: "load <id>", "loaded <id>",
// "unload <id>".
class ModelJournal {
public:
    void add(std::string entry);
    std::vector<std::string> entries() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

class FakeSmartModel final : public SmartModel {
public:
    struct Script {
        bool downloaded = true;
        // Why the model cannot run here at all; none: it can.
        std::optional<std::string> unavailable = std::nullopt;
        Clock::Duration loadLatency{};
        std::optional<std::string> loadFailure = std::nullopt;  // the description the load fails with
        bool warmUpFails = false;
        std::vector<double> progress = {};          // reported at the start of a download
        Clock::Duration downloadLatency{};       // then the download waits this long
        std::optional<std::string> downloadFailure = std::nullopt;
        Clock::Duration unloadLatency{};
        // The cleaner's answer to a text (none: the text itself).
        std::function<std::string(const std::string& text, const CleanupContext& context)> answer = nullptr;
    };

    FakeSmartModel(std::string id, Scheduler& scheduler, Script script,
                   std::shared_ptr<ModelJournal> journal = std::make_shared<ModelJournal>());

    // Removes or restores the files on the disk.
    void setDownloaded(bool downloaded) { downloaded_ = downloaded; }

    int loads() const { return loads_; }
    int unloads() const { return unloads_; }
    int warmUps() const { return warmUps_; }
    int downloads() const { return downloads_; }
    // Calls of the cleaner other than the warm-up, with their contexts.
    std::vector<CleanupContext> cleanContexts() const;
    const std::shared_ptr<ModelJournal>& journal() const { return journal_; }
    // True while a latency of the script has a timer on the scheduler.
    bool isSleeping() const { return sleeps_.pending() > 0; }

    std::string id() const override { return id_; }
    std::string displayName() const override { return id_ + " display name"; }
    std::optional<std::filesystem::path> modelDirectory() const override { return std::nullopt; }
    Task<PrepareTimings> prepareMeasured() override;
    Task<CleanupResult> cleanMeasured(std::string text, CleanupContext context) override;

    std::optional<std::string> unavailableReason() const override { return script_.unavailable; }
    bool isDownloaded() const override { return downloaded_; }
    std::optional<std::string> revision() const override { return "0123456789abcdef0123456789abcdef01234567"; }
    bool isLoaded() const override { return loaded_; }
    int downloadSizeMB() const override { return 1447; }
    Task<> download(Progress progress) override;
    Task<> load() override;
    Task<> unload() override;

private:
    // Forwards to the test's scheduler and counts the timers it holds there;
    // counted once the timer is registered, so that time moved after
    // isSleeping() reaches the sleep.
    class CountingScheduler final : public Scheduler {
    public:
        explicit CountingScheduler(Scheduler& inner) : inner_(inner) {}
        const Clock& clock() const override { return inner_.clock(); }
        TimerHandle schedule(Duration delay, Job job) override;
        int pending() const { return *pending_; }

    private:
        Scheduler& inner_;
        std::shared_ptr<std::atomic<int>> pending_ = std::make_shared<std::atomic<int>>(0);
    };

    std::string id_;
    CountingScheduler sleeps_;
    Script script_;
    std::shared_ptr<ModelJournal> journal_;
    std::atomic<bool> downloaded_;
    std::atomic<bool> loaded_{false};
    std::atomic<int> loads_{0};
    std::atomic<int> unloads_{0};
    std::atomic<int> warmUps_{0};
    std::atomic<int> downloads_{0};
    mutable std::mutex mutex_;
    std::vector<CleanupContext> cleanContexts_;
};

// Memory events fired by the test.
class ManualMemoryPressure final : public MemoryPressureSource {
public:
    Observation observe(Executor& executor, std::function<void()> handler) override {
        return events_.observe(executor, [handler = std::move(handler)] { handler(); });
    }
    void fire() { events_.notify(); }
    std::size_t observerCount() const { return events_.observerCount(); }

private:
    Observers<> events_;
};

}  // namespace quillbox::test
