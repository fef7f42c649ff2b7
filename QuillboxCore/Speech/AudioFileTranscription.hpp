#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "Platform/AudioFile/AudioFileDecoding.hpp"
#include "QuillboxCore/History/Transcription.hpp"
#include "QuillboxCore/Speech/SpeechEngine.hpp"
#include "Support/Async/SerialExecutor.hpp"
#include "Support/Async/Task.hpp"

namespace quillbox {

// The raw transcript of one audio file and the decoded audio's length.
struct AudioFileTranscript {
    Transcription transcription;
    double durationSeconds = 0;

    bool operator==(const AudioFileTranscript&) const = default;
};

// Transcribes one audio file at a time: the decoder turns the file into
// samples within the standard limits, the samples are checked, and the engine
// transcribes all of them (no trimming, no text pipeline). An actor; a second
// run while one is under way is refused with AudioFileError::busy.
//
// The file is read twice, a piece at a time, and never held whole: once to
// check it, so that a refused file reaches neither callback nor the engine,
// and once to transcribe it. Its audio goes to the engine in segments of at
// most longestSegmentSamples, each cut in the quietest tenth of a second
// after at least shortestSegmentSamples; a file no longer than a segment is
// transcribed in one. The transcripts of the segments are joined: the texts
// by a space, the words' times counted from the file's start.
class AudioFileTranscription {
public:
    using Step = std::function<Task<void>()>;

    static constexpr std::size_t longestSegmentSamples = 20 * 16'000;
    static constexpr std::size_t shortestSegmentSamples = 10 * 16'000;

    // beforeTranscribing (may be empty) is awaited after the file has been
    // decoded and checked and before the engine starts.
    AudioFileTranscription(std::shared_ptr<const AudioFileDecoding> decoder, std::shared_ptr<Transcriber> engine,
                           Step beforeTranscribing = {});
    AudioFileTranscription(const AudioFileTranscription&) = delete;
    AudioFileTranscription& operator=(const AudioFileTranscription&) = delete;

    // didDecode (may be empty) is awaited once the file is decoded and
    // checked. A stop request of the calling task cancels the job, which then
    // ends with CancellationError. The decoder's and the engine's errors pass
    // through unchanged. The actor must outlive the call.
    Task<AudioFileTranscript> run(std::filesystem::path file, Step didDecode = {});

    // Cancels the running job, if any.
    Task<void> cancel();

    // The one way an audio file is read into 16 kHz mono samples: the
    // decoder with the standard limits (regular files only, 512 MiB, 600 s),
    // then check(). Refusals are AudioFileError; a stop request of the
    // calling task ends it with CancellationError. Decodes on the shared
    // thread pool; the caller goes on on its own executor.
    static Task<DecodedAudioFile> load(std::shared_ptr<const AudioFileDecoding> decoder, std::filesystem::path file);

    // The checks of a decoded file, in order: a duration that is not a finite
    // number above 0 is invalid audio; one above 600 s or more than 9,601,024
    // samples is too long; no samples is empty; a sample that is not finite
    // is invalid audio.
    static void check(const DecodedAudioFile& decoded);

    // The same checks of a file that was counted, not held: its length, how
    // many samples it gave and whether they were all finite numbers.
    static void check(double durationSeconds, std::int64_t sampleCount, bool finite);

    struct Job;

private:
    static Task<AudioFileTranscript> work(std::shared_ptr<const AudioFileDecoding> decoder,
                                          std::shared_ptr<Transcriber> engine, Step beforeTranscribing,
                                          std::filesystem::path file, Step didDecode);

    std::shared_ptr<const AudioFileDecoding> decoder_;
    std::shared_ptr<Transcriber> engine_;
    Step beforeTranscribing_;
    std::shared_ptr<Job> current_;
    SerialExecutor executor_;
};

}  // namespace quillbox
