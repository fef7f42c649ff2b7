// The recovery self-test's harness: the waits, the synthetic microphone,
// the clips, the recordings folder and the screenshots.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include <unistd.h>

#include "Platform/Processes/Process.hpp"
#include "Support/Async/Cancellation.hpp"
#include "QuillboxCore/Speech/AudioFileTranscription.hpp"
#include "QuillboxApp/SelfTests/LaunchArguments.hpp"
#include "QuillboxApp/SelfTests/RecoverySelfTest.hpp"

namespace quillbox::RecoverySelfTest {

namespace {

using namespace std::chrono_literals;

// Most failures here become plain values rather than exceptions: a wait answers false, a folder
// that cannot be listed gives no files, and speak answers an empty clip, which clipsUsable then
// rejects. The synthetic microphone keeps its state in two fields: start moves the next scripted
// clip into current and stamps startedAt, after which audio hands out the whole clip and arrived
// only the part the clock has reached. Clips must therefore be queued in script before the start
// that is to use them.
constexpr double sampleRate = 16000;

bool endsWith(const std::string& text, const std::string& ending) {
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the ending.
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool isPartialFile(const std::filesystem::path& file) { return endsWith(file.filename().string(), ".partial.wav"); }

}  // namespace

Task<bool> waitForEngine(Scheduler& scheduler, std::function<EngineState()> state) {
    const auto deadline = scheduler.clock().uptime() + 600s;
    // The state is asked before each sleep, so an engine that is already ready costs no wait. It
    // is not asked again once the deadline has passed, and the caller cannot tell a timeout from a
    // failure or a cancellation.
    while (scheduler.clock().uptime() < deadline) {
        const EngineState now = state();
        if (now.isReady()) co_return true;
        if (now.isFailed()) co_return false;
        try {
            co_await scheduler.sleepFor(200ms);
        } catch (const CancellationError&) {
            co_return false;  // stopped: the engine is not waited for any longer
        }
    }
    co_return false;
}

Task<bool> waitUntil(Scheduler& scheduler, double timeout, std::function<bool()> condition) {
    // Fractions of a millisecond are cut off: 1.25 s gives 1250 ms, 0.0004 s gives 0. Negative
    // timeouts are raised to 0.
    const auto limit = std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, timeout) * 1000));
    Task<bool> polling = pollUntil(scheduler, std::move(condition), limit, 50ms);
    co_return co_await std::move(polling);
}

bool clipsUsable(const std::vector<std::vector<float>>& clips) {
    // A clip of exactly 16,000 samples does not pass; 16,001 does.
    return std::all_of(clips.begin(), clips.end(), [](const std::vector<float>& clip) { return clip.size() > 16000; });
}

std::vector<std::filesystem::path> folderListing(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return files;
    // Entries come in no particular order and subfolders are not descended into. An error midway
    // ends the listing but keeps the paths gathered so far.
    for (auto entry = std::filesystem::begin(entries); entry != std::filesystem::end(entries); entry.increment(error)) {
        if (error) break;
        files.push_back(entry->path());
    }
    return files;
}

std::optional<std::string> newestRecording(const std::filesystem::path& folder) {
    std::optional<std::filesystem::path> newest;
    auto newestTime = std::filesystem::file_time_type::min();
    for (const auto& file : folderListing(folder)) {
        // The extension of "x.partial.wav" is also ".wav", so unfinished takes need the second
        // test.
        if (file.extension() != ".wav" || isPartialFile(file)) continue;
        std::error_code error;
        auto modified = std::filesystem::last_write_time(file, error);
        // A file whose time cannot be read counts as the oldest possible, so any file with a later
        // time replaces it.
        if (error) modified = std::filesystem::file_time_type::min();
        // The comparison is strict: of two files with equal times, the one listed first stays.
        if (!newest || modified > newestTime) {
            newest = file;
            newestTime = modified;
        }
    }
    if (!newest) return std::nullopt;
    return newest->stem().string();
}

std::vector<std::filesystem::path> partialFiles(const std::vector<std::filesystem::path>& files) {
    std::vector<std::filesystem::path> partial;
    std::copy_if(files.begin(), files.end(), std::back_inserter(partial), isPartialFile);
    return partial;
}

// ---- SyntheticCapture ----

SyntheticCapture::SyntheticCapture(const Clock& clock, Executor& pool)
    : startedAt(clock.uptime()), clock_(clock), pool_(pool) {}

Task<void> SyntheticCapture::start(std::uint64_t keyDownAtNanos) {
    (void)keyDownAtNanos;
    ++starts;
    if (script.empty()) {
        // Without this, a start beyond the script would hand over the previous take's clip again.
        current.clear();
    } else {
        current = std::move(script.front());
        script.pop_front();
    }
    // Restarting the clock here makes arrived count from zero for each take. Neither stop nor
    // cancel touches it or current, so the last clip stays readable until the next start.
    startedAt = clock_.uptime();
    co_return;
}

