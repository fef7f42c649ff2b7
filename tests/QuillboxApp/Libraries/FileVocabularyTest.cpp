/*
 * Checks FileVocabulary against a real dictionary.json in a temporary folder, through its two ways
 * of reading. The lenient one, currentRules() together with status(), hands out a list even when
 * the file is bad and reports the trouble in the status. The strict one, loadEntries(), throws a
 * WriteError instead. Most tests change the file behind the library's back and then read through
 * the same object, so what it remembers matters as much as what is on disk. Several move the
 * modification time forward by hand, because a file with the same time and size is not read again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QuillboxApp/Libraries/FileVocabulary.hpp"
#include "support/HostileFiles.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using Status = FileVocabulary::Status;
using Kind = FileVocabulary::WriteError::Kind;

using test::writeFile;

// The second entry carries an extra "note" key holding a list, so the tests that load this text
// also show that unknown keys are passed over.
const std::string twoSpellings =
    "[\n"
    "  { \"heard\": \"quill box\", \"written\": \"Quillbox\", \"starred\": false },\n"
    "  { \"heard\": \"hush well\", \"written\": \"Hushwell\", \"starred\": true, \"note\": [1, 2] }\n"
    "]\n";

// One object lives through the file's appearance and its removal, so each reading has to look at
// the disk again. Removal empties the rules, unlike a broken file, which leaves the last good ones
// in force.
TEST(FileVocabulary, MissingFileIsEmptyUntilTheFileAppears) {
    test::TempDir dir;
    FileVocabulary words(dir / "dictionary.json");
    EXPECT_TRUE(words.currentRules().empty());
    EXPECT_EQ(words.status(), Status::missing());

    writeFile(dir / "dictionary.json", twoSpellings);
    std::vector<DictionaryRule> expected = {{"quill box", "Quillbox", false}, {"hush well", "Hushwell", true}};
    EXPECT_EQ(words.currentRules(), expected);
    EXPECT_EQ(words.status(), Status::loaded(2));
    EXPECT_EQ(words.loadEntries(), expected);

    std::filesystem::remove(dir / "dictionary.json");
    EXPECT_TRUE(words.currentRules().empty());
    EXPECT_EQ(words.status(), Status::missing());
    // To the strict reading a missing file is an empty list and no error.
    EXPECT_TRUE(words.loadEntries().empty());
}

// A snapshot handed out stays as it was while writes, hand edits and removal
// replace the library's own; an unchanged file hands out the same list.
TEST(FileVocabulary, SnapshotsStayIntactWhileTheLibraryMovesOn) {
    test::TempDir dir;
    std::filesystem::path path = dir / "dictionary.json";
    writeFile(path, twoSpellings);
    FileVocabulary words(path);
    const std::vector<DictionaryRule> original = {{"quill box", "Quillbox", false}, {"hush well", "Hushwell", true}};
    const RulesSnapshot before = words.currentRules();
    const RulesSnapshot again = words.currentRules();
    // Compares addresses, not contents: both snapshots must refer to one list object, so reading
    // an unchanged file builds no second list.
    EXPECT_EQ(&again.list(), &before.list());

    ASSERT_EQ(words.add("zorbex", "Zorbix"), FileVocabulary::SaveResult::added);
    const RulesSnapshot added = words.currentRules();
    EXPECT_EQ(before, original);
    // Stops the test here when the size is wrong, since added[2] would then read past the end. The
    // new entry comes last and is not starred.
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[2], DictionaryRule("zorbex", "Zorbix", false));

    writeFile(path, R"([{"heard":"by hand","written":"ByHand"}])");
    // Two seconds forward makes the time differ even where the file system's clock is too coarse
    // to tell two quick writes apart. The entry written above has no "starred" key, which reads as
    // false.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    EXPECT_EQ(words.currentRules(), (std::vector<DictionaryRule>{{"by hand", "ByHand", false}}));
    std::filesystem::remove(path);
    EXPECT_TRUE(words.currentRules().empty());
    EXPECT_EQ(before, original);
    EXPECT_EQ(added.size(), 3u);
}

// Both versions have the same length and differ only in their letters, so once the old time is put
// back neither time nor size gives the change away.
TEST(FileVocabulary, AFileWithTheSameTimeAndSizeIsNotReadAgain) {
    test::TempDir dir;
    std::filesystem::path path = dir / "dictionary.json";
    writeFile(path, R"([{"heard":"aa","written":"AA"}])");
    FileVocabulary words(path);
    ASSERT_EQ(words.currentRules(), (std::vector<DictionaryRule>{{"aa", "AA", false}}));
    // Taken before the second write, which gives the file a new time.
    auto stamp = std::filesystem::last_write_time(path);

    writeFile(path, R"([{"heard":"bb","written":"BB"}])");
    std::filesystem::last_write_time(path, stamp);
    // The old AA rule is the right answer here: it shows that the library went by time and size
    // and did not parse the file.
    EXPECT_EQ(words.currentRules(), (std::vector<DictionaryRule>{{"aa", "AA", false}}));

    // Only the time moves; the contents have been the BB version since the write above. That alone
    // is enough to have the file read.
    std::filesystem::last_write_time(path, stamp + std::chrono::seconds(2));
    EXPECT_EQ(words.currentRules(), (std::vector<DictionaryRule>{{"bb", "BB", false}}));
}

// Each case takes one object from a good file to a broken one and on to a mended one. The "good"
// rule is no longer on disk in the middle step, so it can only come from what the object kept.
TEST(FileVocabulary, ABrokenFileKeepsTheLastGoodRulesAndTellsWhy) {
    struct BrokenCase {
        std::string contents;
        std::string detail;
    };
    // An absent key is named in the detail, while a wrong type, null included, gets the general
    // text about the list's shape. One bad element spoils the whole file: in the case ending in
    // "b" the valid first entry is not taken over either.
    const BrokenCase cases[] = {
        {R"({"heard":"a","written":"A"})", "expected a list of {heard, written} entries"},
        {R"([{"written":"A"}])", "missing \"heard\""},
        {R"([{"heard":"a"}])", "missing \"written\""},
        {R"([{"heard":1,"written":"A"}])", "expected a list of {heard, written} entries"},
        {R"([{"heard":null,"written":"A"}])", "expected a list of {heard, written} entries"},
        {R"([{"heard":"a","written":"A","starred":"yes"}])", "expected a list of {heard, written} entries"},
        {R"([{"heard":"a","written":"A"},"b"])", "expected a list of {heard, written} entries"},
        {"[{\"heard\":\"a\",", "The given data was not valid JSON."},
        {"", "The given data was not valid JSON."},
    };
    for (const BrokenCase& c : cases) {
        test::TempDir dir;
        std::filesystem::path path = dir / "dictionary.json";
        writeFile(path, R"([{"heard":"good","written":"Good","starred":true}])");
        FileVocabulary words(path);
        // Makes sure that the good version has been read before it is overwritten; without that
        // there would be no rules to fall back on.
        ASSERT_EQ(words.status(), Status::loaded(1));

        writeFile(path, c.contents);
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
        EXPECT_EQ(words.currentRules(), (std::vector<DictionaryRule>{{"good", "Good", true}})) << c.contents;
        EXPECT_EQ(words.status(), Status::error(c.detail)) << c.contents;

        // Fixing the file brings its rules back.
        writeFile(path, R"([])");
        // Ten seconds where the broken version got five: the write sets the time back to the
        // present, so another five could land on the very time the library already knows.
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
        EXPECT_TRUE(words.currentRules().empty());
        // An empty list is a good file with no entries, which the status keeps apart from a
        // missing one.
        EXPECT_EQ(words.status(), Status::loaded(0));
    }
}

// The counterpart of the test above: with no good version read earlier, the rules to fall back on
// are the empty list.
TEST(FileVocabulary, ABrokenFileFromTheStartGivesNoRules) {
    test::TempDir dir;
    writeFile(dir / "dictionary.json", "not json");
    FileVocabulary words(dir / "dictionary.json");
    EXPECT_TRUE(words.currentRules().empty());
    EXPECT_EQ(words.status(), Status::error("The given data was not valid JSON."));
}

// Everything here that the strict reading would refuse gets through: a blank heard, a blank
// written, and "a b" beside "A  B", which count as the same phrase there. A null "starred" reads
// as false, although the string "yes" breaks the file.
TEST(FileVocabulary, LenientReadingKeepsBlankAndRepeatedEntries) {
    test::TempDir dir;
    writeFile(dir / "dictionary.json", R"([{"heard":"  ","written":"X"},{"heard":"a b","written":"AB"},
        {"heard":"A  B","written":"ab"},{"heard":"c","written":" ","starred":null,"extra":1}])");
    FileVocabulary words(dir / "dictionary.json");
    std::vector<DictionaryRule> expected = {
        {"  ", "X", false}, {"a b", "AB", false}, {"A  B", "ab", false}, {"c", " ", false}};
    EXPECT_EQ(words.currentRules(), expected);
    EXPECT_EQ(words.status(), Status::loaded(4));
}

// The strict reading words its errors for the person editing. A missing key gets the general text
// here, where the lenient status names the key.
TEST(FileVocabulary, StrictReadingRefusesWhatEditorsCannotWorkOn) {
    struct StrictCase {
        std::string contents;
        std::string description;
    };
    const std::string prefix = "The spelling library could not be read: ";
    const std::string suffix = ". Fix dictionary.json and reload it.";
    // Each description is prefix, reason and suffix, so the first case reads "The spelling library
    // could not be read: not valid JSON. Fix dictionary.json and reload it." In the last case
    // "Quill  Box" and "quill box" clash although case and spacing differ, and their different
    // written forms do not save them.
    const StrictCase cases[] = {
        {"nope", prefix + "not valid JSON" + suffix},
        {R"({"heard":"a","written":"A"})", prefix + "expected a list of {heard, written} entries" + suffix},
        {R"([{"heard":"a"}])", prefix + "expected a list of {heard, written} entries" + suffix},
        {R"([{"heard":"a","written":"A","starred":1}])",
         prefix + "expected a list of {heard, written} entries" + suffix},
        {R"([{"heard":" ","written":"A"}])", prefix + "a spelling has a blank heard or written field" + suffix},
        {R"([{"heard":"a","written":" \n"}])", prefix + "a spelling has a blank heard or written field" + suffix},
        {R"([{"heard":"Quill  Box","written":"A"},{"heard":"quill box","written":"B"}])",
         prefix + "more than one spelling has the same heard phrase" + suffix},
    };
    for (const StrictCase& c : cases) {
        test::TempDir dir;
        writeFile(dir / "dictionary.json", c.contents);
        FileVocabulary words(dir / "dictionary.json");
        try {
            words.loadEntries();
            // Reached only when nothing was thrown; without it a case that loads would pass
            // unnoticed.
            ADD_FAILURE() << "loaded: " << c.contents;
        } catch (const FileVocabulary::WriteError& error) {
            EXPECT_EQ(error.kind(), Kind::malformed) << c.contents;
            EXPECT_EQ(std::string(error.what()), c.description);
        }
    }
}

TEST(FileVocabulary, AnUnreadableFileFailsTheStrictReading) {
    test::TempDir dir;
    // A folder in the file's place exists but cannot be read as a file.
    std::filesystem::create_directory(dir / "dictionary.json");
    FileVocabulary words(dir / "dictionary.json");
    EXPECT_TRUE(words.currentRules().empty());
    EXPECT_TRUE(std::holds_alternative<Status::Error>(words.status().value));
    try {
        words.loadEntries();
        ADD_FAILURE() << "read a folder";
    } catch (const FileVocabulary::WriteError& error) {
        // The kind tells a file that could not be read from a malformed one, whose text was read
        // and then refused.
        EXPECT_EQ(error.kind(), Kind::failed);
        EXPECT_FALSE(std::string(error.what()).empty());
    }
}

TEST(FileVocabulary, HostileFilesKeepTheLastGoodRulesAndFailTheStrictReading) {
    for (const auto& hostile : test::hostileFiles()) {
        SCOPED_TRACE(hostile.name);
        test::TempDir dir;
        const std::vector<DictionaryRule> good = {{"quill box", "Quillbox", false}, {"hush well", "Hushwell", true}};
        std::filesystem::path path = dir / "dictionary.json";
        writeFile(path, twoSpellings);
        FileVocabulary words(path);
        // Loads the good rules before the file is replaced, so that the readings below have
        // something to keep.
        ASSERT_EQ(words.currentRules(), good);
        // The last two arguments open and close a one-entry list, with the written text left open
        // between them. A kind for which makeHostile returns false is skipped.
        if (!test::makeHostile(hostile.kind, path, FileVocabulary::maxFileBytes, R"([{"heard": "a", "written": ")",
                          R"("}])"))
            continue;
        const bool deep = hostile.kind == test::Hostile::deepNesting;
        // JSON nested too deep is malformed; the rules for files name the file.
        const std::string detail = deep ? "JSON nested deeper than 64 levels" : path.string();
        test::expectPromptReturn(path, [&] {
            EXPECT_EQ(words.currentRules(), good);
            // The local copy keeps alive the variant that get_if points into.
            const Status status = words.status();
            const auto* error = std::get_if<Status::Error>(&status.value);
            // Leaves only the lambda, before the null pointer would be followed; the loop then
            // goes on with the next kind of file.
            ASSERT_NE(error, nullptr);
            EXPECT_TRUE(error->detail.starts_with(detail)) << error->detail;
            try {
                words.loadEntries();
                ADD_FAILURE() << "loaded";
            } catch (const FileVocabulary::WriteError& failure) {
                EXPECT_EQ(failure.kind(), deep ? Kind::malformed : Kind::failed);
                EXPECT_NE(std::string(failure.what()).find(detail), std::string::npos) << failure.what();
            }
        });
    }
}

// A symlink loop in the file's place is no missing file: the status and the
// strict reading say why it cannot be used.
TEST(FileVocabulary, ASymlinkLoopIsAnErrorNotAMissingFile) {
    test::TempDir dir;
    const std::filesystem::path path = dir / "dictionary.json";
    // The target is relative and so is looked up in the link's own folder, where it names the link
    // itself.
    std::filesystem::create_symlink("dictionary.json", path);
    FileVocabulary words(path);
    EXPECT_TRUE(words.currentRules().empty());
    const Status status = words.status();
    const auto* error = std::get_if<Status::Error>(&status.value);
    ASSERT_NE(error, nullptr) << "counted as missing";
    EXPECT_TRUE(error->detail.starts_with(path.string())) << error->detail;
    // The usual system text for this failure, "Too many levels of symbolic links", contains these
    // words.
    EXPECT_NE(error->detail.find("symbolic links"), std::string::npos) << error->detail;
    EXPECT_THROW(words.loadEntries(), FileVocabulary::WriteError);
}

// The first two texts are fixed, while invalid() passes on the text it is given unchanged.
TEST(FileVocabulary, ErrorTextsOfTheOtherCases) {
    EXPECT_STREQ(FileVocabulary::WriteError::changed().what(),
                 "This spelling changed outside the editor. Reload the library before saving or deleting it.");
    EXPECT_STREQ(FileVocabulary::WriteError::staleUndo().what(),
                 "Your saved spellings changed, so this can't be undone.");
    EXPECT_STREQ(FileVocabulary::WriteError::invalid("Enter the spelling to use.").what(),
                 "Enter the spelling to use.");
}

}  // namespace
}  // namespace quillbox
