/*
 * Turns the launch arguments into a recording length, runs one take through the capture object and
 * condenses it into a single log line. The run goes in a fixed order: start, poll the level until
 * the deadline, stop, measure the take's samples, write them to disk, log. An exception from one
 * of these steps lands in one handler, after which the capture is cancelled and the failure
 * logged, so the caller gets a plain bool.
 */
#include "QuillboxApp/SelfTests/CaptureSelfTest.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "QuillboxCore/History/AudioArchive.hpp"
#include "Support/Error.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Time/HostTime.hpp"
#include "QuillboxApp/SelfTests/LaunchArguments.hpp"
#include "QuillboxApp/SelfTests/PipelineSelfTest.hpp"

namespace quillbox {

namespace {

using namespace std::chrono_literals;

constexpr double defaultSeconds = 2;
constexpr double longestSeconds = 60;
const std::string switchName = "--capture-selftest";

std::string optionalMs(const std::optional<double>& ms) {
    // A missing timing prints as "none", so its field stays in the line; 12.6 prints as 13.
    return ms ? fmt::format("{:.0f}", *ms) : std::string("none");
}

// The take written by the archive (a private file) into a new private folder.
std::filesystem::path writeTake(const std::vector<float>& samples, const std::filesystem::path& temporaryDirectory) {
    const auto folder = PipelineSelfTest::makeRunFolder(temporaryDirectory, "quillbox-selftest-");
    const AudioArchive archive(folder);
    archive.write(samples, "selftest");
    return archive.url("selftest");
}

}  // namespace

std::optional<double> captureSelfTestSeconds(const std::vector<std::string>& arguments) {
    if (!hasArgument(switchName, arguments)) return std::nullopt;
    const auto text = argumentValue(switchName, arguments);
    if (!text || text->empty()) return defaultSeconds;
    // A number over the limit is rejected, not cut down to it: "90" records 2 seconds, not 60.
    return launchSeconds(*text, longestSeconds).value_or(defaultSeconds);
}

std::string captureSelfTestLine(const CapturedAudio& take, const AudioFeatures& features,
                                const SilenceTrimmer::Result& trim, double levelMaxDb,
                                const std::filesystem::path& wav) {
    // What the trim removed, at the take's own rate: 48000 samples with 40000 left at 16000 Hz
    // give 8000 * 1000 / 16000 = 500 ms. The sizes are unsigned, so the trimmed samples must not
    // outnumber the take's.
    const double trimmedMs =
        take.sampleRate > 0
            ? static_cast<double>(take.samples.size() - trim.samples.size()) * 1000 / take.sampleRate
            : 0;
    return fmt::format(
        "selftest device={} transport={} firstSampleMs={} firstNonzeroMs={} captureStartMs={:.0f} audioMs={:.0f} "
        "rmsDb={:.1f} peakDb={:.1f} noiseFloorDb={:.1f} voicedMs={:.0f} trimmedMs={:.0f} headTrimmedMs={:.0f} "
        "levelMaxDb={:.1f} wav={}",
        take.deviceName.value_or("unknown"), take.deviceTransport, optionalMs(take.firstSampleMs),
        optionalMs(take.firstNonzeroMs), take.captureStartMs, take.audioMs, features.rmsDb, features.peakDb,
        features.noiseFloorDb, features.voicedMs, trimmedMs, trim.headTrimmedMs, levelMaxDb, wav.string());
}

Task<bool> runCaptureSelfTest(AudioCapture& capture, double seconds, Scheduler& scheduler,
                              std::filesystem::path temporaryDirectory) {
    const auto log = Log::category("capture");
    // A catch handler cannot contain co_await, so the exception is kept here and the cancel waits
    // until the handler has ended.
    std::exception_ptr failure;
    try {
        co_await capture.start(hostTimeNanos());
        const auto length = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
        const auto deadline = scheduler.clock().uptime() + length;
        // Starting at the floor gives the line a defined level even if the loop never runs.
        double levelMax = LevelReading::floorDb;
        while (scheduler.clock().uptime() < deadline) {
            levelMax = std::max(levelMax, static_cast<double>(capture.reading().db));
            co_await scheduler.sleepFor(16ms);
        }
        const CapturedAudio take = co_await capture.stop(false);
        const auto features = AudioFeatures::compute(take.samples, static_cast<int>(take.sampleRate));
        const auto trim = SilenceTrimmer::trim(take.samples);
        // Written before the success line, so a failed write is logged as a failure of the run.
        const auto wav = writeTake(take.samples, temporaryDirectory);
        log->info("{}", captureSelfTestLine(take, features, trim, levelMax, wav));
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await capture.cancel();
    log->error("selftest failed: {}", errorDescription(failure));
    co_return false;
}

}  // namespace quillbox