CapturedAudio SyntheticCapture::audio() const {
    return CapturedAudio{
        .samples = current,
        .sampleRate = sampleRate,
        .deviceUID = std::nullopt,
        .deviceName = "synthetic",
        .deviceTransport = "synthetic",
        .firstSampleMs = 0,
        .firstNonzeroMs = 0,
        .captureStartMs = 0,
        .audioMs = static_cast<double>(current.size()) * 0.0625,
    };
}

Task<CapturedAudio> SyntheticCapture::stop() {
    ++stops;
    co_return audio();
}

Task<CapturedAudio> SyntheticCapture::stopKeepingAudio() {
    // Shares its counter with stop, so stops counts both ways of ending a take.
    ++stops;
    co_return audio();
}

std::vector<float> SyntheticCapture::arrived(std::int64_t from) const {
    const double elapsed = std::chrono::duration<double>(clock_.uptime() - startedAt).count();
    const auto due = static_cast<std::int64_t>(std::max(0.0, std::floor(elapsed * sampleRate)));
    // Half a second after the start 8,000 samples are due; with a clip of 20,000, a call from
    // 6,000 gets 2,000 samples. Once more are due than the clip holds, its length is the bound.
    const std::int64_t bound = std::min(static_cast<std::int64_t>(current.size()), due);
    // Also keeps the iterator range below valid; a reader that has caught up gets an empty vector.
    if (from < 0 || from >= bound) return {};
    return std::vector<float>(current.begin() + from, current.begin() + bound);
}

Task<std::vector<float>> SyntheticCapture::samples(std::int64_t from) { co_return arrived(from); }

Task<DictationCapturing::RecentSamples> SyntheticCapture::recentSamples(std::int64_t count) {
    (void)count;
    // Always empty, whatever count is asked for: this microphone offers no audio from before the
    // take.
    co_return RecentSamples{};
}

void SyntheticCapture::interrupt() {
    // The handler is copied first, so moving it into the pool leaves onInterrupted set for a later
    // loss.
    if (auto handler = onInterrupted) pool_.post(std::move(handler));
}

// ---- The speech tool ----

std::vector<std::string> SpeechTool::arguments(const std::string& text, const std::filesystem::path& file) const {
    return {"-voice", voice, "-o", file.string(), "-t", text};
}

SpeechTool SpeechTool::system() {
    SpeechTool tool;
    tool.program = findExecutable("flite", currentEnvironment(), {"/usr/bin"});
    return tool;
}

// The tool and the report are held by reference across the awaits, so both must outlive the task;
// the text, folder and name are its own copies.
Task<std::vector<float>> speak(const SpeechTool& tool, std::shared_ptr<const AudioFileDecoding> decoder,
                               PasteSelfTestReport& report, std::string text, std::filesystem::path folder,
                               std::string name) {
    const std::filesystem::path file = folder / (name + ".wav");
    std::optional<std::string> failure;
    if (!tool.program) {
        failure = "the speech synthesiser flite is not installed";
    } else {
        try {
            ProcessRequest request;
            request.executable = *tool.program;
            request.arguments = tool.arguments(text, file);
            request.environment = currentEnvironment();
            request.timeout = std::chrono::seconds(60);
            Task<ProcessResult> running = runProcessAsync(std::move(request));
            co_await std::move(running);  // the exit status is not examined: the file decides
        } catch (const ProcessLaunchError& error) {
            failure = error.what();
        }
    }
    // A failed launch does not end the call: the load below is still tried, and its result alone
    // decides what is returned.
    if (failure) report.log("say failed to start: " + *failure);
    try {
        Task<DecodedAudioFile> loading = AudioFileTranscription::load(std::move(decoder), file);
        co_return (co_await std::move(loading)).samples;
    } catch (const std::exception&) {
        co_return std::vector<float>{};
    }
}

// ---- Screenshots ----

void saveShot(PasteSelfTestReport& report, const WindowGrab& grab, const std::filesystem::path& folder,
              std::uint64_t window, const std::string& name) {
    // A folder that could not be made is only logged; the grab and the check still run, so the
    // step still gets its verdict.
    if (const auto why = makeShotFolder(folder)) report.log(*why);
    const std::filesystem::path file = folder / name;
    std::error_code error;
    // A picture left from an earlier run would otherwise satisfy the existence check below even if
    // this grab failed.
    std::filesystem::remove(file, error);  // ignored: the check of the new file decides
    std::string why;
    // The empty test must come first, since calling an empty std::function throws. In that case
    // why stays empty and the log says "no grab".
    if (!grab || !grab(window, file, why)) {
        report.log("screencapture failed to start: " + (why.empty() ? std::string("no grab") : why));
    }
    // The file on disk decides, not the grab's answer. The path is logged afterwards even when the
    // check fails.
    report.check("screenshot " + name + " was saved", std::filesystem::exists(file, error) && !error);
    report.log("screenshot " + file.string());
}

}  // namespace quillbox::RecoverySelfTest
