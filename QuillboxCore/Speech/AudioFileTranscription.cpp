#include "QuillboxCore/Speech/AudioFileTranscription.hpp"

#include <cmath>
#include <exception>
#include <optional>
#include <stop_token>

#include <fmt/format.h>

#include "Support/Async/Cancellation.hpp"
#include "Support/Async/ErrorHandOver.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Async/detail/DetachedTask.hpp"

namespace quillbox {

// One running job: its own stop source, and where its outcome meets the run
// that waits for it.
struct AudioFileTranscription::Job {
    std::stop_source stopSource;
    std::optional<AudioFileTranscript> value;
    std::exception_ptr error;
    detail::ResumeLatch latch;
};

namespace {

using Job = AudioFileTranscription::Job;

detail::DetachedTask drive(Task<AudioFileTranscript> work, std::shared_ptr<Job> job) {
    try {
        AudioFileTranscript transcript = co_await std::move(work);
        job->value.emplace(std::move(transcript));
    } catch (...) {
        job->error = std::current_exception();
    }
    job->latch.arrive();
}

// Forwards a stop request of the waiting caller to the job.
struct ForwardStop {
    std::shared_ptr<Job> job;
    void operator()() const noexcept { job->stopSource.request_stop(); }
};

// Starts the job with its own stop token and waits for its outcome; a stop of
// the waiting task reaches the job while the wait lasts.
class [[nodiscard]] JobAwaiter {
public:
    JobAwaiter(Task<AudioFileTranscript> work, std::shared_ptr<Job> job) : work_(std::move(work)), job_(std::move(job)) {}
    JobAwaiter(const JobAwaiter&) = delete;
    JobAwaiter& operator=(const JobAwaiter&) = delete;

    bool await_ready() const noexcept { return false; }

    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        detail::CoroutineContext* context = detail::contextOf(handle);
        Executor* executor = context ? context->executor : nullptr;
        job_->latch.bind(handle, executor);
        if (context && context->stopToken.stop_possible()) forward_.emplace(context->stopToken, ForwardStop{job_});
        detail::DetachedTask driver = drive(std::move(work_), job_);
        driver.handle.promise().executor = executor;
        driver.handle.promise().stopToken = job_->stopSource.get_token();
        driver.handle.resume();
        return job_->latch.suspendDone();
    }

    AudioFileTranscript await_resume() {
        forward_.reset();
        if (job_->error) rethrowTaken(job_->error);
        return std::move(*job_->value);
    }

private:
    Task<AudioFileTranscript> work_;
    std::shared_ptr<Job> job_;
    std::optional<std::stop_callback<ForwardStop>> forward_;
};

}  // namespace

AudioFileTranscription::AudioFileTranscription(std::shared_ptr<const AudioFileDecoding> decoder,
                                               std::shared_ptr<Transcriber> engine, Step beforeTranscribing)
    : decoder_(std::move(decoder)), engine_(std::move(engine)), beforeTranscribing_(std::move(beforeTranscribing)) {
    if (!decoder_ || !engine_) throw std::invalid_argument("an audio-file transcription needs a decoder and an engine");
}

void AudioFileTranscription::check(const DecodedAudioFile& decoded) {
    const AudioFileLimits limits = AudioFileLimits::standard();
    const double duration = decoded.durationSeconds;
    if (!std::isfinite(duration) || duration <= 0) {
        throw AudioFileError::invalidAudio("its length is not a positive number of seconds");
    }
    if (duration > limits.maximumSeconds) throw AudioFileError::tooLong(fmt::format("it lasts {:.1f} s", duration));
    if (static_cast<std::int64_t>(decoded.samples.size()) > limits.maximumSamples) {
        throw AudioFileError::tooLong(fmt::format("it decodes to {} samples", decoded.samples.size()));
    }
    if (decoded.samples.empty()) throw AudioFileError::empty();
    for (const float sample : decoded.samples) {
        if (!std::isfinite(sample)) throw AudioFileError::invalidAudio("it holds samples that are not numbers");
    }
}

Task<DecodedAudioFile> AudioFileTranscription::load(std::shared_ptr<const AudioFileDecoding> decoder,
                                                    std::filesystem::path file) {
    co_await resumeOn(ThreadPool::shared());
    Task<DecodedAudioFile> decoding = decoder->decode(std::move(file), AudioFileLimits::standard());
    DecodedAudioFile decoded = co_await std::move(decoding);
    co_await checkCancellation();
    check(decoded);
    co_return decoded;
}

Task<AudioFileTranscript> AudioFileTranscription::run(std::filesystem::path file, Step didDecode) {
    co_await resumeOn(executor_);
    if (current_) throw AudioFileError::busy();
    co_await checkCancellation();

    auto job = std::make_shared<Job>();
    current_ = job;
    std::exception_ptr failure;
    std::optional<AudioFileTranscript> transcript;
    try {
        JobAwaiter waiting(work(decoder_, engine_, beforeTranscribing_, std::move(file), std::move(didDecode)), job);
        transcript.emplace(co_await waiting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (current_ == job) current_.reset();
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*transcript);
}

Task<void> AudioFileTranscription::cancel() {
    co_await resumeOn(executor_);
    if (current_) current_->stopSource.request_stop();
}

Task<AudioFileTranscript> AudioFileTranscription::work(std::shared_ptr<const AudioFileDecoding> decoder,
                                                       std::shared_ptr<Transcriber> engine, Step beforeTranscribing,
                                                       std::filesystem::path file, Step didDecode) {
    // The decoder reads synchronously: off the actor, so that a cancel or a
    // second run is answered meanwhile. The job touches no state of the actor.
    co_await resumeOn(ThreadPool::shared());
    Task<DecodedAudioFile> loading = load(std::move(decoder), std::move(file));
    DecodedAudioFile decoded = co_await std::move(loading);

    if (didDecode) {
        Task<void> step = didDecode();
        co_await std::move(step);
    }
    co_await checkCancellation();
    if (beforeTranscribing) {
        Task<void> step = beforeTranscribing();
        co_await std::move(step);
    }
    co_await checkCancellation();

    const double duration = decoded.durationSeconds;
    Task<Transcription> transcribing = engine->transcribe(std::move(decoded.samples));
    Transcription transcription = co_await std::move(transcribing);
    co_await checkCancellation();
    co_return AudioFileTranscript{std::move(transcription), duration};
}

}  // namespace quillbox
