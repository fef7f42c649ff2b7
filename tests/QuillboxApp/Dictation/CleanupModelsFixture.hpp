#pragma once

// The world of the cleaner host and selection tests: a manual main queue, a
// manual scheduler, user defaults in memory, a memory-pressure source the
// test fires, captured log lines and scripted models. The smart cleanup the
// hosts own runs on real threads, so waits for its hops are bounded loops
// over the main queue.

#include <chrono>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FakeSmartModel.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "QuillboxApp/Dictation/CleanerHost.hpp"
#include "QuillboxApp/Dictation/CleanupSettings.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
inline void PrintTo(const CleanerState& state, std::ostream* out) { *out << describe(state); }
}  // namespace quillbox

namespace quillbox::test {

using namespace std::chrono_literals;

class CleanupModelsFixture : public ::testing::Test {
protected:
    // The hosts are tried at a level that needs the fast model; the
    // application's own default needs none.
    CleanupModelsFixture() { setLevel(CleanupLevel::light); }

    CleanerHost::Services services() { return {main, scheduler, ThreadPool::shared(), &defaults, &pressure}; }

    // The level the user saved, read afresh as the application does.
    CleanerHost::LevelSource savedLevel() {
        return [this] { return CleanupSettings::load(defaults).level; };
    }
    void setLevel(CleanupLevel level) { defaults.set("cleanupLevel", std::string(rawValue(level))); }

    std::shared_ptr<FakeSmartModel> model(std::string id, FakeSmartModel::Script script = {}) {
        return std::make_shared<FakeSmartModel>(std::move(id), scheduler, std::move(script), journal);
    }

    // Runs the main queue until the condition holds; false after 10 s of
    // real time (the smart cleanup's hops run on the shared pool).
    bool runUntil(const std::function<bool()>& condition) {
        auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (true) {
            main.drain();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::sleep_for(1ms);
        }
    }

    // Runs the main queue until the model's latency has its timer on the
    // manual scheduler; time moved before that would never reach it.
    bool awaitSleep(const FakeSmartModel& model) {
        return runUntil([&] { return model.isSleeping(); });
    }

    // Moves the manual time forward in steps of 5 ms, running the main queue
    // after each step so that polls and sleeps go on.
    void advance(Clock::Duration by) {
        for (Clock::Duration done{}; done < by; done += 5ms) {
            scheduler.advance(5ms);
            main.drain();
        }
    }

    // The states a host or selection announces, in order.
    struct StateLog {
        std::vector<CleanerState> states;
        Observation observation;
    };
    std::unique_ptr<StateLog> record(CleanupModelManaging& models) {
        auto log = std::make_unique<StateLog>();
        log->observation =
            models.observeState(main, [states = &log->states](const CleanerState& state) { states->push_back(state); });
        return log;
    }

    // Starts the task on the main queue and keeps its outcome.
    template <class T>
    struct Outcome {
        std::optional<T> value;
        std::optional<std::string> error;
        bool done = false;
    };
    template <class T>
    std::shared_ptr<Outcome<T>> launch(Task<T> task) {
        auto outcome = std::make_shared<Outcome<T>>();
        handles.push_back(spawn(main, keep(std::move(task), outcome)));
        return outcome;
    }

    std::vector<std::string> lines(std::string_view text) const {
        std::vector<std::string> found;
        for (const auto& line : logs.lines())
            if (line.category == "cleaner" && line.message.find(text) != std::string::npos) found.push_back(line.message);
        return found;
    }

    LogCapture logs;
    ManualScheduler scheduler;
    InMemoryPreferences defaults;
    ManualMemoryPressure pressure;
    std::shared_ptr<ModelJournal> journal = std::make_shared<ModelJournal>();
    std::vector<TaskHandle> handles;
    // Last, so that it goes first: jobs still queued may hold hosts, whose
    // observations end on the sources above.
    ManualExecutor main;

private:
    template <class T>
    static Task<> keep(Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
        try {
            outcome->value.emplace(co_await std::move(task));
        } catch (const std::exception& error) {
            outcome->error = error.what();
        }
        outcome->done = true;
    }
};

}  // namespace quillbox::test
