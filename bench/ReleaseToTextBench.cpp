#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>

#include "LibriVoxEngine.hpp"
#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"
#include "QuillboxApp/Dictation/MicCapture.hpp"
#include "QuillboxCore/Speech/SilenceTrimmer.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Time/HostTime.hpp"
#include "support/PulseServer.hpp"

// Figures of BM_ReleaseToTextLive (GCC build, 3 iterations of the five
// recordings), 2026-12-16, on the 8-core machine idle (load average under 2):
//   8 cores: first take 0.05 s, median of the later takes 0.05 s, max 0.10 s,
//     word error rate 26.8 %, 0.41 CPU s per audio s, resident 183 MiB ready,
//     267 MiB after 10 takes;
//   2 cores (taskset -c 0,1): first take 0.06 s, later median 0.05 s, max
//     0.07 s, 26.8 %, 0.38 CPU s per audio s, 267 MiB after 10 takes.
// The same day, shared with other builds:
//   8 cores, load 15-21: first take 0.09-0.24 s, median of the later takes
//     0.09-0.13 s, max 0.21-0.43 s, word error rate 26.8 %, 0.59-0.64 CPU s
//     per audio s, resident 183 MiB ready, 265 MiB after 10 takes, 267 MiB
//     after 15;
//   2 cores (taskset -c 0,1), load 16-18: first take 0.10 s, later median
//     0.10 s, max 0.13 s, word error rate 26.8 %, 0.55 CPU s per audio s,
//     263 MiB after 10 takes.
// BM_DecoderMemory: the first recogniser (the language model and one
// decoder) 92 MiB, each further decoder 61 MiB (a decoder that reads the
// language model for itself takes 91-94 MiB).

namespace quillbox {
namespace {

using Steady = std::chrono::steady_clock;

// The resident memory of the process, in MiB.
double residentMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The CPU time the process has used, user and system, in seconds.
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double medianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The release-to-text figures of a run: from the last buffer of each take to
// its transcript, and the word error rate of the transcripts; the first
// take's (the engine was made, prepared and warmed up as the application
// does just before it), those of the takes after it, the resident memory
// after the tenth take, and the CPU time the takes cost per second of their
// audio (the audio handed over, from the key's press to its release).
struct ReleaseFigures {
    std::vector<double> sevenSecond;  // the recordings of 6 s and more
    std::vector<double> all;
    std::size_t errors = 0;
    std::size_t referenceWords = 0;
    double residentAfterTen = 0;
    double cpuStart = cpuSeconds();
    double audioSeconds = 0;

