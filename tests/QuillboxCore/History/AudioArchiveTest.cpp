/*
 * Exercises the archive that keeps dictation audio as 16-bit mono WAV files: writing finished
 * takes, growing partial ones, reading them back and purging old ones. Bytes are checked by small
 * little-endian helpers written here rather than by the archive's own reader, so an error shared
 * by writer and reader would still show. A take may first grow by appends under a partial name,
 * and a successful final write then replaces it. The reader is tested with hand-built chunks, well
 * formed and damaged. The purge tests share a fixture that plants files with chosen sizes and
 * times.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "QuillboxCore/History/AudioArchive.hpp"
#include "Support/Files/Files.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace quillbox;
using Code = AudioArchive::ArchiveError::Code;

namespace {

// Goes from the highest byte down, shifting the earlier ones up. The cast to unsigned char matters
// for bytes of 0x80 and above: 16000 is stored as 80 3E 00 00, and a signed 0x80 would spread ones
// through the upper bits. The caller must make sure four bytes exist at the offset.
std::uint32_t u32At(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint16_t u16At(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Samples start right after the 44 header bytes, two bytes each, so sample 3 is at 50. This holds
// for files the archive wrote, not for the hand-built ones with other chunks.
std::int16_t sampleAt(const std::string& bytes, std::size_t index) {
    return static_cast<std::int16_t>(u16At(bytes, 44 + 2 * index));
}

std::string le32(std::uint32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

// Goes through the unsigned type so that the shift brings in no sign bits: -32768 becomes the
// bytes 00 80.
std::string le16(std::int16_t value) {
    auto bits = static_cast<std::uint16_t>(value);
    return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

// The size may be given apart from the body, to build chunks that lie about their length. No pad
// byte is added after an odd body; a case that needs one adds it itself.
std::string chunk(const std::string& id, const std::string& body, std::optional<std::uint32_t> size = std::nullopt) {
    return id + le32(size.value_or(static_cast<std::uint32_t>(body.size()))) + body;
}

// Checks the fixed fields of a header written by the archive, byte by byte.
void expectHeader(const std::string& bytes, std::uint32_t riffSize, std::uint32_t dataSize) {
    // The reads below index without checks, so a short file must stop here. ASSERT leaves only
    // this helper, and the calling test goes on.
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(u32At(bytes, 4), riffSize);
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    EXPECT_EQ(bytes.substr(12, 4), "fmt ");
    EXPECT_EQ(u32At(bytes, 16), 16u);
    EXPECT_EQ(u16At(bytes, 20), 1u);      // integer PCM
    EXPECT_EQ(u16At(bytes, 22), 1u);      // mono
    EXPECT_EQ(u32At(bytes, 24), 16000u);  // sample rate
    EXPECT_EQ(u32At(bytes, 28), 32000u);  // byte rate
    EXPECT_EQ(u16At(bytes, 32), 2u);      // block align
    EXPECT_EQ(u16At(bytes, 34), 16u);     // bits per sample
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32At(bytes, 40), dataSize);
}

Code codeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AudioArchive::ArchiveError& error) {
        return error.code();
    }
    // Reached when nothing was thrown. The recorded failure is what counts, since the value
    // returned below equals a code that some tests expect. Exceptions of other types are not
    // caught and pass through to the test.
    ADD_FAILURE() << "no archive error";
    return Code::notWav;
}

void setModified(const fs::path& path, Instant when) {
    auto since = when.time_since_epoch();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    struct timespec times[2];
    // Whole seconds only: a fraction in the given time is dropped. Access and modification time
    // are both set, and a symbolic link would itself be changed rather than its target.
    times[0].tv_sec = secs.count();
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

TEST(AudioArchive, FolderAndFileNames) {
    AudioArchive archive("/data/Quillbox");
    EXPECT_EQ(archive.directory, fs::path("/data/Quillbox/audio"));
    EXPECT_EQ(archive.url("A1-b2"), fs::path("/data/Quillbox/audio/A1-b2.wav"));
    EXPECT_EQ(archive.partialURL("A1-b2"), fs::path("/data/Quillbox/audio/A1-b2.partial.wav"));
}

TEST(AudioArchive, FinalFileLayoutAndSampleConversion) {
    test::TempDir dir;
    AudioArchive archive(dir.path());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Covers values beyond full scale on both sides, both ends of the range, the middle, NaN and
    // an infinity.
    std::vector<float> samples{1.5f, 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -2.0f, nan,
                               -std::numeric_limits<float>::infinity()};
    AudioArchive::Entry entry = archive.write(samples, "take");

    EXPECT_EQ(entry.url, dir.path() / "audio/take.wav");
    EXPECT_EQ(entry.byteSize, 44 + 2 * 9);
    std::string bytes = readFile(entry.url);
    ASSERT_EQ(bytes.size(), 62u);
    // The RIFF size leaves out the first eight bytes of the file: 62 - 8 = 54, which is 36 + 18.
    expectHeader(bytes, 36 + 18, 18);
    // Samples are clamped to -1..1, scaled by 32767 and cut toward zero: 0.5 gives 16383.5, stored
    // as 16383, and -0.5 gives -16383. The scale is the same on both sides, so -32768 does not
    // appear. NaN ends up as 32767.
    std::vector<std::int16_t> expected{32767, 32767, 16383, 0, -16383, -32767, -32767, 32767, -32767};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(sampleAt(bytes, i), expected[i]) << "sample " << i;

    std::vector<float> back = archive.read(std::string("take"));
    ASSERT_EQ(back.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(back[i], expected[i] / 32767.0f);
}

TEST(AudioArchive, ATakeOfSeveralSecondsIsWrittenWholeAndInOrder) {
    test::TempDir dir;
    AudioArchive archive(dir.path());
    // Written a second at a time: the pieces' seams must not show.
    std::vector<float> samples(2 * 16'000 + 7);
    // A ramp from -1 to 1 that repeats every 2001 samples. A second is not a whole number of
    // ramps, so a piece written twice or out of order would not match.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 2001) / 1000.0f - 1.0f;
    const AudioArchive::Entry entry = archive.write(samples, "take");
    EXPECT_EQ(entry.byteSize, static_cast<std::int64_t>(44 + 2 * samples.size()));
    const std::string bytes = readFile(entry.url);
    ASSERT_EQ(bytes.size(), 44 + 2 * samples.size());
    expectHeader(bytes, static_cast<std::uint32_t>(36 + 2 * samples.size()), static_cast<std::uint32_t>(2 * samples.size()));
    // The first sample, both sides of the seam after one second, and the last sample.
    for (std::size_t i : {std::size_t{0}, std::size_t{15'999}, std::size_t{16'000}, std::size_t{32'006}})
        EXPECT_EQ(sampleAt(bytes, i), AudioArchive::storedSample(samples[i])) << "sample " << i;
    const std::vector<float> back = archive.read(std::string("take"));
    ASSERT_EQ(back.size(), samples.size());
    for (std::size_t i = 0; i < back.size(); ++i)
        ASSERT_EQ(back[i], static_cast<float>(AudioArchive::storedSample(samples[i])) / 32767.0f) << "sample " << i;
}

TEST(AudioArchive, EmptyTakeIsAHeaderOnly) {
    test::TempDir dir;
    AudioArchive archive(dir.path());
    AudioArchive::Entry entry = archive.write(std::vector<float>{}, "empty");
    EXPECT_EQ(entry.byteSize, 44);
    std::string bytes = readFile(entry.url);
    ASSERT_EQ(bytes.size(), 44u);
    // With no samples the RIFF size is the 36 header bytes after its own field, and the data size
    // is 0.
    expectHeader(bytes, 36, 0);
    EXPECT_TRUE(AudioArchive::read(entry.url).empty());
}

TEST(AudioArchive, PartialFileGrowsByAppendsAndKeepsAllOnesSizes) {
    test::TempDir dir;
    AudioArchive archive(dir.path());
    archive.appendPartial(std::vector<float>{}, "rec");
    EXPECT_FALSE(fs::exists(archive.directory)) << "no samples must not even create the folder";

    archive.appendPartial(std::vector<float>{0.1f, 0.2f, 0.3f}, "rec");
    archive.appendPartial(std::vector<float>{-0.4f, 0.5f}, "rec");
    std::string bytes = readFile(archive.partialURL("rec"));
    // 44 + 2 * 5: the second append adds only its samples, without another header.
    ASSERT_EQ(bytes.size(), 54u);
    // The sizes stay at all ones because the final length is not known while the take grows. The
    // reader must therefore go by the real end of the file.
    expectHeader(bytes, 0xFFFFFFFFu, 0xFFFFFFFFu);
    std::vector<std::int16_t> expected{3276, 6553, 9830, -13106, 16383};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(sampleAt(bytes, i), expected[i]) << "sample " << i;

    std::vector<float> back = AudioArchive::read(archive.partialURL("rec"));
    ASSERT_EQ(back.size(), 5u);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(back[i], expected[i] / 32767.0f);
}

TEST(AudioArchive, WriteReplacesTheFinalFileAndRemovesThePartialOne) {
    test::TempDir dir;
    AudioArchive archive(dir.path());
    // The first take is the longer one, so a write that failed to replace the whole file would
    // leave extra samples for the size check to find.
    archive.write(std::vector<float>{0.5f, 0.5f, 0.5f}, "id");
    archive.appendPartial(std::vector<float>{0.25f}, "id");
    archive.write(std::vector<float>{-0.5f}, "id");
    EXPECT_FALSE(fs::exists(archive.partialURL("id")));
    std::vector<float> back = archive.read(std::string("id"));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], -16383 / 32767.0f);
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(archive.directory)) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

TEST(AudioArchive, FailedWriteKeepsThePartialFile) {
    test::TempDir dir;
    AudioArchive archive(dir.path());
    archive.appendPartial(std::vector<float>{0.5f, 0.5f}, "id");
    // A non-empty folder in the final file's place makes the rename fail.
    fs::create_directories(archive.directory / "id.wav/inner");
    // The partial file may go only after the final one is in place. Removed any earlier, a failed
    // rename would lose the recording.
    EXPECT_THROW(archive.write(std::vector<float>{0.1f}, "id"), fs::filesystem_error);
    EXPECT_EQ(AudioArchive::read(archive.partialURL("id")).size(), 2u);
}

TEST(AudioArchive, DiscardPartialRemovesOnlyThePartialFileAndNeverFails) {
    test::TempDir dir;
    AudioArchive archive(dir.path());
    archive.discardPartial("nothing-here");
    archive.write(std::vector<float>{0.5f}, "id");
    archive.appendPartial(std::vector<float>{0.5f}, "id");
    archive.discardPartial("id");
    EXPECT_FALSE(fs::exists(archive.partialURL("id")));
    EXPECT_TRUE(fs::exists(archive.url("id")));
    // An id that url() would refuse with an exception is quietly ignored here.
    archive.discardPartial("../escape");
}

TEST(AudioArchive, IdsThatCannotNameAnArchiveFileAreRefusedBeforeAnyFileIsTouched) {
    test::TempDir dir;
    // The audio folder lies directly under the temporary folder, so "../victim" as an id would
    // lead exactly to this file.
    fs::path outside = dir / "victim.wav";
    writeFileAtomically(outside, "keep");
    AudioArchive archive(dir.path());
    std::vector<float> samples{0.5f};
    // The last id needs its explicit length. Built from the bare literal it would end at the zero
    // byte and become the ordinary name "nul".
    for (std::string id : {std::string(""), std::string("."), std::string(".."), std::string("../victim"),
                           std::string("a/b"), std::string("/abs"), std::string("nul\0x", 5)}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(codeOf([&] { archive.url(id); }), Code::invalidID);
        EXPECT_EQ(codeOf([&] { archive.partialURL(id); }), Code::invalidID);
        EXPECT_EQ(codeOf([&] { archive.write(samples, id); }), Code::invalidID);
        EXPECT_EQ(codeOf([&] { archive.appendPartial(samples, id); }), Code::invalidID);
        EXPECT_EQ(codeOf([&] { archive.read(id); }), Code::invalidID);
        archive.discardPartial(id);
    }
    // Even the folder is absent, so the id is checked before anything is created, in write and
    // append too.
    EXPECT_FALSE(fs::exists(archive.directory));
    EXPECT_EQ(readFile(outside), "keep");
}

TEST(AudioArchive, TakeTooLongForTheSizeFieldsIsRefusedAndThePartialFileKept) {
    test::TempDir dir;
    AudioArchive archive(dir.path());
    archive.appendPartial(std::vector<float>{0.5f}, "long");
    // Untouched anonymous pages cost no memory: the refusal must come before any sample is read.
    std::size_t count = AudioArchive::maximumSampleCount + 1;
    void* memory = ::mmap(nullptr, count * sizeof(float), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    std::span<const float> huge(static_cast<const float*>(memory), count);
    EXPECT_EQ(codeOf([&] { archive.write(huge, "long"); }), Code::takeTooLong);
    ::munmap(memory, count * sizeof(float));
    EXPECT_FALSE(fs::exists(archive.url("long")));
    // A refused take is treated like a failed write: the partial file is still there and readable.
    EXPECT_EQ(AudioArchive::read(archive.partialURL("long")).size(), 1u);
}

TEST(AudioArchive, ReaderWalksChunksTolerantly) {
    std::string fmt = chunk("fmt ", std::string(16, '\0'));
    // The writer does not produce -32768, but other files may hold it. It reads as slightly less
    // than -1, without clamping.
    std::string twoSamples = le16(32767) + le16(-32768);
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<float> samples;
    };
    // Chunks start at even offsets, so the three bytes of LIST are followed by one to skip;
    // without that the walk would look for "data" one byte too early. A data chunk may claim more
    // than the file has and is then read to the end, whole samples only. If it claims less, the
    // claim wins: size 2 gives one sample and the rest is ignored.
    std::vector<Case> cases{
        {"odd-sized chunk before data is padded",
         "RIFF" + le32(0) + "WAVE" + fmt + chunk("LIST", "abc") + std::string(1, '\0') + chunk("data", twoSamples),
         {1.0f, -32768 / 32767.0f}},
        {"data size beyond the end of the file", "RIFF" + le32(0) + "WAVE" + chunk("data", twoSamples, 0xFFFFFFFFu),
         {1.0f, -32768 / 32767.0f}},
        {"cut in the middle of a sample", "RIFF" + le32(0) + "WAVE" + chunk("data", twoSamples + "\x01", 0xFFFFFFFFu),
         {1.0f, -32768 / 32767.0f}},
        {"data size shorter than the bytes that follow",
         "RIFF" + le32(0) + "WAVE" + chunk("data", twoSamples, 2) + "trailing garbage", {1.0f}},
        {"odd data size ignores the last byte", "RIFF" + le32(0) + "WAVE" + chunk("data", twoSamples.substr(0, 3)),
         {1.0f}},
        {"no format chunk at all", "RIFF" + le32(12345) + "WAVE" + chunk("data", le16(16383)), {16383 / 32767.0f}},
        {"empty data chunk at the end", "RIFF" + le32(0) + "WAVE" + fmt + "data" + le32(0), {}},
    };
    // A format chunk that says 44.1 kHz stereo is not examined.
    std::string stereo = le16(1) + le16(2) + le32(44100) + le32(176400) + le16(4) + le16(16);
    cases.push_back({"format chunk of another layout", "RIFF" + le32(0) + "WAVE" + chunk("fmt ", stereo) +
                                                           chunk("data", le16(-16383) + le16(0)),
                     {-16383 / 32767.0f, 0.0f}});
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioArchive::decode(c.bytes), c.samples);
        // The file is read where it lies, the same way.
        writeFileAtomically(dir / "take.wav", c.bytes);
        EXPECT_EQ(AudioArchive::read(dir / "take.wav"), c.samples);
    }
}

TEST(AudioArchive, ReaderRefusesWhatIsNotWav) {
    std::string head = "RIFF" + le32(0) + "WAVE";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Only the data chunk may overstate its size; any other chunk that reaches past the end leaves
    // no data to find. In the last case the odd JUNK body ends at offset 21, the walk goes on at
    // 22, and the seven bytes left are too few for a chunk header of eight.
    std::vector<Case> cases{
        {"empty", ""},
        {"eleven bytes", head.substr(0, 11)},
        {"not RIFF", "RIFX" + le32(0) + "WAVE" + chunk("data", le16(1))},
        {"not WAVE", "RIFF" + le32(0) + "AVI " + chunk("data", le16(1))},
        {"no data chunk", head + chunk("fmt ", std::string(16, '\0'))},
        {"chunk header cut short", head + "dat"},
        {"chunk size runs past the end", head + chunk("JUNK", "xy", 100) + chunk("data", le16(1))},
        {"pad byte makes the walk run past the end", head + chunk("JUNK", "x") + "data" + le32(2)},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codeOf([&] { AudioArchive::decode(c.bytes); }), Code::notWav);
        writeFileAtomically(dir / "take.wav", c.bytes);
        // Decoding from memory and reading from disk must refuse the same bytes with the same
        // code.
        EXPECT_EQ(codeOf([&] { AudioArchive::read(dir / "take.wav"); }), Code::notWav);
    }
}

// A file that holds more than the reader asks for is read only that far,
// block by block, and the result says it was cut.
TEST(AudioArchive, BoundedReadStopsAtItsLimitAndSaysSo) {
    test::TempDir dir;
    AudioArchive archive(dir.path());
    // More than one read block, every sample different from its neighbours.
    std::vector<float> samples(100'001);
    // Neighbours differ by 1/20000, about 1.6 steps of the stored scale, so they remain different
    // after conversion and a shift by one sample would show.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 20'000) / 20'000.0f - 0.5f;
    archive.appendPartial(samples, "long");
    const std::vector<float> whole = AudioArchive::read(archive.partialURL("long"));
    ASSERT_EQ(whole.size(), samples.size());

    // The limits include nothing at all, one sample, a count on either side of 32768, one below
    // the full length, the full length and far beyond it.
    for (std::uint64_t limit : {0ULL, 1ULL, 32'768ULL, 32'769ULL, 100'000ULL, 100'001ULL, 1'000'000ULL}) {
        SCOPED_TRACE(limit);
        const AudioArchive::Samples read = AudioArchive::read(archive.partialURL("long"), limit);
        const std::size_t kept = std::min<std::size_t>(limit, whole.size());
        EXPECT_EQ(read.samples, std::vector<float>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept)));
        // heldCount tells how many samples the file has, not how many were returned; with a limit
        // of 0 it is still 100001.
        EXPECT_EQ(read.heldCount, whole.size());
        // A limit equal to the length cuts nothing, hence the strict comparison.
        EXPECT_EQ(read.cut, limit < whole.size());
    }
}

// Only a regular file is read: a FIFO under an archive name is refused at
// once instead of waiting for a writer, a folder is not audio either.
TEST(AudioArchive, ReaderRefusesWhatIsNotARegularFile) {
    test::TempDir dir;
    AudioArchive archive(dir.path());
    fs::create_directories(archive.directory);
    ASSERT_EQ(::mkfifo(archive.partialURL("fifo").c_str(), 0600), 0);
    EXPECT_EQ(codeOf([&] { AudioArchive::read(archive.partialURL("fifo"), 10); }), Code::notWav);
    fs::create_directories(archive.url("folder"));
    EXPECT_EQ(codeOf([&] { archive.read(std::string("folder")); }), Code::notWav);
}

TEST(AudioArchive, ReadingAMissingFileIsAFileSystemError) {
    test::TempDir dir;
    // Callers can tell an absent file from a bad one: the first is a file system error, the second
    // an archive error. The bytes below stop one short of the 12 that open a WAV file.
    EXPECT_THROW(AudioArchive::read(dir / "absent.wav"), fs::filesystem_error);
    writeFileAtomically(dir / "short.wav", "RIFF1234WAV");
    EXPECT_EQ(codeOf([&] { AudioArchive::read(dir / "short.wav"); }), Code::notWav);
}

// Each test gets its own fixture and so an empty temporary folder. The folder is declared before
// the archive because the archive is built from its path. The three days are whole seconds, so
// setting them as file times loses nothing, which the tests at the exact cutoff depend on.
class AudioArchivePurge : public ::testing::Test {
protected:
    test::TempDir dir;
    AudioArchive archive{dir.path()};
    Instant day1 = Instant(std::chrono::hours(24 * 20000));
    Instant day2 = day1 + std::chrono::hours(24);
    Instant day3 = day2 + std::chrono::hours(24);

    void file(const std::string& name, std::size_t size, Instant modified) {
        fs::path path = archive.directory / name;
        writeFileAtomically(path, std::string(size, 'x'));
        // Set after the write, which would otherwise leave the present time on the file.
        setModified(path, modified);
    }
    bool present(const std::string& name) const { return fs::exists(archive.directory / name); }
};

TEST_F(AudioArchivePurge, MissingFolderGivesNothing) {
    EXPECT_TRUE(archive.purge(day3, 0, std::nullopt).empty());
}

TEST_F(AudioArchivePurge, AgeThenSizeOldestFirst) {
    // Planted out of order, so the order of the result must come from the modification times and
    // not from creation.
    file("c.wav", 1000, day3);
    file("a.wav", 1000, day1);
    file("b.wav", 1000, day2);
    // Cutoff before day 1: nothing is too old, so only the cap of 1500 bytes removes files.
    auto removed = archive.purge(day1 - std::chrono::hours(1), 1500, std::nullopt);
    // 3000 bytes are over the cap; without a there are 2000, still over; without b there are 1000,
    // so c stays.
    EXPECT_EQ(removed, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(present("c.wav"));
}

TEST_F(AudioArchivePurge, AgeRuleRemovesEveryOlderFileWhateverTheSize) {
    file("a.wav", 10, day1);
    file("b.wav", 10, day2);
    file("c.wav", 10, day3);
    // The cutoff is strict: a file modified exactly at it stays.
    auto removed = archive.purge(day2, 1'000'000, std::nullopt);
    EXPECT_EQ(removed, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(present("b.wav"));
}

TEST_F(AudioArchivePurge, OnlyEligibleFinalFilesAreRemovedOrCounted) {
    file("a.wav", 1000, day1);
    file("b.wav", 1000, day2);
    file("big.partial.wav", 100000, day1);
    file("upper.WAV", 100000, day1);
    file("notes.txt", 100000, day1);
    file(".hidden.wav", 1000, day1);
    // The files left out of the set are large on purpose: if one of them counted, the total would
    // stay over the cap and b would be removed too.
    file("ineligible.wav", 100000, day1);
    // Nothing eligible: nothing goes, even over age.
    EXPECT_TRUE(archive.purge(day3, 0, std::set<std::string>{}).empty());
    // Only a and b count: together 2000 bytes, so a cap of 1500 removes the older one only.
    auto removed = archive.purge(day1 - std::chrono::hours(1), 1500, std::set<std::string>{"a", "b", ".hidden"});
    // The hidden file is in the set and counts as well, so the total starts at 3000. Both files of
    // day 1 go, which leaves b with 1000, under the cap.
    EXPECT_EQ(removed, (std::vector<std::string>{".hidden", "a"}));
    for (const char* kept : {"b.wav", "big.partial.wav", "upper.WAV", "notes.txt", "ineligible.wav"}) {
        EXPECT_TRUE(present(kept)) << kept;
    }
}

TEST_F(AudioArchivePurge, WithoutASetEveryFinalFileIsACandidate) {
    file("a.wav", 10, day1);
    // Its name ends in .wav too, so the purge has to tell partial files apart, or a recording
    // still growing could be removed.
    file("a.partial.wav", 10, day1);
    EXPECT_EQ(archive.purge(day2, 1'000'000, std::nullopt), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(present("a.partial.wav"));
}

TEST_F(AudioArchivePurge, AFileThatCannotBeRemovedIsReportedOnlyWhenNothingWent) {
    // A non-empty folder named like a take cannot be removed (even by root).
    fs::create_directories(archive.directory / "stuck.wav/inside");
    // The time is set after the inner folder is made, since adding an entry changes the
    // modification time of the folder around it.
    setModified(archive.directory / "stuck.wav", day1);
    file("free.wav", 10, day2);
    EXPECT_EQ(archive.purge(day3, 1'000'000, std::nullopt), (std::vector<std::string>{"free"}));
    // The same call again: free.wav has gone, so the stuck folder is the only candidate and its
    // error now comes out. This depends on the purge just before.
    EXPECT_THROW(archive.purge(day3, 1'000'000, std::nullopt), fs::filesystem_error);
    EXPECT_TRUE(present("stuck.wav"));
}

TEST_F(AudioArchivePurge, AFailedRemovalKeepsCountingTowardTheTotal) {
    fs::create_directories(archive.directory / "stuck.wav/inside");
    setModified(archive.directory / "stuck.wav", day1);
    file("b.wav", 1000, day2);
    file("c.wav", 1000, day3);
    // The folder counts 0 bytes; b and c total 2000, over the cap of 1000, so b goes, and c stays.
    EXPECT_EQ(archive.purge(day1, 1000, std::nullopt), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(present("c.wav"));
}
