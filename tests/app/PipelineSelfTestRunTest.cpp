// The quillbox program run for real on recordings: its headless dictation run
// writes the summary and cleaner lines, one history row and the take's WAV.

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "support/AudioTestFiles.hpp"
#include "support/DamagedModelFiles.hpp"
#include "support/QuillboxRun.hpp"
#include "support/TempDir.hpp"


namespace {

// A recording installed on the system rather than kept with the tests. Tests that need recognised
// words assert that it exists before they start the program, so a machine without it fails there
// and not with a confusing run.
const std::filesystem::path speechSample =
    "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";

// A run, with the value of `key=` in its summary line.
struct ProgramRun : quillbox::test::ProgramRun {
    // The value of `key=` in the summary line, up to the next blank.
    std::string summaryField(const std::string& key) const {
        // An absent summary and a duplicated one both give an empty string, so a comparison with
        // an expected value fails instead of reading an arbitrary line.
        const auto summary = linesWith("pipeline selftest transcript=");
        if (summary.size() != 1) return {};
        // The blank before the key keeps a short key such as db from matching the tail of a longer
        // one. The value ends at the next blank, so this suits numbers, flags and paths without
        // blanks; a transcript of several words would be cut to its first. The match holds
        // iterators into summary[0], which is why the lines are kept in a local that outlives it.
        const std::smatch match = [&] {
            std::smatch m;
            std::regex_search(summary[0], m, std::regex(" " + key + "=([^ ]*)"));
            return m;
        }();
        return match.empty() ? std::string() : match[1].str();
    }
};

// GoogleTest builds a new fixture object per test, so tests do not see one another's folders. Runs
// started within one test share them: run folders add up in dir/tmp, and the model cache of one
// run is there for the next.
class PipelineSelfTestRun : public ::testing::Test {
protected:
    // The folders have to exist before the first run. runFolders() also depends on this, because
    // directory_iterator throws when dir/tmp is missing.
    void SetUp() override {
        for (const char* sub : {"tmp", "config", "data", "cache", "home"}) {
            std::filesystem::create_directories(dir / sub);
        }
    }

    // No value for temporaryDirectory and an empty string are different requests: the first leaves
    // the choice to runQuillbox, the second asks for a temporary directory whose path is empty.
    // Tests that need their own time limit call runQuillbox directly, as this helper takes none.
    ProgramRun quillbox(std::vector<std::string> switches, std::optional<std::string> temporaryDirectory = {}) {
        return {quillbox::test::runQuillbox(QB_QUILLBOX, dir.path(), switches, std::move(temporaryDirectory))};
    }

    // The run folders made in the temporary directory.
    std::vector<std::filesystem::path> runFolders() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "tmp")) found.push_back(entry.path());
        return found;
    }

    quillbox::test::TempDir dir;
};

// The status and id of every history row.
std::vector<std::pair<std::string, std::string>> historyRows(const std::filesystem::path& database) {
    // The id is the first of each pair and the status the second, in the order of the SELECT. An
    // unreadable database or a missing table gives no rows, which the callers' check for exactly
    // one row then reports.
    sqlite3* db = nullptr;
    std::vector<std::pair<std::string, std::string>> rows;
    // Read-only, so a wrong path is an error here and does not create an empty database.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails, and it has to be closed all the
        // same.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id, status FROM dictation", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // The text pointers are valid just until the next step, so the row is copied into
            // strings here.
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                              reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        }
    }
    // The statement goes before the connection, since sqlite3_close refuses while one is still
    // open. After a failed prepare it is null, which finalize accepts.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// A 16 kHz mono 16-bit PCM WAV file of silence.