    void add(const test::LibriVoxRecording& take, double seconds, const std::string& text) {
        all.push_back(seconds);
        if (take.samples.size() >= 6 * 16000) sevenSecond.push_back(seconds);
        errors += test::wordErrors(take.reference, test::spokenWords(text));
        referenceWords += take.reference.size();
        audioSeconds += static_cast<double>(test::heldAround(take.samples).size()) / 16000.0;
        if (all.size() == 10) residentAfterTen = residentMiB();
    }
    void report(benchmark::State& state) const {
        state.counters["median_6to7s_s"] = medianOf(sevenSecond);
        state.counters["median_all_s"] = medianOf(all);
        state.counters["max_s"] = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
        state.counters["first_take_s"] = all.empty() ? 0 : all.front();
        state.counters["median_later_s"] = all.size() < 2 ? 0 : medianOf(std::vector<double>(all.begin() + 1, all.end()));
        state.counters["wer"] = static_cast<double>(errors) / static_cast<double>(std::max<std::size_t>(referenceWords, 1));
        state.counters["rss_after_10_takes_MiB"] = residentAfterTen;
        state.counters["rss_after_all_takes_MiB"] = residentMiB();
        state.counters["cpu_s_per_audio_s"] = audioSeconds > 0 ? (cpuSeconds() - cpuStart) / audioSeconds : 0;
    }
};

// Each LibriVox recording as a take (the key held 0.6 s before it and let go
// 1 s after), its audio handed to the engine in 10 ms buffers at the pace of
// the microphone, then the take transcribed as the dictation hands it over
// (the silence around the voice cut) at the release. With `live` false
// nothing is handed over before the release (recognition starts only then).
// One held take handed over in 10 ms buffers at the microphone's pace (with
// `live` false, nothing before the release), then transcribed with its
// silence cut: the wait from the last buffer to the transcript, and its text.
// `pace`: how many times faster than the microphone the buffers come.
std::pair<double, std::string> heldTake(ParakeetEngine& engine, const std::vector<float>& take, bool live,
                                        int pace = 1) {
    constexpr std::size_t buffer = 160;
    if (live) blockingWait(engine.beginLiveTake());
    auto next = Steady::now();
    for (std::size_t at = 0; at < take.size(); at += buffer) {
        next += std::chrono::microseconds(10'000 / pace);
        std::this_thread::sleep_until(next);
        const auto end = take.begin() + static_cast<std::ptrdiff_t>(std::min(at + buffer, take.size()));
        if (live) blockingWait(engine.addLiveAudio(std::vector<float>(take.begin() + static_cast<std::ptrdiff_t>(at), end)));
    }
    const auto released = Steady::now();
    auto result = blockingWait(engine.transcribe(SilenceTrimmer::trim(take).samples));
    return {std::chrono::duration<double>(Steady::now() - released).count(), std::move(result.text)};
}

void releaseToText(benchmark::State& state, bool live) {
    bench::LibriVoxEngine prepared;
    auto& engine = prepared.engine;
    ReleaseFigures figures;
    state.counters["rss_ready_MiB"] = residentMiB();
    for (auto _ : state) {
        for (const auto& recording : prepared.takes) {
            const auto [seconds, text] = heldTake(engine, test::heldAround(recording.samples), live);
            figures.add(recording, seconds, text);
        }
    }
    figures.report(state);
}

// The nearest-rank percentile of the values.
double percentileOf(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Takes of mixed lengths as a working day has them, made of the LibriVox
// recordings: each recording alone (3-7 s), several joined end to end
// (6-28 s), the first 1 and 2 s of one (no reference: left out of the word
// error rate), and one take of about 60 s (the five twice, then two more).
struct MixedTake {
    std::vector<float> samples;
    std::vector<std::string> reference;  // empty for a cut
};

std::vector<MixedTake> mixedTakes(const std::vector<test::LibriVoxRecording>& recordings, bool sixtySeconds) {
    const auto joined = [&](std::initializer_list<std::size_t> parts) {
        MixedTake take;
        for (const std::size_t part : parts) {
            const auto& recording = recordings.at(part);
            take.samples.insert(take.samples.end(), recording.samples.begin(), recording.samples.end());
            take.reference.insert(take.reference.end(), recording.reference.begin(), recording.reference.end());
        }
        return take;
    };
    const auto cut = [&](std::size_t part, std::size_t seconds) {
        const auto& samples = recordings.at(part).samples;
        return MixedTake{{samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(seconds * 16000)}, {}};
    };
    // By length: 0870 7.1 s, 0880 3.0 s, 0890 5.3 s, 0920 6.1 s, 0930 3.3 s.
    if (sixtySeconds) return {joined({0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 2, 4})};
    return {joined({1}),          cut(0, 1),          joined({0, 1, 2}),    joined({4}),  joined({3, 4, 0, 1}),
            cut(3, 2),            joined({2}),        joined({0, 1, 2, 3, 4}), joined({1, 4}), joined({3}),
            joined({2, 3}),       joined({0}),        joined({0, 1, 2, 3, 4, 1})};
}

// The mixed takes, each held as a take (0.6 s before, 1 s after) and handed
// to the engine at the microphone's pace: p50, p95 and the longest wait from
// the last buffer to the transcript, the 60-s take's wait, the word error
// rate of the takes with a reference, and the CPU time per audio second.
void BM_ReleaseToTextMixedLengths(benchmark::State& state) {
    bench::LibriVoxEngine prepared;
    const std::vector<MixedTake> takes = mixedTakes(prepared.takes, false);
    const std::vector<MixedTake> longest = mixedTakes(prepared.takes, true);
    std::vector<double> waits;
    std::vector<double> sixty;
    std::size_t errors = 0;
    std::size_t referenceWords = 0;
    double audioSeconds = 0;
    const double cpuStart = cpuSeconds();
    const auto run = [&](const MixedTake& take, std::vector<double>& into) {
        const std::vector<float> held = test::heldAround(take.samples);
        const auto [seconds, text] = heldTake(prepared.engine, held, true);
        into.push_back(seconds);
        audioSeconds += static_cast<double>(held.size()) / 16000.0;
        if (take.reference.empty()) return;
        errors += test::wordErrors(take.reference, test::spokenWords(text));
        referenceWords += take.reference.size();
    };
    for (auto _ : state) {
        for (const auto& take : takes) run(take, waits);
        run(longest.front(), sixty);
    }
    state.counters["p50_1to30s_s"] = percentileOf(waits, 0.5);
    state.counters["p95_1to30s_s"] = percentileOf(waits, 0.95);
    state.counters["max_1to30s_s"] = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
    state.counters["max_60s_s"] = sixty.empty() ? 0 : *std::max_element(sixty.begin(), sixty.end());
    state.counters["p95_all_s"] = [&] {
        std::vector<double> all = waits;
        all.insert(all.end(), sixty.begin(), sixty.end());
        return percentileOf(all, 0.95);
    }();
    state.counters["wer"] = static_cast<double>(errors) / static_cast<double>(std::max<std::size_t>(referenceWords, 1));
    state.counters["cpu_s_per_audio_s"] = audioSeconds > 0 ? (cpuSeconds() - cpuStart) / audioSeconds : 0;
    state.counters["rss_after_all_takes_MiB"] = residentMiB();
}

// The word error rate of the same sets, each take transcribed at once with
// its silence cut (as the release does when nothing was decoded while it was
// recorded, which answers the same words): the five recordings, the same as
// recorded (no quiet around them, nothing cut), and the mixed lengths with
// the 60-s take. A figure that does not hang on the load.
void BM_WordErrorRate(benchmark::State& state) {
    bench::LibriVoxEngine prepared;
    std::vector<MixedTake> mixed = mixedTakes(prepared.takes, false);
    mixed.push_back(mixedTakes(prepared.takes, true).front());
    const auto errorsOf = [&](const std::vector<float>& samples, const std::vector<std::string>& reference) {
        const auto result = blockingWait(prepared.engine.transcribe(SilenceTrimmer::trim(test::heldAround(samples)).samples));
        return test::wordErrors(reference, test::spokenWords(result.text));
    };
    for (auto _ : state) {
        std::size_t errors = 0;
        std::size_t words = 0;
        for (const auto& recording : prepared.takes) {
            errors += errorsOf(recording.samples, recording.reference);
            words += recording.reference.size();
        }
        state.counters["wer_live_five"] = static_cast<double>(errors) / static_cast<double>(words);
        // The recordings as they are, without the quiet around them (as the
        // engine's own word-error test hands them over).
        errors = words = 0;
        for (const auto& recording : prepared.takes) {
            const auto result = blockingWait(prepared.engine.transcribe(recording.samples));
            errors += test::wordErrors(recording.reference, test::spokenWords(result.text));
            words += recording.reference.size();
        }
        state.counters["wer_five_as_recorded"] = static_cast<double>(errors) / static_cast<double>(words);
        errors = words = 0;
        for (const auto& take : mixed) {
            if (take.reference.empty()) continue;
            errors += errorsOf(take.samples, take.reference);
            words += take.reference.size();
        }
        state.counters["wer_mixed_lengths"] = static_cast<double>(errors) / static_cast<double>(words);
    }
}

// The peak resident size of the process, in MiB, since it was last reset.
double peakResidentMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Makes the peak resident size start again from the resident size now.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A take of about 10 minutes held live (the five recordings end to end, 24
// times), its buffers handed over `pace` times faster than the microphone
// gives them (the memory a take holds does not hang on the pace, as long as
// the search keeps up): the resident size before it, its peak during the take
// and the release, after it, the wait from the last buffer to the
// transcript, and the word error rate.
void BM_LongTakeMemory(benchmark::State& state) {
    bench::LibriVoxEngine prepared;
    MixedTake take;
    for (int round = 0; round < 24; ++round)
        for (const auto& recording : prepared.takes) {
            take.samples.insert(take.samples.end(), recording.samples.begin(), recording.samples.end());
            take.reference.insert(take.reference.end(), recording.reference.begin(), recording.reference.end());
        }
    const std::vector<float> held = test::heldAround(take.samples);
    take.samples = {};
    for (auto _ : state) {
        const double before = residentMiB();
        resetPeakResident();
        const auto [seconds, text] = heldTake(prepared.engine, held, true, static_cast<int>(state.range(0)));
        state.counters["peak_rss_MiB"] = peakResidentMiB();
        state.counters["rss_before_MiB"] = before;
        state.counters["rss_after_MiB"] = residentMiB();
        state.counters["release_to_text_s"] = seconds;
        state.counters["take_s"] = static_cast<double>(held.size()) / 16000.0;
        state.counters["wer"] = static_cast<double>(test::wordErrors(take.reference, test::spokenWords(text))) /
                                static_cast<double>(take.reference.size());
    }
}

template <class T>
Task<void> keepInto(Task<T> task, std::shared_ptr<std::optional<T>> result) {
    *result = co_await std::move(task);
}

Task<void> keepInto(Task<void> task, std::shared_ptr<std::optional<bool>> result) {
    co_await std::move(task);
    *result = true;
}

// Runs the task on the main queue, driven by hand, and answers its result.
template <class T>
T driven(ManualExecutor& main, Task<T> task) {
    using Kept = std::conditional_t<std::is_void_v<T>, bool, T>;
    auto result = std::make_shared<std::optional<Kept>>();
    spawn(main, keepInto(std::move(task), result));
    const auto giveUp = Steady::now() + std::chrono::seconds(10);
    while (!*result) {
        main.drain();
        if (Steady::now() > giveUp) throw std::runtime_error("the capture did not answer within 10 s");
        std::this_thread::yield();
    }
    if constexpr (!std::is_void_v<T>) return std::move(**result);
}

// The same takes through the capture path: each played through the pipe
// source of a PulseAudio server of the bench's own in real time (10 ms
// buffers), recorded by the microphone port over the PulseAudio capture,
// the growing take handed to the engine every 50 ms as the dictation does;
// once the source has sent the take's last buffer the capture stops and the
// take, its silence cut, is transcribed.
void releaseToTextThroughCapture(benchmark::State& state, bool live) {
    test::PulseServer server;
    if (!server.pactl({"set-default-source", "mic"})) {
        state.SkipWithError("the bench's sound server did not start");
        return;
    }
    bench::LibriVoxEngine prepared;
    auto& engine = prepared.engine;
    PulseAudioHardware hardware;
    ManualExecutor main;
    auto mic = MicCapture::create(std::make_shared<AudioCapture>(hardware, std::make_shared<InMemoryPreferences>()),
                                  main);
    if (!driven(main, mic->preparation.prepare(*mic->capture))) {
        state.SkipWithError("the input could not be prepared");
        return;
    }
    ReleaseFigures figures;
    for (auto _ : state) {
        for (const auto& recording : prepared.takes) {
            driven(main, mic->start(hostTimeNanos()));
            server.play(test::heldAround(recording.samples));
            if (live) blockingWait(engine.beginLiveTake());
            std::int64_t fed = 0;
            auto nextFeed = Steady::now();
            while (!server.played()) {
                if (live && Steady::now() >= nextFeed) {
                    nextFeed += std::chrono::milliseconds(50);
                    std::vector<float> samples = driven(main, mic->samples(fed));
                    fed += std::ssize(samples);
                    if (!samples.empty()) blockingWait(engine.addLiveAudio(std::move(samples)));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const auto released = Steady::now();
            const CapturedAudio audio = driven(main, mic->stopKeepingAudio());
            const auto result = blockingWait(engine.transcribe(SilenceTrimmer::trim(audio.samples).samples));
            figures.add(recording, std::chrono::duration<double>(Steady::now() - released).count(), result.text);
        }
    }
    figures.report(state);
}

// The memory of the first recogniser (the language model, shared by every
// decoder, and one decoder) and of each further decoder (the warm-up makes
// two more).
void BM_DecoderMemory(benchmark::State& state) {
    test::TempDir cache;
    Paths::setOverride(Paths::Base::cache, cache.path());
    LinuxSpeechRuntime runtime(LinuxSpeechRuntime::installedModelFolder(), {3, 3, std::chrono::hours(1)});
    const auto version = ParakeetModelVersion::v3;
    const auto folder = blockingWait(runtime.downloadModels(version, EncoderPrecision::int8, false, {}));
    for (auto _ : state) {
        const auto models = blockingWait(runtime.loadModels(folder, version, EncoderPrecision::int8));
        const double before = residentMiB();
        auto recognizer = runtime.makeRecognizer();
        blockingWait(recognizer->loadModels(models));
        const double loaded = residentMiB();
        (void)blockingWait(recognizer->warmUpTakes());
        state.counters["MiB_per_decoder"] = (residentMiB() - loaded) / 2;
        state.counters["MiB_first_recogniser"] = loaded - before;
    }
    Paths::clearOverrides();
}

void BM_ReleaseToTextLive(benchmark::State& state) { releaseToText(state, true); }
void BM_ReleaseToTextAtRelease(benchmark::State& state) { releaseToText(state, false); }
void BM_ReleaseToTextThroughCaptureLive(benchmark::State& state) { releaseToTextThroughCapture(state, true); }
void BM_ReleaseToTextThroughCaptureAtRelease(benchmark::State& state) { releaseToTextThroughCapture(state, false); }

BENCHMARK(BM_ReleaseToTextMixedLengths)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WordErrorRate)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LongTakeMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(3);
BENCHMARK(BM_ReleaseToTextLive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReleaseToTextAtRelease)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReleaseToTextThroughCaptureLive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReleaseToTextThroughCaptureAtRelease)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DecoderMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quillbox
