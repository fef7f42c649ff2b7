#include "QuillboxCore/Speech/AudioFileTranscription.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

bool allFinite(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float sample) { return std::isfinite(sample); });
}

constexpr double sampleRate = 16'000;

// Cuts a file's audio, as it comes, into the segments the engine transcribes
// (see AudioFileTranscription): a segment is cut once more than the longest
// is held, in the middle of the quietest 100 ms that end after the shortest.
class Segments {
public:
    static constexpr std::size_t frame = 160;  // 10 ms
    static constexpr std::size_t window = 10;  // frames

    void add(const std::vector<float>& samples) { held_.insert(held_.end(), samples.begin(), samples.end()); }

    // The next whole segment, if more than the longest is held.
    std::optional<std::vector<float>> next() {
        if (held_.size() <= AudioFileTranscription::longestSegmentSamples) return std::nullopt;
        return cut(quietestCut());
    }

    // The rest, once the file is over; none when nothing is left.
    std::optional<std::vector<float>> rest() {
        if (held_.empty()) return std::nullopt;
        return cut(held_.size());
    }

    // Where the segment that next() or rest() gave last starts, in seconds.
    double startSeconds() const { return static_cast<double>(start_) / sampleRate; }

private:
    // The middle of the quietest 100 ms (of a run of them as quiet, as in
    // digital silence) that end between the shortest and the longest.
    std::size_t quietestCut() const {
        const std::size_t first = AudioFileTranscription::shortestSegmentSamples / frame - window;
        const std::size_t frames = AudioFileTranscription::longestSegmentSamples / frame;
        std::vector<double> sums;  // of each window of frames from `first` on
        double running = 0;
        for (std::size_t index = first; index < frames; ++index) {
            for (std::size_t at = index * frame; at < (index + 1) * frame; ++at) running += double(held_[at]) * held_[at];
            if (index >= first + window) {
                for (std::size_t at = (index - window) * frame; at < (index - window + 1) * frame; ++at)
                    running -= double(held_[at]) * held_[at];
            }
            if (index + 1 >= first + window) sums.push_back(std::max(running, 0.0));
        }
        const auto quietest = std::min_element(sums.begin(), sums.end());
        const double bound = *quietest * (1 + 1e-6) + 1e-9;
        auto last = quietest;
        while (last + 1 != sums.end() && *(last + 1) <= bound) ++last;
        const auto from = static_cast<std::size_t>(quietest - sums.begin());
        const auto to = static_cast<std::size_t>(last - sums.begin()) + window;
        return (first + (from + to) / 2) * frame;
    }

    std::vector<float> cut(std::size_t count) {
        std::vector<float> segment(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
        start_ = next_;
        next_ += count;
        return segment;
    }

    std::vector<float> held_;
    std::size_t start_ = 0;
    std::size_t next_ = 0;  // the file's sample at which held_ starts
};

// The transcripts of a file's segments joined into one: the texts by a
// space, the words' times from the file's start, the engine's time and the
// boost terms added up, and the confidence the mean of the segments that
// heard words, by their length. One segment's transcript stays as it came.
class Joined {
public:
    void add(Transcription part, double startSeconds, double seconds) {
        if (part.confidence && !part.text.empty()) {
            weightedConfidence_ += static_cast<double>(*part.confidence) * seconds;
            heardSeconds_ += seconds;
        }
        for (WordTiming& word : part.words) {
            word.start += startSeconds;
            word.end += startSeconds;
        }
        if (parts_++ == 0) {
            whole_ = std::move(part);
            return;
        }
        if (!part.text.empty()) whole_.text += (whole_.text.empty() ? "" : " ") + part.text;
        whole_.words.insert(whole_.words.end(), part.words.begin(), part.words.end());
        whole_.processingSeconds += part.processingSeconds;
        if (part.boostTermsApplied) {
            auto& terms = whole_.boostTermsApplied;
            if (!terms) terms.emplace();
            for (auto& term : *part.boostTermsApplied)
                if (std::find(terms->begin(), terms->end(), term) == terms->end()) terms->push_back(std::move(term));
        }
        if (heardSeconds_ > 0) whole_.confidence = static_cast<float>(weightedConfidence_ / heardSeconds_);
    }

    Transcription take() { return std::move(whole_); }

private:
    Transcription whole_;
    int parts_ = 0;
    double weightedConfidence_ = 0;
    double heardSeconds_ = 0;
};

Task<void> transcribeSegment(Transcriber& engine, std::vector<float> samples, double startSeconds, Joined& joined) {
    co_await checkCancellation();
    const double seconds = static_cast<double>(samples.size()) / sampleRate;
    Task<Transcription> transcribing = engine.transcribe(std::move(samples));
    Transcription part = co_await std::move(transcribing);
    joined.add(std::move(part), startSeconds, seconds);
}

}  // namespace

AudioFileTranscription::AudioFileTranscription(std::shared_ptr<const AudioFileDecoding> decoder,
                                               std::shared_ptr<Transcriber> engine, Step beforeTranscribing)
    : decoder_(std::move(decoder)), engine_(std::move(engine)), beforeTranscribing_(std::move(beforeTranscribing)) {
    if (!decoder_ || !engine_) throw std::invalid_argument("an audio-file transcription needs a decoder and an engine");
}

void AudioFileTranscription::check(double durationSeconds, std::int64_t sampleCount, bool finite) {
    const AudioFileLimits limits = AudioFileLimits::standard();
    const double duration = durationSeconds;
    if (!std::isfinite(duration) || duration <= 0) {
        throw AudioFileError::invalidAudio("its length is not a positive number of seconds");
    }
    if (duration > limits.maximumSeconds) throw AudioFileError::tooLong(fmt::format("it lasts {:.1f} s", duration));
    if (sampleCount > limits.maximumSamples) {
        throw AudioFileError::tooLong(fmt::format("it decodes to {} samples", sampleCount));
    }
    if (sampleCount == 0) throw AudioFileError::empty();
    if (!finite) throw AudioFileError::invalidAudio("it holds samples that are not numbers");
}

void AudioFileTranscription::check(const DecodedAudioFile& decoded) {
    check(decoded.durationSeconds, static_cast<std::int64_t>(decoded.samples.size()), allFinite(decoded.samples));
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
    const AudioFileLimits limits = AudioFileLimits::standard();
    std::int64_t sampleCount = 0;
    bool finite = true;
    AudioFileDecoding::Piece counting = [&](std::vector<float> samples) -> Task<void> {
        sampleCount += static_cast<std::int64_t>(samples.size());
        finite = finite && allFinite(samples);
        co_await checkCancellation();
    };
    Task<double> checking = decoder->decodeInPieces(file, limits, std::move(counting));
    const double duration = co_await std::move(checking);
    co_await checkCancellation();
    check(duration, sampleCount, finite);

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

    Segments segments;
    Joined joined;
    AudioFileDecoding::Piece transcribing = [&](std::vector<float> samples) -> Task<void> {
        segments.add(samples);
        while (auto segment = segments.next()) {
            Task<void> part = transcribeSegment(*engine, std::move(*segment), segments.startSeconds(), joined);
            co_await std::move(part);
        }
    };
    Task<double> reading = decoder->decodeInPieces(std::move(file), limits, std::move(transcribing));
    (void)co_await std::move(reading);
    if (auto segment = segments.rest()) {
        Task<void> part = transcribeSegment(*engine, std::move(*segment), segments.startSeconds(), joined);
        co_await std::move(part);
    }
    co_await checkCancellation();
    co_return AudioFileTranscript{joined.take(), duration};
}

}  // namespace quillbox