void writeSilentWav(const std::filesystem::path& file, std::uint32_t samples) {
    std::ofstream out(file, std::ios::binary);
    // The bytes go out in the machine's own order, which gives a valid WAV on a little-endian
    // machine.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 bytes of header follow, then two bytes
    // per sample. For 48000 samples that is 96036.
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    // The format chunk: 16 bytes long, PCM, one channel, 16000 samples a second, 32000 bytes a
    // second (16000 times 2), 2 bytes per frame, 16 bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(samples * 2);
    const std::vector<char> zeros(samples * 2, 0);
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

// Follows one take through its outputs: the summary line gives the text and the paths, the paths
// lead to the database and the audio folder, and the row's id names the WAV. The closing line must
// repeat the same text and paths.
TEST_F(PipelineSelfTestRun, ARecordingOfSpeechEndsAsAnInsertedTakeWithItsAudio) {
    ASSERT_TRUE(std::filesystem::exists(speechSample));
    const ProgramRun run = quillbox({"--pipeline-selftest", speechSample.string(), "--cleanup-level", "basic"});
    ASSERT_EQ(run.exitStatus, 0) << ::testing::PrintToString(run.lines);

    const auto summary = run.linesWith("pipeline selftest transcript=\"");
    ASSERT_EQ(summary.size(), 1u) << ::testing::PrintToString(run.lines);
    // Recognised words (the recording is read English prose), in order in time.
    const std::regex transcript("transcript=\"([a-z' ]+)\" cleaned=\"([^\"]+)\" words=([0-9]+)");
    std::smatch words;
    ASSERT_TRUE(std::regex_search(summary[0], words, transcript)) << summary[0];
    // A loose lower bound, so the test does not depend on the exact words the recogniser finds.
    EXPECT_GE(std::stoi(words[3].str()), 5) << summary[0];
    EXPECT_EQ(run.summaryField("monotonic"), "true");
    EXPECT_NE(run.summaryField("asrMs"), "none");
    EXPECT_EQ(run.linesWith("pipeline selftest cleaner=").size(), 1u);
    EXPECT_TRUE(run.linesWith("pipeline selftest failed").empty());

    const std::filesystem::path database = run.summaryField("db");
    const std::filesystem::path archive = run.summaryField("archive");
    // The database lies in a run folder directly inside the test's temporary directory: dir/tmp,
    // then the run folder, then the file.
    ASSERT_EQ(database.parent_path().parent_path(), dir / "tmp");
    EXPECT_EQ(database.filename(), "quillbox.sqlite");
    EXPECT_EQ(archive, database.parent_path() / "audio");
    // The run's folder holds the user's voice: its owner alone may read it.
    EXPECT_EQ(std::filesystem::status(database.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    const auto rows = historyRows(database);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].second, "inserted");
    EXPECT_TRUE(std::filesystem::is_regular_file(archive / (rows[0].first + ".wav")));

    // The log names the recogniser that ran, and the last line tells a reader
    // what was heard, what the cleanup made and where the history went.
    const auto ready = run.linesWith("engine parakeet-tdt-v3 ready, load ");
    ASSERT_EQ(ready.size(), 1u) << ::testing::PrintToString(run.lines);
    EXPECT_NE(ready[0].find(": pocketsphinx US English"), std::string::npos) << ready[0];
    const std::string verdict = "pipeline selftest PASS: heard \"" + words[1].str() + "\", the cleanup made \"" +
                                words[2].str() + "\"; the take is in the history " + database.string() +
                                ", its audio in " + archive.string();
    EXPECT_TRUE(run.lines.back().ends_with(verdict)) << run.lines.back();
}

// The levels that need a language model, which does not run here, give the
// take the rule-based text without waiting for a model (the wait's limit is
// ten minutes, past the deadline here).
TEST_F(PipelineSelfTestRun, AModelLevelGetsTheRuleBasedTextWithoutWaiting) {
    ASSERT_TRUE(std::filesystem::exists(speechSample));
    for (const std::string level : {"light", "medium"}) {
        SCOPED_TRACE(level);
        // 240 seconds is well above a normal run and well below the ten-minute wait, so a run that
        // did wait for a model would hit this limit.
        const ProgramRun run{quillbox::test::runQuillbox(
            QB_QUILLBOX, dir.path(), {"--pipeline-selftest", speechSample.string(), "--cleanup-level", level}, {},
            std::chrono::seconds(240))};
        ASSERT_EQ(run.exitStatus, 0) << ::testing::PrintToString(run.lines);
        const auto unavailable = run.linesWith("pipeline selftest cleaner=unavailable(reason: ");
        ASSERT_EQ(unavailable.size(), 1u) << ::testing::PrintToString(run.lines);
        // The reason names what this build lacks, not another platform's runtime.
        EXPECT_NE(unavailable[0].find("need a language-model runtime, which this Linux build does not include"),
                  std::string::npos)
            << unavailable[0];
        EXPECT_EQ(unavailable[0].find("MLX"), std::string::npos) << unavailable[0];
        // Both levels run in the same temporary directory, so a single row here also shows that
        // the second run did not add to the first one's history.
        const auto rows = historyRows(run.summaryField("db"));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].second, "inserted");
    }
}

