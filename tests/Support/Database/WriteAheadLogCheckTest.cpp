// What a database lacks of its write-ahead log at opening, on real files: a
// crash is the files copied while their connection is open (what a kill
// leaves on disk), and damage is bytes changed in the copy.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "Support/Database/DatabasePool.hpp"
#include "Support/Database/WriteAheadLogCheck.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr std::size_t pageSize = 4096;  // SQLite's default
constexpr std::size_t inserts = 5;

// Frames are numbered from 1, so passing 0 would wrap around. The log begins with a 32-byte
// header, and each frame is a 24-byte header followed by one page: frame 1 starts at 32, frame 2
// at 32 + 4120 = 4152.
std::uintmax_t frameOffset(std::uint32_t frame) { return 32 + (frame - 1) * (24 + pageSize); }

void overwrite(const fs::path& file, std::uintmax_t offset, const std::string& bytes) {
    // Opening for both reading and writing keeps the existing content; output mode alone would
    // truncate the file and destroy more than the bytes meant.
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(static_cast<std::streamoff>(offset));
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(stream.good());
}

// The source connection stays open for the whole test, because closing the last connection would
// checkpoint the log and delete it. Tests copy the source's files, change the copy, and open that
// copy through a pool to compare the reported loss with the rows that survived.
class WriteAheadLogCheckTest : public ::testing::Test {
protected:
    // A table and `inserts` rows, each insert its own commit, all in the log.
    void SetUp() override {
        source.executeScript("CREATE TABLE t (id INTEGER PRIMARY KEY, value TEXT NOT NULL)");
        for (std::size_t row = 0; row < inserts; ++row) source.execute("INSERT INTO t (value) VALUES ('row')");
    }

    // The source's files as a crash would leave them, under the name given.
    fs::path crashedCopy(bool withLog = true) {
        const fs::path copy = dir / "copy.sqlite";
        fs::copy_file(sourcePath(), copy, fs::copy_options::overwrite_existing);
        // A log from an earlier call may still lie here. It does not belong to the new copy, and
        // the copy below would throw on an existing file.
        fs::remove(WriteAheadLogCheck::logPath(copy));
        if (withLog) fs::copy_file(WriteAheadLogCheck::logPath(sourcePath()), WriteAheadLogCheck::logPath(copy));
        return copy;
    }
    fs::path sourcePath() const { return dir / "source.sqlite"; }

    // The two results are kept together because a report of loss is only right if the rows agree
    // with it. No rows value means the table itself is missing, which differs from a table with 0
    // rows.
    struct Opened {
        std::optional<std::string> loss;
        std::optional<std::int64_t> rows;  // none: no table t
    };
    static Opened open(const fs::path& file) {
        DatabasePool pool(file);
        Opened opened{pool.openingLoss(), std::nullopt};
        opened.rows = pool.read([](DatabaseConnection& db) -> std::optional<std::int64_t> {
            // Counting a missing table would throw, so the schema is asked first; a lost log can
            // take the CREATE TABLE with it.
            if (db.fetchValue<std::int64_t>("SELECT count(*) FROM sqlite_master WHERE name = 't'") == 0)
                return std::nullopt;
            return db.fetchValue<std::int64_t>("SELECT count(*) FROM t");
        });
        return opened;
    }

    TempDir dir;
    DatabaseConnection source{dir / "source.sqlite", {}};
};

TEST_F(WriteAheadLogCheckTest, AWholeLogOrOnesThatPromiseNothingMoreAreNotReported) {
    const std::string whole = "the whole log";
    const std::string closed = "a database closed in order";
    const std::string emptyLog = "an empty log beside a file with tables";
    const std::string fresh = "a new file";
    for (const std::string& kind : {whole, closed, emptyLog, fresh}) {
        SCOPED_TRACE(kind);
        fs::path file = crashedCopy();
        std::int64_t rows = inserts;
        if (kind == closed) {
            // Closing the only connection to the copy moves the log into the file and removes it,
            // which is the orderly end that the next assertion confirms.
            DatabaseConnection(file, {}).close();
            ASSERT_FALSE(fs::exists(WriteAheadLogCheck::logPath(file)));
        } else if (kind == emptyLog) {
            DatabaseConnection(file, {}).close();
            test::writeFile(WriteAheadLogCheck::logPath(file), "");
        } else if (kind == fresh) {
            file = dir / "fresh.sqlite";
            // Stands for "no table", matching the value_or(-1) below, so that one comparison
            // serves all four kinds.
            rows = -1;
        }
        const Opened opened = open(file);
        EXPECT_EQ(opened.loss, std::nullopt);
        EXPECT_EQ(opened.rows.value_or(-1), rows);
    }
}

