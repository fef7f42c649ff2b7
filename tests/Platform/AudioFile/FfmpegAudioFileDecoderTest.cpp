/*
 * Decodes real and hand-made audio files and checks the samples, the length and the kind of
 * refusal. Most tests build a file in a temporary folder and pass it to decodeNow(), directly or
 * through refusal() and reasonOf(), which turn an AudioFileError into a value to compare; one goes
 * through the asynchronous decode(). Whatever the source, the result is 16 kHz mono within -1 to
 * 1. Limits are passed per call, so a small file can stand for one that is too large or too long.
 */
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "Platform/AudioFile/Ffmpeg/FfmpegAudioFile.hpp"
#include "Platform/AudioFile/Ffmpeg/FfmpegInput.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Cancellation.hpp"
#include "support/AudioTestFiles.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;

// The error kind a decode ends with, or none when it succeeds.
std::optional<AudioFileError::Kind> refusal(const fs::path& file, AudioFileLimits limits = AudioFileLimits::standard()) {
    // Only AudioFileError becomes a value. Another exception leaves the helper and fails the test,
    // so it is not mistaken for a refusal.
    try {
        (void)FfmpegAudioFileDecoder::decodeNow(file, limits);
    } catch (const AudioFileError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// The plain-words reason a decode is refused with.
std::string reasonOf(const fs::path& file) {
    try {
        (void)FfmpegAudioFileDecoder::decodeNow(file, AudioFileLimits::standard());
    } catch (const AudioFileError& error) {
        return error.reason();
    }
    // A file that decodes gives a word no refusal uses, so it shows up as a mismatch in the table.
    return "accepted";
}

class FfmpegAudioFileDecoderTest : public ::testing::Test {
protected:
    test::TempDir temp;
    FfmpegAudioFileDecoder decoder;
};

TEST_F(FfmpegAudioFileDecoderTest, EncodedFilesBecomeSixteenKilohertzMonoOfTheirLength) {
    struct Row {
        const char* name;
        int rate;
        int channels;
        std::vector<std::string> codec;
    };
    const std::vector<Row> rows = {
        {"stereo-44k.wav", 44'100, 2, {}},
        {"stereo-48k.wav", 48'000, 2, {"-c:a", "pcm_f32le"}},
        {"stereo-44k.flac", 44'100, 2, {}},
        {"stereo-48k.flac", 48'000, 2, {}},
        {"stereo-44k.m4a", 44'100, 2, {"-c:a", "aac", "-b:a", "128k"}},
        {"stereo-48k.m4a", 48'000, 2, {"-c:a", "aac", "-b:a", "128k"}},
        {"mono-48k.aiff", 48'000, 1, {}},
        {"stereo-44k.mp3", 44'100, 2, {"-c:a", "libmp3lame", "-b:a", "128k"}},
        {"mono-16k.wav", 16'000, 1, {}},
    };
    const double seconds = 1.5;
    for (const Row& row : rows) {
        const fs::path file = temp / row.name;
        test::makeToneFile(file, seconds, row.rate, row.channels, row.codec);
        const DecodedAudioFile decoded = blockingWait(decoder.decode(file, AudioFileLimits::standard()));
        // Compressed formats carry some encoder padding; the PCM ones are exact.
        EXPECT_NEAR(decoded.durationSeconds, seconds, 0.06) << row.name;
        // For 1.5 s this means 24000 samples, give or take 960.
        EXPECT_NEAR(static_cast<double>(decoded.samples.size()), seconds * 16'000, 0.06 * 16'000) << row.name;
        // The tone survives the mix-down at its own level: a sine of peak 1/8
        // has an RMS of 0.088; FFmpeg's tool spreads it over two channels at
        // 1/sqrt(2) each, which the mix-down averages.
        const double expected = 0.125 / std::sqrt(2.0) / (row.channels == 2 ? std::sqrt(2.0) : 1.0);
        // That is about 0.088 for a mono file and 0.0625 for a stereo one. The tolerance is far
        // smaller than the gap, so a mix-down that summed the channels or dropped the scaling
        // would fail.
        EXPECT_NEAR(test::rms(decoded.samples), expected, 0.006) << row.name;
        EXPECT_TRUE(std::all_of(decoded.samples.begin(), decoded.samples.end(),
                                [](float s) { return std::isfinite(s) && s >= -1 && s <= 1; }))
            << row.name;
    }
    // The length of a PCM file is its frame count over its own rate.
    const DecodedAudioFile wav = FfmpegAudioFileDecoder::decodeNow(temp / "stereo-44k.wav", {});
    // 1.5 s at 44100 Hz is 66150 frames. The length comes from these and not from the resampled
    // count, so it can be compared exactly.
    EXPECT_DOUBLE_EQ(wav.durationSeconds, 66'150.0 / 44'100.0);
}

TEST_F(FfmpegAudioFileDecoderTest, NamesAndFilesRefusedBeforeDecoding) {
    test::makeToneFile(temp / "TAKE.WAV", 0.5, 16'000, 1);
    EXPECT_EQ(refusal(temp / "TAKE.WAV"), std::nullopt);  // capitals are fine

    // Unsupported names are refused before anything is opened: these do not
    // even exist.
    for (const char* name : {"notes.txt", "take", "movie.mp4", "take.wav.part", ".wav"}) {
        // Only the last extension counts, so take.wav.part is a .part file, and .wav is a bare
        // name without an extension.
        EXPECT_EQ(refusal(temp / name), AudioFileError::Kind::unsupportedFormat) << name;
    }

    fs::create_directory(temp / "folder.wav");
    EXPECT_EQ(refusal(temp / "folder.wav"), AudioFileError::Kind::invalidAudio);
    std::ofstream(temp / "empty.wav").close();
    EXPECT_EQ(refusal(temp / "empty.wav"), AudioFileError::Kind::invalidAudio);
    EXPECT_EQ(refusal(temp / "missing.wav"), AudioFileError::Kind::invalidAudio);
    std::ofstream(temp / "words.m4a") << "These are words, not audio. " << std::string(4000, 'x');
    EXPECT_EQ(refusal(temp / "words.m4a"), AudioFileError::Kind::invalidAudio);

    // A list that points at another file is not followed.
    std::ofstream(temp / "list.mp3") << "ffconcat version 1.0\nfile 'TAKE.WAV'\n";
    // The name ends in .mp3 and TAKE.WAV decodes by itself, so only the refusal to follow the list
    // can give this result.
    EXPECT_EQ(refusal(temp / "list.mp3"), AudioFileError::Kind::invalidAudio);
}

TEST_F(FfmpegAudioFileDecoderTest, ARefusalSaysWhatIsWrongWithTheFile) {
    fs::create_directory(temp / "folder.wav");
    std::ofstream(temp / "empty.wav").close();
    std::ofstream(temp / "words.m4a") << "These are words, not audio. " << std::string(4000, 'x');
    // Opening a pipe for reading normally waits for a writer, and none comes here, so the file
    // type has to be checked before the file is opened.
    ASSERT_EQ(::mkfifo((temp / "pipe.wav").c_str(), 0600), 0);
    // 2000 bytes of 16-bit mono are 1000 frames, which last 1000 s at 1 Hz: a tiny file that is
    // too long.
    test::writeWav(temp / "one-hertz.wav", 1, 1, 1, 16, std::vector<std::uint8_t>(2'000, 0));
    // 76800 frames at 768000 Hz last only 0.1 s, so the rate is the one thing to refuse.
    test::writeWav(temp / "fast.wav", 1, 1, 768'000, 16, std::vector<std::uint8_t>(2 * 76'800, 0));
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"notes.txt", "\".txt\" files are not read"},
        {"take", "its name has no extension"},
        {"missing.wav", "there is no such file"},
        {"folder.wav", "it is a folder"},
        {"pipe.wav", "it is not a regular file but a pipe, device or socket"},
        {"empty.wav", "it is empty"},
        {"words.m4a", "its contents are not audio in a format that can be decoded"},
        {"one-hertz.wav", "it lasts 1000.0 s"},
        {"fast.wav", "its sample rate of 768000 Hz is outside 1 to 384000 Hz"},
    };
    for (const Case& c : cases) EXPECT_EQ(reasonOf(temp / c.name), c.reason) << c.name;
}

TEST_F(FfmpegAudioFileDecoderTest, SizeLengthAndSampleLimits) {
    const fs::path file = temp / "tone.flac";
    test::makeToneFile(file, 1.5, 44'100, 2);
    const auto size = static_cast<std::int64_t>(fs::file_size(file));

    AudioFileLimits limits;
    limits.maximumSourceBytes = size;
    EXPECT_EQ(refusal(file, limits), std::nullopt);  // exactly the limit
    // The limit is inclusive: a file of exactly that many bytes passes, and one byte less of
    // allowance refuses it.
    limits.maximumSourceBytes = size - 1;
    EXPECT_EQ(refusal(file, limits), AudioFileError::Kind::tooLarge);

    // Back to the defaults, so that each limit is tried alone.
    limits = {};
    limits.maximumSeconds = 1.5;
    EXPECT_EQ(refusal(file, limits), std::nullopt);
    limits.maximumSeconds = 1.49;
    EXPECT_EQ(refusal(file, limits), AudioFileError::Kind::tooLong);

    limits = {};
    // 1.5 s is 24000 samples at the output rate; the extra 1024 leave room for a resampler that
    // gives slightly more. The 20000 below are only 1.25 s.
    limits.maximumSamples = 24'000 + 1'024;
    EXPECT_EQ(refusal(file, limits), std::nullopt);
    limits.maximumSamples = 20'000;
    EXPECT_EQ(refusal(file, limits), AudioFileError::Kind::tooLong);
}

TEST_F(FfmpegAudioFileDecoderTest, TenMinutesPassAndALittleMoreIsTooLong) {
    const fs::path tenMinutes = temp / "ten-minutes.wav";
    const fs::path longer = temp / "longer.wav";
    test::makeToneFile(tenMinutes, 600.0, 8'000, 1);
    test::makeToneFile(longer, 600.1, 8'000, 1);
    const DecodedAudioFile decoded = FfmpegAudioFileDecoder::decodeNow(tenMinutes, AudioFileLimits::standard());
    EXPECT_DOUBLE_EQ(decoded.durationSeconds, 600.0);
    // 600 s at 16000 samples each make 9600000, twice the frames in the 8 kHz file; the 16 allow
    // for the resampler's ends.
    EXPECT_NEAR(static_cast<double>(decoded.samples.size()), 9'600'000, 16);
    EXPECT_EQ(refusal(longer), AudioFileError::Kind::tooLong);
}

TEST_F(FfmpegAudioFileDecoderTest, HandMadeWavFilesAtTheEdges) {
    // The numbers after the path are the WAV format code (1 for integer PCM, 3 for float),
    // channels, rate and bits per sample. The data is 1600 frames of 9 two-byte samples, so only
    // the channel count is out of range; the same file with eight channels passes.
    test::writeWav(temp / "nine-channels.wav", 1, 9, 16'000, 16, std::vector<std::uint8_t>(9 * 2 * 1'600, 0));
    EXPECT_EQ(refusal(temp / "nine-channels.wav"), AudioFileError::Kind::invalidAudio);
    test::writeWav(temp / "eight-channels.wav", 1, 8, 16'000, 16, std::vector<std::uint8_t>(8 * 2 * 1'600, 0));
    EXPECT_EQ(refusal(temp / "eight-channels.wav"), std::nullopt);
    test::writeWav(temp / "fast.wav", 1, 1, 768'000, 16, std::vector<std::uint8_t>(2 * 76'800, 0));
    EXPECT_EQ(refusal(temp / "fast.wav"), AudioFileError::Kind::invalidAudio);
    test::writeWav(temp / "no-frames.wav", 1, 1, 16'000, 16, {});
    EXPECT_EQ(refusal(temp / "no-frames.wav"), AudioFileError::Kind::invalidAudio);
    // A header that promises frames the file does not hold: the length is what
    // the file holds, here none.
    test::writeWav(temp / "promise.wav", 1, 1, 16'000, 16, {}, 32'000);
    EXPECT_EQ(refusal(temp / "promise.wav"), AudioFileError::Kind::invalidAudio);

    // The file is already 16 kHz mono, so no resampling moves the samples and each index can be
    // compared with its source. Values past 1 are cut to the limit one by one; the 0.5 beside them
    // shows that the take is not scaled down.
    std::vector<float> loud(1'600, 0.5f);
    loud[10] = 1.5f;
    loud[20] = -2.0f;
    test::writeWav(temp / "loud.wav", 3, 1, 16'000, 32, test::floatBytes(loud));
    const DecodedAudioFile clamped = FfmpegAudioFileDecoder::decodeNow(temp / "loud.wav", {});
    ASSERT_EQ(clamped.samples.size(), 1'600u);
    EXPECT_EQ(clamped.samples[10], 1.0f);
    EXPECT_EQ(clamped.samples[20], -1.0f);
    EXPECT_EQ(clamped.samples[30], 0.5f);

    std::vector<float> broken(1'600, 0.1f);
    // NaN has no nearest valid value to be cut to, so a single one among 1600 samples refuses the
    // file.
    broken[800] = std::numeric_limits<float>::quiet_NaN();
    test::writeWav(temp / "nan.wav", 3, 1, 16'000, 32, test::floatBytes(broken));
    EXPECT_EQ(refusal(temp / "nan.wav"), AudioFileError::Kind::invalidAudio);
    // At 44.1 kHz stereo the NaNs meet the mix-down and the resampler as well, and must still end
    // in a refusal.
    test::writeWav(temp / "all-nan.wav", 3, 2, 44'100, 32,
                   test::floatBytes(std::vector<float>(8'820, std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(refusal(temp / "all-nan.wav"), AudioFileError::Kind::invalidAudio);

    // A file cut short in its sample data keeps what is there.
    test::writeWav(temp / "cut.wav", 1, 1, 16'000, 16, std::vector<std::uint8_t>(2 * 8'000, 0), 2 * 16'000);
    const DecodedAudioFile cut = FfmpegAudioFileDecoder::decodeNow(temp / "cut.wav", {});
    // The header promises 32000 bytes, or 16000 frames, but 8000 are there. Both the count and the
    // length follow what was read: 8000 / 16000 is 0.5 s.
    EXPECT_EQ(cut.samples.size(), 8'000u);
    EXPECT_DOUBLE_EQ(cut.durationSeconds, 0.5);
}

TEST_F(FfmpegAudioFileDecoderTest, AFileWhoseSampleDataIsCutAwayIsEmpty) {
    // An M4A file with its index first, cut right after the start of its
    // sample data: the index promises a second of audio, none decodes.
    const fs::path whole = temp / "whole.m4a";
    // The faststart flag moves the index ahead of the sample data; with the index at the end, the
    // cut would remove it and the file could not be opened at all.
    test::makeToneFile(whole, 1.0, 44'100, 1, {"-c:a", "aac", "-movflags", "+faststart"});
    std::string bytes = test::readText(whole);
    const std::size_t data = bytes.find("mdat");
    ASSERT_NE(data, std::string::npos);
    // Keeps the four letters of the mdat name and drops everything after them.
    std::ofstream(temp / "cut.m4a", std::ios::binary) << bytes.substr(0, data + 4);
    EXPECT_EQ(refusal(whole), std::nullopt);
    // The kind is empty and not invalidAudio, because the file opens and describes its audio but
    // yields no samples.
    EXPECT_EQ(refusal(temp / "cut.m4a"), AudioFileError::Kind::empty);
}

// The ID3v2 tags before an MP3's audio are measured from their headers and
// skipped unread; the audio decodes as without them.
TEST_F(FfmpegAudioFileDecoderTest, TagsBeforeTheAudioAreSkippedUnread) {
    const fs::path plain = temp / "plain.mp3";
    test::makeToneFile(plain, 1.5, 44'100, 1, {"-c:a", "libmp3lame", "-id3v2_version", "0"});
    const std::string audio = test::readText(plain);
    // Writes the given bytes followed by the plain audio, so the files differ only in what comes
    // before the first audio byte.
    const auto withHead = [&](const std::string& name, const std::string& head) {
        std::ofstream(temp / name, std::ios::binary) << head << audio;
        return temp / name;
    };
    // Header: "ID3", version, revision, flags, four 7-bit size bytes.
    const std::string tag = std::string("ID3\x03\0\0\0\0\x01\x05", 10) + std::string(133, '\0');
    // Size bytes hold seven bits each: 01 05 above means 128 + 5 = 133, and with the 10-byte
    // header that tag takes 143 bytes. Flag 10 in this version 4 tag announces a footer, which the
    // size leaves out, so it takes 10 + 4 + 10 = 24.
    const std::string withFooter = std::string("ID3\x04\0\x10\0\0\0\x04", 10) + "abcd" + std::string("3DI\x04\0\x10\0\0\0\x04", 10);
    struct Row {
        fs::path file;
        std::int64_t skipped;
    };
    // Two tags in a row are both skipped, 2 * 143 = 286. A size byte with its high bit set, such
    // as 81, or a version of ff is no valid header, so nothing is skipped; a missing file also
    // gives 0 and no exception.
    const std::vector<Row> rows = {
        {plain, 0},
        {withHead("one.mp3", tag), 143},
        {withHead("two.mp3", tag + tag), 286},
        {withHead("footer.mp3", withFooter), 24},
        {withHead("bad-size.mp3", std::string("ID3\x03\0\0\0\0\x81\x05", 10)), 0},
        {withHead("bad-version.mp3", std::string("ID3\xff\0\0\0\0\x01\x05", 10)), 0},
        {temp / "missing.mp3", 0},
    };
    for (const Row& row : rows) EXPECT_EQ(ffmpeg::leadingTagBytes(row.file), row.skipped) << row.file;
    // Shorter than the ten-byte header, so there is no size to read and the answer is 0.
    std::ofstream(temp / "short.mp3", std::ios::binary) << "ID3\x03\0";
    EXPECT_EQ(ffmpeg::leadingTagBytes(temp / "short.mp3"), 0);

    // A tag of 20 MB, as a cover picture makes, before the same audio.
    const fs::path tagged = temp / "tagged.mp3";
    fs::copy_file(plain, tagged);
    test::prependId3Tag(tagged, 20'000'000);
    // The bytes to skip are whatever the tag added to the plain file.
    EXPECT_EQ(ffmpeg::leadingTagBytes(tagged), static_cast<std::int64_t>(fs::file_size(tagged) - audio.size()));
    const DecodedAudioFile expected = FfmpegAudioFileDecoder::decodeNow(plain, AudioFileLimits::standard());
    for (const fs::path& file : {tagged, temp / "two.mp3"}) {
        const DecodedAudioFile decoded = FfmpegAudioFileDecoder::decodeNow(file, AudioFileLimits::standard());
        EXPECT_DOUBLE_EQ(decoded.durationSeconds, expected.durationSeconds) << file;
        // Samples are compared for equality, without a tolerance: decoding has to start at the
        // same audio byte as in the plain file.
        EXPECT_EQ(decoded.samples, expected.samples) << file;
    }
}

TEST_F(FfmpegAudioFileDecoderTest, ACancelledTaskEndsWithTheCancellationError) {
    test::makeToneFile(temp / "tone.wav", 0.5, 16'000, 1);
    std::stop_source stop;
    // The stop is requested before decoding starts and the file itself is good, so the token alone
    // causes the exception.
    stop.request_stop();
    EXPECT_THROW((void)FfmpegAudioFileDecoder::decodeNow(temp / "tone.wav", {}, stop.get_token()), CancellationError);
}

}  // namespace
}  // namespace quillbox