TEST_F(PipelineSelfTestRun, SilenceEndsAsAnEmptyTake) {
    const auto silence = dir / "silence.wav";
    // Three seconds at 16000 samples a second, 48000 samples, which the summary reports as
    // clipS=3.00.
    writeSilentWav(silence, 3 * 16000);
    const ProgramRun run = quillbox({"--pipeline-selftest", silence.string(), "--cleanup-level", "basic"});
    ASSERT_EQ(run.exitStatus, 0) << ::testing::PrintToString(run.lines);
    const auto summary = run.linesWith("pipeline selftest transcript=");
    ASSERT_EQ(summary.size(), 1u) << ::testing::PrintToString(run.lines);
    // asrMs=none is the opposite of what the speech test requires. The expected text stops at
    // voicedMs= and leaves its value open.
    EXPECT_NE(summary[0].find("transcript=\"\" cleaned=\"\" words=0 timings=0 monotonic=true lastEndS=0.00 "
                              "clipS=3.00 asrMs=none voicedMs="),
              std::string::npos)
        << summary[0];
    const auto rows = historyRows(run.summaryField("db"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].second, "empty");
}

// A damaged model file in the cache fails the run at once with the file's
// name, never ends the process from inside the recogniser, blocks or spins;
// the next run has the installed model in its place.
TEST_F(PipelineSelfTestRun, ADamagedModelFileFailsTheRunNamingItAndTheNextRunHasTheInstalledModel) {
    const std::filesystem::path models = dir / "cache" / quillbox::test::cachedSpeechModel;
    for (const auto& c : quillbox::test::damagedModelStarts()) {
        SCOPED_TRACE(c.file);
        // Refilled on each pass, so the damage of the case before does not carry over and the
        // error names this case's file.
        quillbox::test::fillModelCache(models);
        // A case whose damage could not be applied is skipped, since its run would have nothing to
        // fail on.
        if (!quillbox::test::damageModelFile(c.kind, models / c.file)) continue;
        const ProgramRun run = {quillbox::test::runQuillbox(QB_QUILLBOX, dir.path(),
                                                            {"--pipeline-selftest", speechSample.string()}, {},
                                                            std::chrono::seconds(60))};
        ASSERT_EQ(run.exitStatus, 1) << ::testing::PrintToString(run.lines);
        const std::string named = "The speech model file " + (models / c.file).string() + " " + c.reason;
        const auto failed = run.linesWith("pipeline selftest failed: ");
        ASSERT_EQ(failed.size(), 1u) << ::testing::PrintToString(run.lines);
        EXPECT_NE(failed[0].find(named), std::string::npos) << failed[0];
        const auto engine = run.linesWith("[engine] error: engine parakeet-tdt-v3 failed: ");
        ASSERT_EQ(engine.size(), 1u) << ::testing::PrintToString(run.lines);
        EXPECT_NE(engine[0].find(named), std::string::npos) << engine[0];
        // Has to come before the successful run below, which leaves its folder in the same place.
        EXPECT_TRUE(runFolders().empty());
    }

    // The cache is left as the last case made it, so this run has to recover by itself. The
    // symlink checked at the end shows that the installed model is back in place.
    const ProgramRun next = quillbox({"--pipeline-selftest", speechSample.string()});
    EXPECT_EQ(next.exitStatus, 0) << ::testing::PrintToString(next.lines);
    EXPECT_EQ(next.linesWith("pipeline selftest transcript=").size(), 1u);
    EXPECT_TRUE(std::filesystem::is_symlink(models / "en-us"));
}

