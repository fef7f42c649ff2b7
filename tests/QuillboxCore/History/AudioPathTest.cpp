// The rows name their audio relative to the data folder, so the folder can
// move; rows of older versions that name whole paths still read, and a row's
// path never reaches outside the folder for reading or for removal.

#include <gtest/gtest.h>

#include "ArchiveTestSupport.hpp"
#include "QuillboxCore/History/AudioRetention.hpp"
#include "QuillboxCore/History/DictationRecovery.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace quillbox;

namespace {

constexpr double nowSeconds = 1'750'000'000;
const Instant now = instantFromSecondsSince1970(nowSeconds);

// A take of one second in the archive under the id, as the archive writes it.
fs::path keep(const AudioArchive& archive, const std::string& id) {
    return archive.write(std::vector<float>(AudioArchive::sampleRate, 0.25f), id).url;
}

// The ids whose audio the rows' own paths find, resolved in `dataFolder`.
std::vector<std::string> completedIDs(TranscriptStore& store, const AudioArchive& archive,
                                      const std::vector<std::string>& ids) {
    std::vector<DictationRecord> rows;
    for (const auto& id : ids) rows.push_back(*store.dictation(id));
    std::vector<std::string> found;
    for (const auto& dictation : DictationRecovery::completed(rows, archive, now)) found.push_back(dictation.id);
    return found;
}

}  // namespace

TEST(AudioPath, StoredRelativeInsideTheDataFolderAndWholeOutsideIt) {
    const fs::path folder = "/home/u/.local/share/Quillbox";
    struct Case {
        fs::path file;
        std::string stored;
    };
    for (const Case& c : {
             Case{folder / "audio" / "a.wav", "audio/a.wav"},
             Case{folder / "audio" / ".." / "audio" / "b.wav", "audio/b.wav"},
             Case{"/home/u/.local/share/QuillboxOld/audio/c.wav", "/home/u/.local/share/QuillboxOld/audio/c.wav"},
             Case{"/elsewhere/d.wav", "/elsewhere/d.wav"},
         }) {
        EXPECT_EQ(AudioArchive::storedPath(c.file, folder), c.stored) << c.file;
    }
    struct Resolved {
        std::string stored;
        std::optional<fs::path> file;
    };
    for (const Resolved& c : {
             Resolved{"audio/a.wav", folder / "audio" / "a.wav"},
             Resolved{"/old/place/audio/a.wav", fs::path("/old/place/audio/a.wav")},
             Resolved{"../outside.wav", std::nullopt},
             Resolved{"audio/../../outside.wav", std::nullopt},
             Resolved{"", std::nullopt},
             Resolved{".", std::nullopt},
         }) {
        EXPECT_EQ(AudioArchive::resolvedPath(c.stored, folder), c.file) << c.stored;
    }
}

// A data folder moved to a new place (a new XDG_DATA_HOME, a restored
// backup) keeps the audio of every take: the ones written relative, the ones
// an older version wrote whole while the folder was still at its old place,
// and those it wrote whole before the folder moved.
TEST(AudioPath, AMovedDataFolderKeepsItsAudio) {
    test::TempDir dir;
    const fs::path before = dir / "before" / "Quillbox";
    const fs::path after = dir / "after" / "Quillbox";
    const std::vector<std::string> ids{"relative", "whole-seen-here", "whole-moved-unseen"};
    {
        TranscriptStore store(before / "quillbox.sqlite");
        AudioArchive archive(before);
        for (const auto& id : ids) test::addDictation(store, id, nowSeconds - 60, DictationStatus::inserted);
        keep(archive, "relative");
        store.updateDictation("relative", {{"audio_path", std::string("audio/relative.wav")}});
        store.updateDictation("whole-seen-here", {{"audio_path", keep(archive, "whole-seen-here").string()}});
        store.close();
    }
    {
        // The version that keeps paths relative opens the history once in its old place.
        TranscriptStore store(before / "quillbox.sqlite");
        EXPECT_EQ(store.dictation("whole-seen-here")->audioPath, "audio/whole-seen-here.wav");
        // An older version's row, written after that start.
        store.updateDictation("whole-moved-unseen",
                              {{"audio_path", keep(AudioArchive(before), "whole-moved-unseen").string()}});
        store.close();
    }
    fs::create_directories(after.parent_path());
    fs::rename(before, after);

    TranscriptStore store(after / "quillbox.sqlite");
    AudioArchive archive(after);
    EXPECT_EQ(completedIDs(store, archive, ids), ids);
    EXPECT_EQ(store.dictation("whole-moved-unseen")->audioPath, "audio/whole-moved-unseen.wav");
}

// A row that names a file outside the data folder by its whole path reads it
// as it stands and keeps naming it; one whose relative path climbs out of
// the folder is not followed, neither for reading nor by the retention purge.
TEST(AudioPath, PathsOutsideTheFolderAreReadOnlyWhenWholeAndNeverRemoved) {
    test::TempDir dir;
    const fs::path folder = dir / "Quillbox";
    TranscriptStore store(folder / "quillbox.sqlite");
    AudioArchive archive(folder);
    const fs::path outside = keep(AudioArchive(dir / "other"), "outside");
    const fs::path climbed = dir / "climbed.wav";
    fs::copy_file(outside, climbed);

    test::addDictation(store, "whole-outside", nowSeconds - 30 * 86'400, DictationStatus::inserted, outside.string(),
                       nowSeconds + 86'400);
    test::addDictation(store, "climbing", nowSeconds - 30 * 86'400, DictationStatus::inserted, "../climbed.wav",
                       nowSeconds + 86'400);
    EXPECT_EQ(completedIDs(store, archive, {"whole-outside", "climbing"}), std::vector<std::string>{"whole-outside"});
    EXPECT_EQ(TranscriptStore(folder / "quillbox.sqlite").dictation("whole-outside")->audioPath, outside.string());

    // Old enough and over any cap: the purge takes every eligible file it may.
    test::addDictation(store, "old", nowSeconds - 30 * 86'400, DictationStatus::inserted,
                       std::string("audio/old.wav"));
    keep(archive, "old");
    test::setModified(archive.url("old"), instantFromSecondsSince1970(nowSeconds - 30 * 86'400));
    const AudioRetentionPolicy policy{AudioRetentionAge::days14, AudioRetentionSize::gb2};
    EXPECT_EQ(AudioRetentionMaintenance::prune(archive, store, policy, now), std::vector<std::string>{"old"});
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(climbed));
}
