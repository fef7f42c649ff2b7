#pragma once

// The words spoken so far, for the pill's live-words bubble: every pause the
// newest audio of the recording is transcribed as a preview and the end of
// the text is handed to a display callback. The session knows nothing of
// capture, engines or the pill; the dictation controller gives it the three
// callbacks when the recording goes live and stops it when the recording
// ends.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Async/Clock.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/Task.hpp"

namespace quillbox {

// The newest part of a recording, 16 kHz mono.
struct PreviewAudio {
    std::vector<float> samples;            // at most as many as were asked for
    std::int64_t capturedSampleCount = 0;  // all samples captured so far

    bool operator==(const PreviewAudio&) const = default;
};

// Lives on the main executor; every call is made there.
class LivePreviewSession : public std::enable_shared_from_this<LivePreviewSession> {
public:
    // The wait at the head of each pass; fails when its task is cancelled.
    using Pause = std::function<Task<void>()>;
    // Reads the newest samples of the recording (how many are wanted); main executor.
    using Source = std::function<Task<PreviewAudio>(std::size_t wanted)>;
    // Transcribes samples for the preview, off the main executor; may fail.
    using Recognize = std::function<Task<std::optional<std::string>>(std::vector<float> samples)>;
    // Shows the preview text; main executor.
    using Update = std::function<void(const std::string& text)>;

    static constexpr Clock::Duration defaultPause = std::chrono::seconds(2);
    static constexpr int maxPasses = 600;
    static constexpr Clock::Duration maxRunTime = std::chrono::seconds(1200);
    static constexpr std::size_t minSamples = 32000;   // 2 s
    static constexpr std::size_t maxSamples = 128000;  // 8 s
    static constexpr std::size_t maxCharacters = 160;

    // Without a pause, each pass first sleeps `defaultPause` on the scheduler.
    // Passes run on `main`; the deadline is kept on the scheduler's steady clock.
    static std::shared_ptr<LivePreviewSession> create(Executor& main, Scheduler& scheduler, Pause pause = nullptr);

    // Stops any earlier preview, then previews with these callbacks.
    void start(Source source, Recognize recognize, Update update);
    // Drops the preview; a running worker ends at its next check and never
    // calls `update` again.
    void stop();

    std::uint64_t generation() const { return generation_; }
    bool hasRequest() const { return request_.has_value(); }
    bool hasWorker() const { return worker_.has_value(); }

    // A recognised text as the bubble shows it: trimmed of white space at
    // both ends, then its last `maxCharacters` characters.
    static std::string displayText(std::string_view recognised);

private:
    struct Request {
        std::uint64_t generation = 0;
        Source source;
        Recognize recognize;
        Update update;
    };

    LivePreviewSession(Executor& main, Scheduler& scheduler, Pause pause);
    void launchWorkerIfIdle();
    static Task<void> runWorker(std::weak_ptr<LivePreviewSession> weak, Request request);
    Task<void> passLoop(const Request& request);

    Executor& main_;
    Scheduler& scheduler_;
    Pause pause_;
    std::uint64_t generation_ = 0;
    std::optional<Request> request_;
    std::optional<TaskHandle> worker_;
};

}  // namespace quillbox
