// The microphone path: delivering one 10 ms buffer of 48 kHz stereo (rate
// conversion to 16 kHz mono, append, meter; target under 20 µs), and the time
// from a key press to the first sample on a prepared record stream of a real
// PulseAudio server of the benchmark's own (target 50 ms).
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

#include <benchmark/benchmark.h>

#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"
#include "QuillboxApp/AudioCapture/AudioCapture.hpp"
#include "Support/Time/HostTime.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "support/PulseServer.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

void BM_DeliverTenMillisecondsOfStereo(benchmark::State& state) {
    constexpr std::size_t frames = 480;
    PCMBuffer buffer(PCMFormat{48000, 2}, frames);
    for (std::uint32_t channel = 0; channel < 2; ++channel) {
        float* samples = buffer.channel(channel);
        for (std::size_t f = 0; f < frames; ++f) {
            const double phase = 2 * std::numbers::pi * 440 * static_cast<double>(f) / 48000;
            samples[f] = 0.3f * static_cast<float>(std::sin(phase));
        }
    }
    buffer.setFrameLength(frames);
    CaptureBuffer into;
    ConverterCache converters(AudioCapture::targetFormat);
    LevelMeter meter;
    into.reset(hostTimeNanos());
    std::uint64_t time = hostTimeNanos();
    for (auto _ : state) {
        AudioCapture::ingest(buffer, time, time, into, converters, meter);
        time += 10'000'000;
    }
    benchmark::DoNotOptimize(meter.reading());
    state.SetItemsProcessed(state.iterations());
}
// A fixed count keeps the take (160 samples per buffer) small.
BENCHMARK(BM_DeliverTenMillisecondsOfStereo)->Iterations(30'000);

void BM_PressToFirstSampleOnAPreparedStream(benchmark::State& state) {
    test::PulseServer server;
    if (!server.pactl({"set-default-source", "mic"})) {
        state.SkipWithError("the benchmark's PulseAudio server did not start");
        return;
    }
    PulseAudioHardware hardware;
    AudioCapture capture(hardware, std::make_shared<InMemoryPreferences>());
    if (!blockingWait(capture.prepare())) {
        state.SkipWithError("the input could not be prepared");
        return;
    }
    for (auto _ : state) {
        const std::uint64_t pressed = hostTimeNanos();
        blockingWait(capture.start(pressed));
        while (blockingWait(capture.recentSamples(1)).second == 0) std::this_thread::sleep_for(100us);
        const double elapsed = static_cast<double>(hostTimeNanos() - pressed) / 1e9;
        const CapturedAudio take = blockingWait(capture.stop(false));
        state.SetIterationTime(elapsed);
        if (take.firstSampleMs) state.counters["firstSampleMs"] = *take.firstSampleMs;
    }
}
BENCHMARK(BM_PressToFirstSampleOnAPreparedStream)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace quillbox
