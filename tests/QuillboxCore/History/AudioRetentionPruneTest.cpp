/*
 * Runs the retention purge against a real store and archive in a temporary folder. Each test
 * archives takes of chosen age, status and size, prunes once at a fixed time, and then compares
 * the returned ids, the files and the rows. Only takes of finished dictations may go, and a
 * removed file must also be cleared from its row. File dates are set by hand, because the takes
 * pretend to be days old.
 */
#include <gtest/gtest.h>

#include "ArchiveTestSupport.hpp"
#include "QuillboxCore/History/AudioRetention.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace quillbox;
using namespace std::chrono_literals;

namespace {

constexpr double day = 86'400;
// Widened before the shift, so that multiples such as 3 GiB don't overflow a 32-bit int.
constexpr std::uintmax_t gib = std::uintmax_t{1} << 30;

// The order of the members matters: the store and the archive are built from the folder, and
// members are destroyed in reverse, so both are gone before it is.
class AudioRetentionPrune : public ::testing::Test {
protected:
    test::TempDir dir;
    TranscriptStore store{dir / "quillbox.sqlite"};
    AudioArchive archive{dir.path()};
    double nowSeconds = 1'750'000'000;
    Instant now = instantFromSecondsSince1970(nowSeconds);

    // A dictation of `ageDays` ago whose take of `size` bytes was archived then.
    void take(const std::string& id, double ageDays, DictationStatus status, std::uintmax_t size = 1000) {
        // The same moment serves as the row's start and the file's modification time, so a take is
        // equally old by either. The row's own expiry is 90 days after the start, whatever policy
        // a test uses.
        double started = nowSeconds - ageDays * day;
        fs::path file = archive.url(id);
        test::sparseTake(file, size);
        test::setModified(file, instantFromSecondsSince1970(started));
        test::addDictation(store, id, started, status, file.string(), started + 7'776'000);
    }

    std::optional<std::string> audioPath(const std::string& id) { return store.dictation(id)->audioPath; }
    std::optional<double> audioExpiresAt(const std::string& id) { return store.dictation(id)->audioExpiresAt; }
};

}  // namespace

// With a limit of 30 days, the takes of 40 and 31 days go, while the cancelled one of 20 days and
// the empty one of 2 days are too young. The failed, started and transcribed takes are past the
// limit but not finished, so their files and rows stay.
TEST_F(AudioRetentionPrune, RemovesOldAudioOfFinishedDictationsOnlyAndClearsTheirRows) {
    take("inserted-old", 40, DictationStatus::inserted);
    take("cancelled-old", 20, DictationStatus::cancelled);
    take("too-short-old", 31, DictationStatus::tooShort);
    take("empty-new", 2, DictationStatus::empty);
    take("failed-old", 60, DictationStatus::failed);
    take("started-old", 50, DictationStatus::started);
    take("transcribed-old", 45, DictationStatus::transcribed);
    // A file whose id has no row in the history.
    test::sparseTake(archive.url("orphan"), 1000);
    test::setModified(archive.url("orphan"), now - 100 * 24h);

    AudioRetentionPolicy policy{AudioRetentionAge::days30, AudioRetentionSize::gb2};
    auto removed = AudioRetentionMaintenance::prune(archive, store, policy, now);

    // The comparison includes the order: the older take is named first.
    EXPECT_EQ(removed, (std::vector<std::string>{"inserted-old", "too-short-old"}));
    for (const char* id : {"inserted-old", "too-short-old"}) {
        EXPECT_FALSE(fs::exists(archive.url(id))) << id;
        EXPECT_EQ(audioPath(id), std::nullopt) << id;
        EXPECT_EQ(audioExpiresAt(id), std::nullopt) << id;
    }
    for (const char* id : {"cancelled-old", "empty-new", "failed-old", "started-old", "transcribed-old"}) {
        EXPECT_TRUE(fs::exists(archive.url(id))) << id;
        EXPECT_EQ(audioPath(id), archive.url(id).string()) << id;
        EXPECT_TRUE(audioExpiresAt(id).has_value()) << id;
    }
    EXPECT_TRUE(fs::exists(archive.url("orphan")));
}

TEST_F(AudioRetentionPrune, SizeCapCountsOnlyFinishedDictations) {
    // Sparse files: 1 GiB each for three finished takes, and 5 GiB of audio
    // that is not eligible (failed, still recording, a partial file).
    take("a", 3, DictationStatus::inserted, gib);
    // A cancelled take is finished too and counts towards the cap. Without it only 2 GiB would be
    // eligible and nothing would have to go.
    take("b", 2, DictationStatus::cancelled, gib);
    take("c", 1, DictationStatus::inserted, gib);
    take("failed", 4, DictationStatus::failed, 3 * gib);
    take("recording", 5, DictationStatus::recorded, gib);
    test::sparseTake(archive.partialURL("recording"), gib);

    // No age limit, so that the size cap alone can cause a removal. Dropping "a" leaves exactly 2
    // GiB, which is within the cap, so "b" stays.
    AudioRetentionPolicy policy{AudioRetentionAge::noAgeLimit, AudioRetentionSize::gb2};
    auto removed = AudioRetentionMaintenance::prune(archive, store, policy, now);

    // 3 GiB of eligible audio against a cap of 2 GiB: the oldest one goes.
    EXPECT_EQ(removed, (std::vector<std::string>{"a"}));
    EXPECT_EQ(audioPath("a"), std::nullopt);
    for (const char* id : {"b", "c", "failed", "recording"}) EXPECT_EQ(audioPath(id), archive.url(id).string()) << id;
    EXPECT_TRUE(fs::exists(archive.partialURL("recording")));
}

// Both takes are far past the 14 days, so their status alone keeps them.
TEST_F(AudioRetentionPrune, NothingFinishedNothingRemoved) {
    take("failed", 400, DictationStatus::failed);
    take("started", 400, DictationStatus::started);
    AudioRetentionPolicy policy{AudioRetentionAge::days14, AudioRetentionSize::gb2};
    EXPECT_TRUE(AudioRetentionMaintenance::prune(archive, store, policy, now).empty());
    EXPECT_TRUE(fs::exists(archive.url("failed")));
    EXPECT_TRUE(fs::exists(archive.url("started")));
    EXPECT_EQ(audioPath("failed"), archive.url("failed").string());
}

TEST_F(AudioRetentionPrune, StoreFailureIsThrownBeforeAnyFileIsTouched) {
    take("old", 400, DictationStatus::inserted);
    // A history without its table: the candidate read fails.
    test::runSqlOutsideTheStore(dir / "quillbox.sqlite", "PRAGMA foreign_keys = OFF; DROP TABLE dictation");
    AudioRetentionPolicy policy{AudioRetentionAge::days14, AudioRetentionSize::gb2};
    // The error has to reach the caller; an empty result would look like a purge with nothing to
    // do.
    EXPECT_ANY_THROW(AudioRetentionMaintenance::prune(archive, store, policy, now));
    EXPECT_TRUE(fs::exists(archive.url("old")));
}