TEST_F(PipelineSelfTestRun, AMissingFileFailsOnceWithStatusOneAndMakesNoFolder) {
    const ProgramRun run = quillbox({"--pipeline-selftest", (dir / "no such file.wav").string()});
    EXPECT_EQ(run.exitStatus, 1);
    const auto failed = run.linesWith("pipeline selftest failed: ");
    ASSERT_EQ(failed.size(), 1u) << ::testing::PrintToString(run.lines);
    const std::string expected = "audio file \"" + (dir / "no such file.wav").string() +
                                 "\": The audio file could not be read. Your original is unchanged. "
                                 "(there is no such file)";
    EXPECT_NE(failed[0].find(expected), std::string::npos) << failed[0];
    EXPECT_TRUE(run.linesWith("pipeline selftest transcript=").empty());
    EXPECT_TRUE(runFolders().empty());
    EXPECT_TRUE(run.linesWith("pipeline selftest PASS").empty());
    EXPECT_NE(run.lines.back().find("pipeline selftest failed: "), std::string::npos) << "the last line says what failed";
}

TEST_F(PipelineSelfTestRun, FilesTheDecoderRefusesFailOnceWithItsMessage) {
    // 660 seconds, one minute over the ten-minute limit.
    quillbox::test::makeToneFile(dir / "eleven minutes.wav", 660.0, 8'000, 1);
    // 2 KB of samples whose header claims 1 Hz: 1,000 seconds.
    quillbox::test::writeWav(dir / "one hertz.wav", 1, 1, 1, 16, std::vector<std::uint8_t>(2'000, 0));
    ASSERT_EQ(::mkfifo((dir / "no writer.wav").c_str(), 0600), 0);  // opening it would wait for a writer
    std::ofstream(dir / "notes.txt") << "not audio";
    struct Case {
        const char* file;
        const char* message;
    };
    // The two long files reach the same message in different ways: one really holds that much
    // sound, the other just claims it through its sample rate.
    const Case cases[] = {
        {"eleven minutes.wav", "Choose an audio file no longer than 10 minutes."},
        {"one hertz.wav", "Choose an audio file no longer than 10 minutes."},
        {"no writer.wav", "The audio file could not be read. Your original is unchanged."},
        {"notes.txt", "Choose a WAV, AIFF, M4A, FLAC, MP3, Ogg or Opus audio file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ProgramRun run = quillbox({"--pipeline-selftest", (dir / c.file).string()});
        EXPECT_EQ(run.exitStatus, 1) << ::testing::PrintToString(run.lines);
        const auto failed = run.linesWith("pipeline selftest failed: ");
        ASSERT_EQ(failed.size(), 1u) << ::testing::PrintToString(run.lines);
        // The line names the file and keeps the refusal's own message.
        EXPECT_NE(failed[0].find("audio file \"" + (dir / c.file).string() + "\": " + c.message), std::string::npos)
            << failed[0];
        EXPECT_TRUE(runFolders().empty());
    }
}

TEST_F(PipelineSelfTestRun, AnUnusableTemporaryDirectoryFailsOnceNamingIt) {
    ASSERT_TRUE(std::filesystem::exists(speechSample));
    std::ofstream(dir / "a file") << "not a folder";
    struct Case {
        std::string folder;
        const char* reason;
    };
    // The last two are passed on as they stand: a relative path is refused even though the fixture
    // made a folder of that name, and the empty string counts as a set but empty path.
    const Case cases[] = {
        {(dir / "missing").string(), "does not exist"},
        {(dir / "a file").string(), "is not a folder"},
        {"tmp", "is not an absolute path"},
        {"", "is an empty path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("TMPDIR=\"" + c.folder + "\"");
        const ProgramRun run = quillbox({"--pipeline-selftest", speechSample.string()}, c.folder);
        EXPECT_EQ(run.exitStatus, 1) << ::testing::PrintToString(run.lines);
        const auto failed = run.linesWith("pipeline selftest failed: ");
        ASSERT_EQ(failed.size(), 1u) << ::testing::PrintToString(run.lines);
        EXPECT_NE(failed[0].find("temporary directory \"" + c.folder + "\" " + c.reason), std::string::npos)
            << failed[0];
        EXPECT_TRUE(run.linesWith("pipeline selftest transcript=").empty());
    }
}

TEST_F(PipelineSelfTestRun, WithoutAPathItIsANormalLaunchThatNeedsADisplay) {
    const ProgramRun run = quillbox({"--pipeline-selftest"});  // no path: a normal launch
    // Status 2 tells a launch that lacks a display from a self-test that ran and failed, which
    // ends with 1.
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.linesWith("the desktop application needs an X display").size(), 1u)
        << ::testing::PrintToString(run.lines);
}

}  // namespace
