/*
 * Runs the file transcription job and the FFmpeg decoder on generated tone files to check that
 * audio is handled in pieces rather than as a whole. A decoder wrapper passes each piece on to the
 * job, but first notes, under a mutex, its size and the count of recognitions made so far;
 * comparing those counts between the two passes shows whether recognition overlaps the reading.
 * The fake runtime keeps the samples it was given, so they can be joined and compared with a plain
 * decode. A second test drives the decoder alone into a sample limit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "Platform/AudioFile/Ffmpeg/FfmpegAudioFile.hpp"
#include "Platform/SpeechRuntime/Fake/FakeSpeechRuntime.hpp"
#include "QuillboxCore/Speech/AudioFileTranscription.hpp"
#include "QuillboxCore/Speech/ParakeetEngine.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "support/AudioTestFiles.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// The FFmpeg decoder, noting for each piece it hands over its size and how
// many recognitions the engine had made by then.
class WatchedDecoder final : public AudioFileDecoding {
public:
    struct Piece {
        std::size_t samples = 0;
        int recognitionsBefore = 0;
    };

    explicit WatchedDecoder(const FakeSpeechRuntime& runtime) : runtime_(runtime) {}

    Task<DecodedAudioFile> decode(std::filesystem::path file, AudioFileLimits limits) const override {
        return decoder_.decode(std::move(file), limits);
    }
    Task<double> decodeInPieces(std::filesystem::path file, AudioFileLimits limits,
                                AudioFileDecoding::Piece piece) const override {
        {
            std::lock_guard lock(mutex_);
            // A pass is opened before the decoder hands over anything, so back() below has a list
            // to append to. This happens at the call, not when the returned task is awaited,
            // because the method is no coroutine itself.
            passes_.emplace_back();
        }
        return decoder_.decodeInPieces(std::move(file), limits, [this, piece](std::vector<float> samples) {
            std::lock_guard lock(mutex_);
            // The size has to be read here, before the samples are moved on to the job's callback.
            passes_.back().push_back({samples.size(), runtime_.recognitions()});
            return piece(std::move(samples));
        });
    }
    std::vector<std::vector<Piece>> passes() const {
        std::lock_guard lock(mutex_);
        return passes_;
    }

private:
    // Held by reference, so the runtime has to outlive this decoder.
    const FakeSpeechRuntime& runtime_;
    FfmpegAudioFileDecoder decoder_;
    mutable std::mutex mutex_;
    mutable std::vector<std::vector<Piece>> passes_;
};

TEST(AudioFilePieces, ALongFileIsReadAndRecognisedAPieceAtATime) {
    test::TempDir temp;
    const auto file = temp.path() / "long.flac";
    test::makeToneFile(file, 70, 44'100, 2);

    ManualScheduler scheduler;
    FakeSpeechRuntime runtime(scheduler);
    auto engine = std::make_shared<ParakeetEngine>(ParakeetModelVersion::v3, RecognitionLanguage::english, runtime,
                                                   scheduler, [](VocabularyBoostStatus) {});
    blockingWait(engine->prepare());
    auto decoder = std::make_shared<WatchedDecoder>(runtime);
    AudioFileTranscription job(decoder, engine);
    const AudioFileTranscript transcript = blockingWait(job.run(file));
    EXPECT_NEAR(transcript.durationSeconds, 70.0, 0.01);

    // Checked in one pass, transcribed in the next, in pieces of a second.
    const auto passes = decoder->passes();
    ASSERT_EQ(passes.size(), 2u);
    for (const auto& pass : passes) {
        ASSERT_GE(pass.size(), 70u);
        for (const auto& piece : pass) EXPECT_LE(piece.samples, AudioFileDecoding::pieceSamples);
    }
    // The engine had recognised segments before the file's last piece was
    // read (the first recognition is the engine's warm-up).
    EXPECT_EQ(passes[0].back().recognitionsBefore, 1);
    // Segments hold at most 20 s, so 70 s need at least four; three of them can be done while the
    // last piece is still unread, on top of the warm-up.
    EXPECT_GE(passes[1].back().recognitionsBefore, 1 + 3);

    // The segments are the file's samples as a whole decode gives them.
    const auto recognized = runtime.calls().recognizedSamples;
    ASSERT_GE(recognized.size(), 1u + 4u);
    std::vector<float> joined;
    for (std::size_t at = 1; at < recognized.size(); ++at) {
        EXPECT_LE(recognized[at].size(), AudioFileTranscription::longestSegmentSamples);
        joined.insert(joined.end(), recognized[at].begin(), recognized[at].end());
    }
    EXPECT_EQ(joined, FfmpegAudioFileDecoder::decodeNow(file, AudioFileLimits::standard()).samples);
}

TEST(AudioFilePieces, ALimitMetPartwayEndsTheReadAfterThePiecesBeforeIt) {
    test::TempDir temp;
    const auto file = temp.path() / "ten.wav";
    test::makeToneFile(file, 10, 16'000, 1);
    AudioFileLimits limits = AudioFileLimits::standard();
    // 48,500 samples, a little over 3 s, while the file holds 160,000, so the limit falls inside a
    // piece and not on its edge.
    limits.maximumSamples = 3 * 16'000 + 500;

    std::size_t handed = 0;
    FfmpegAudioFileDecoder decoder;
    try {
        (void)blockingWait(decoder.decodeInPieces(file, limits, [&](std::vector<float> samples) -> Task<void> {
            handed += samples.size();
            co_return;
        }));
        FAIL() << "more samples than the limit were read";
    } catch (const AudioFileError& error) {
        EXPECT_EQ(error.kind(), AudioFileError::Kind::tooLong);
    }
    // At least 2 s, or 32,000 samples, must have arrived before the error, and no more than the
    // 48,500 allowed.
    EXPECT_GE(handed, 2u * 16'000);
    EXPECT_LE(handed, static_cast<std::size_t>(limits.maximumSamples));
}

}  // namespace
}  // namespace quillbox
