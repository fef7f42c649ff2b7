/*
 * Runs a repeating preview of a recording: wait, read the newest audio, recognise it, show the end
 * of the text. A start stores a request and launches a worker, at most one at a time; the worker
 * runs its loop on its own copy of the request. The generation number, raised by each stop, tells
 * a worker after every await whether its request is still current. The shared state has no lock
 * because it is touched on the main executor.
 */
#include "QuillboxApp/Dictation/LivePreviewSession.hpp"

#include <stop_token>
#include <utility>

#include "Support/Async/Cancellation.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

namespace {

Task<void> sleepOn(Scheduler& scheduler, Clock::Duration pause) { co_await scheduler.sleepFor(pause); }

}  // namespace

LivePreviewSession::LivePreviewSession(Executor& main, Scheduler& scheduler, Pause pause)
    : main_(main), scheduler_(scheduler), pause_(std::move(pause)) {
    // The lambda is not a coroutine itself; the scheduler reference and the duration are
    // parameters of sleepOn, so the sleeping task does not depend on the lambda's captures.
    if (!pause_) pause_ = [&scheduler] { return sleepOn(scheduler, defaultPause); };
}

std::shared_ptr<LivePreviewSession> LivePreviewSession::create(Executor& main, Scheduler& scheduler, Pause pause) {
    return std::shared_ptr<LivePreviewSession>(new LivePreviewSession(main, scheduler, std::move(pause)));
}

void LivePreviewSession::start(Source source, Recognize recognize, Update update) {
    // Must come first: it raises the generation that the new request then takes, so an earlier
    // worker fails its next check.
    stop();
    request_ = Request{generation_, std::move(source), std::move(recognize), std::move(update)};
    launchWorkerIfIdle();
}

void LivePreviewSession::stop() {
    ++generation_;
    request_.reset();
    // The handle stays until the worker has ended, so a new request waits for it.
    if (worker_) worker_->requestStop();
}

void LivePreviewSession::launchWorkerIfIdle() {
    // While an old worker winds down, the request just waits; runWorker calls this again once that
    // worker's loop has returned.
    if (worker_ || !request_) return;
    worker_ = spawn(main_, runWorker(weak_from_this(), *request_));
}

Task<void> LivePreviewSession::runWorker(std::weak_ptr<LivePreviewSession> weak, Request request) {
    std::shared_ptr<LivePreviewSession> session = weak.lock();
    if (!session) co_return;
    co_await session->passLoop(request);
    // The handle is cleared first, or launchWorkerIfIdle would return at once. The request is
    // dropped only if it is this worker's own, so a finished loop does not relaunch itself: if
    // generation 1 ends while generation 2 waits, the request stays and is launched next.
    session->worker_.reset();
    if (session->request_ && session->request_->generation == request.generation) session->request_.reset();
    session->launchWorkerIfIdle();
}

Task<void> LivePreviewSession::passLoop(const Request& request) {
    const std::stop_token token = co_await currentStopToken();
    const Clock::SteadyTime deadline = scheduler_.clock().uptime() + maxRunTime;
    const auto ended = [&] {
        return token.stop_requested() || generation_ != request.generation || scheduler_.clock().uptime() >= deadline;
    };
    std::int64_t lastCount = 0;
    // With the default pause, 600 passes of 2 s sleep for 1200 s, the same as maxRunTime. Skipped
    // passes count too.
    for (int pass = 0; pass < maxPasses; ++pass) {
        try {
            Task<void> pause = pause_();
            co_await std::move(pause);
        } catch (...) {
            co_return;
        }
        if (ended()) co_return;
        // Named tasks: GCC 12 may destroy a temporary inside co_await twice.
        Task<PreviewAudio> reading = request.source(maxSamples);
        PreviewAudio audio = co_await std::move(reading);
        if (ended()) co_return;
        // Too little audio, or none captured since the last recognised pass: wait for the next
        // one.
        if (audio.samples.size() < minSamples || audio.capturedSampleCount <= lastCount) continue;
        // Drops the oldest samples if the source returned too many: of 130000, the first 2000 go.
        if (audio.samples.size() > maxSamples) {
            audio.samples.erase(audio.samples.begin(),
                                audio.samples.end() - static_cast<std::ptrdiff_t>(maxSamples));
        }
        std::optional<std::string> text;
        try {
            Task<std::optional<std::string>> recognition = request.recognize(std::move(audio.samples));
            text = co_await std::move(recognition);
        } catch (...) {
            co_return;
        }
        if (ended()) co_return;
        if (text) request.update(displayText(*text));
        // Set even when no text came back, so the same audio is not recognised again.
        lastCount = audio.capturedSampleCount;
    }
}

std::string LivePreviewSession::displayText(std::string_view recognised) {
    const text::GraphemeString characters(text::trimWhiteSpace(recognised));
    if (characters.size() <= maxCharacters) return characters.str();
    // For 200 characters this takes the range from 40 up to 200, the last 160.
    return std::string(characters.utf8(characters.size() - maxCharacters, characters.size()));
}

}  // namespace quillbox
