// From the dictation key's press to the microphone running: the microphone
// port over the PulseAudio capture, against a sound server of the bench's own
// with a pipe source fed in real time, the input prepared ahead as the desktop
// start prepares it. Each iteration presses, waits for the start to return,
// lets 0.3 s record, stops and reads the take. Counters (median milliseconds):
//   started      press to the start's return (target: under 50 ms)
//   firstSample  press to the take's first captured sample

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Time/HostTime.hpp"
#include "QuillboxApp/Dictation/MicCapture.hpp"
#include "support/PulseServer.hpp"

namespace quillbox {
namespace {

using Steady = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class T>
Task<void> into(Task<T> task, std::shared_ptr<std::optional<T>> result, std::shared_ptr<bool> done) {
    T value = co_await std::move(task);
    *result = std::move(value);
    *done = true;
}

Task<void> into(Task<void> task, std::shared_ptr<bool> done) {
    co_await std::move(task);
    *done = true;
}

// Runs the main queue by hand until the flag is set.
void driveUntil(ManualExecutor& main, const bool& done) {
    const auto giveUp = Steady::now() + std::chrono::seconds(10);
    while (!done) {
        main.drain();
        if (Steady::now() > giveUp) throw std::runtime_error("the capture did not answer within 10 s");
        std::this_thread::yield();
    }
}

void BM_PressToCaptureRunning(benchmark::State& state) {
    test::PulseServer server;
    if (!server.pactl({"set-default-source", "mic"})) {
        state.SkipWithError("the bench's sound server did not start");
        return;
    }
    server.amplitude = 0.3f;
    PulseAudioHardware hardware;
    ManualExecutor main;
    auto mic = MicCapture::create(std::make_shared<AudioCapture>(hardware, std::make_shared<InMemoryPreferences>()),
                                  main);
    {
        auto prepared = std::make_shared<std::optional<bool>>();
        auto done = std::make_shared<bool>(false);
        spawn(main, into(mic->preparation.prepare(*mic->capture), prepared, done));
        driveUntil(main, *done);
        if (!prepared->value_or(false)) {
            state.SkipWithError("the input could not be prepared");
            return;
        }
    }

    std::vector<double> started;
    std::vector<double> firstSample;
    for (auto _ : state) {
        const auto pressed = Steady::now();
        auto done = std::make_shared<bool>(false);
        spawn(main, into(mic->start(hostTimeNanos()), done));
        driveUntil(main, *done);
        const auto running = Steady::now();
        started.push_back(std::chrono::duration<double, std::milli>(running - pressed).count());
        state.SetIterationTime(std::chrono::duration<double>(running - pressed).count());

        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto take = std::make_shared<std::optional<CapturedAudio>>();
        auto stopped = std::make_shared<bool>(false);
        spawn(main, into(mic->stop(), take, stopped));
        driveUntil(main, *stopped);
        if (*take && (*take)->firstSampleMs) firstSample.push_back(*(*take)->firstSampleMs);
    }
    if (!started.empty()) state.counters["started"] = median(started);
    if (!firstSample.empty()) state.counters["firstSample"] = median(firstSample);
}
BENCHMARK(BM_PressToCaptureRunning)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
}  // namespace quillbox