TEST_F(WriteAheadLogCheckTest, AnUncommittedTailAndFramesOfAnEarlierGenerationAreNotReported) {
    // A transaction too large for the page cache spills its pages into the
    // log before it commits; killed then, those frames were never promised.
    source.executeScript("PRAGMA cache_size = 2");
    source.execute("BEGIN");
    // 200 rows of 2000 bytes are about 400,000 bytes, far more than the two pages the cache may
    // hold.
    for (int row = 0; row < 200; ++row)
        source.execute("INSERT INTO t (value) VALUES (?)", {std::string(2000, 'x')});
    const auto spilled = WriteAheadLogCheck::Log::read(WriteAheadLogCheck::logPath(sourcePath()));
    ASSERT_GT(spilled.frames, spilled.commitFrames.back()) << "frames after the last commit";
    // The files are copied while the transaction is still open, so the copy has the spilled frames
    // without a commit; only the five rows from SetUp count.
    Opened opened = open(crashedCopy());
    EXPECT_EQ(opened.loss, std::nullopt);
    EXPECT_EQ(opened.rows, static_cast<std::int64_t>(inserts));
    source.execute("ROLLBACK");

    // Copied in full, the log starts again at its first frame with new
    // salts; the frames after the new ones, commits among them, are the
    // earlier generation's.
    int logFrames = 0;
    int done = 0;
    // RESTART copies every frame and makes the next write begin at the first frame again, but does
    // not shorten the file, so the old frames stay behind the new one.
    ASSERT_EQ(sqlite3_wal_checkpoint_v2(source.handle(), "main", SQLITE_CHECKPOINT_RESTART, &logFrames, &done),
              SQLITE_OK);
    source.execute("INSERT INTO t (value) VALUES ('after the restart')");
    const auto restarted = WriteAheadLogCheck::Log::read(WriteAheadLogCheck::logPath(sourcePath()));
    // The single insert changes one page and so takes one frame. The old commits further on carry
    // the earlier salts and must not be listed, although the frame count still covers them.
    ASSERT_EQ(restarted.commitFrames, std::vector<std::uint32_t>{1});
    ASSERT_GT(restarted.frames, 10u);
    opened = open(crashedCopy());
    EXPECT_EQ(opened.loss, std::nullopt);
    EXPECT_EQ(opened.rows, static_cast<std::int64_t>(inserts) + 1);
}

TEST_F(WriteAheadLogCheckTest, CommitsCutOffByAFrameThatDoesNotCheckAreReported) {
    const fs::path file = crashedCopy();
    const fs::path log = WriteAheadLogCheck::logPath(file);
    const auto read = WriteAheadLogCheck::Log::read(log);
    ASSERT_EQ(read.state, WriteAheadLogCheck::Log::State::valid);
    // The table's commit, then one per insert.
    ASSERT_EQ(read.commitFrames.size(), inserts + 1);
    // Index 0 is the table's commit, and 1 and 2 are the first two inserts. Of the six commits
    // this leaves three cut off: the third, fourth and fifth inserts.
    const std::uint32_t kept = read.commitFrames[2];  // the table and two rows
    // Skips the 24-byte frame header and lands 100 bytes into the page. A frame's checksum covers
    // its page and builds on the frames before it, so everything from here on is unusable.
    overwrite(log, frameOffset(kept + 1) + 24 + 100, "damage");

    const Opened opened = open(file);
    EXPECT_EQ(opened.rows, 2);
    ASSERT_TRUE(opened.loss);
    EXPECT_EQ(*opened.loss, log.string() + " holds 3 commits that could not be replayed: a frame past frame " +
                                std::to_string(kept) + " of " + std::to_string(read.frames) + " does not check, so " +
                                file.string() + " lacks what they wrote");
}

TEST_F(WriteAheadLogCheckTest, ALogWhoseHeaderDoesNotCheckIsReported) {
    const struct {
        const char* name;
        std::uintmax_t offset;
        std::string bytes;
        const char* damage;
    } cases[] = {
        {"a changed salt", 16, "salt", "its header's checksum does not match"},
        {"no magic number", 0, std::string(32, '\0'), "its header does not begin with the log's magic number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = crashedCopy();
        const fs::path log = WriteAheadLogCheck::logPath(file);
        overwrite(log, c.offset, c.bytes);
        // The size is taken before the pool opens the copy, since opening may change the log while
        // the message must give the size found.
        const auto bytes = fs::file_size(log);
        const Opened opened = open(file);
        EXPECT_EQ(opened.rows, std::nullopt) << "nothing of the log was replayed";
        EXPECT_EQ(opened.loss, log.string() + " (" + std::to_string(bytes) + " bytes) could not be replayed: " +
                                   c.damage + ", so nothing written to it since the last checkpoint is in " +
                                   file.string());
    }
    const fs::path file = crashedCopy();
    // 20 bytes are fewer than the 32 of the header, so there is no complete header to check.
    fs::resize_file(WriteAheadLogCheck::logPath(file), 20);
    const auto loss = open(file).loss;
    ASSERT_TRUE(loss);
    EXPECT_NE(loss->find("could not be replayed: it is shorter than its header"), std::string::npos) << *loss;
}

TEST_F(WriteAheadLogCheckTest, AFileWithoutTablesWhoseLogIsGoneIsReported) {
    const fs::path file = crashedCopy(/*withLog=*/false);
    // Every commit of the source was still in its log, so the main file copied alone has no table,
    // and this is the sign by which the loss is recognised.
    const Opened opened = open(file);
    EXPECT_EQ(opened.rows, std::nullopt);
    EXPECT_EQ(opened.loss, file.string() + " holds no tables and has no write-ahead log beside it: what was written " +
                               "to it was in " + WriteAheadLogCheck::logPath(file).string() + ", which is gone");
}

}  // namespace
}  // namespace quillbox
