/*
 * Exercises the phrase library kept in a JSON file, from reading and validation to editing. Tests
 * write a file, build a FilePhrases on its path and compare what comes back with the expected
 * list, message or bytes. Two ways of reading run side by side: load() and reload() throw on a bad
 * file, while currentSnippets() falls back to the last good list. Edits go through save() and
 * delete_(), which compare the phrase the caller saw with the file before writing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Support/Files/Files.hpp"
#include "Support/Json/Json.hpp"
#include "QuillboxApp/Libraries/FilePhrases.hpp"
#include "QuillboxApp/Libraries/FileVocabulary.hpp"
#include "QuillboxApp/Libraries/VocabularyProviding.hpp"
#include "support/HostileFiles.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using FailureKind = FilePhrases::Failure::Kind;

using test::writeFile;

// Builds both input files and the expected bytes after an edit, so its layout and final newline
// must match what save() and delete_() write. It validates nothing, which lets tests put bad
// phrases into a file.
std::string phrasesJson(const std::vector<Snippet>& snippets) {
    Json list = Json::array();
    for (const Snippet& snippet : snippets)
        list.push_back({{"expansion", snippet.expansion}, {"trigger", snippet.trigger}});
    return dumpJson(list, JsonStyle::pretty) + "\n";
}

// The message load() fails with, or "" when it succeeds.
std::string loadFailure(const FilePhrases& phrases) {
    // Only the library's own Failure is turned into text; an exception of another type leaves the
    // helper and fails the test.
    try {
        phrases.load();
        return "";
    } catch (const FilePhrases::Failure& failure) {
        // Reading must report each refusal as invalid; the changed kind belongs to edits.
        EXPECT_EQ(failure.kind(), FailureKind::invalid);
        return failure.what();
    }
}

TEST(FilePhrases, MissingFileIsAnEmptyLibrary) {
    test::TempDir dir;
    FilePhrases phrases(dir / "phrases.json");
    EXPECT_TRUE(phrases.load().empty());
    EXPECT_TRUE(phrases.reload().empty());
    EXPECT_TRUE(phrases.currentSnippets().empty());
}

TEST(FilePhrases, TriggersComeBackCollapsedAndTheFileIsLeftAlone) {
    test::TempDir dir;
    const std::string contents =
        R"([{"trigger":"  my   address ","expansion":" 1 Main St\n","extra":true},{"expansion":"Thanks!","trigger":"sign off"}])";
    // The first trigger loses its outer spaces and has its inner run cut to one, while the
    // expansion keeps its leading space and newline. The unknown member is ignored.
    writeFile(dir / "phrases.json", contents);
    FilePhrases phrases(dir / "phrases.json");
    std::vector<Snippet> expected = {{"my address", " 1 Main St\n"}, {"sign off", "Thanks!"}};
    EXPECT_EQ(phrases.load(), expected);
    EXPECT_EQ(phrases.entries(), expected);
    // Opened as binary so that the comparison sees the bytes as stored.
    std::ifstream in(dir / "phrases.json", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), contents);
}

TEST(FilePhrases, TheSizeLimitIsOneMebibyte) {
    test::TempDir dir;
    std::filesystem::path path = dir / "phrases.json";
    // A valid document padded with spaces to exactly the limit.
    std::string document = R"([{"trigger":"hi","expansion":"hello"}])";
    // The padding is the limit minus the document's own size, so the sum is exactly maxFileBytes
    // and must load. White space after a JSON value is legal, so only the size can decide.
    writeFile(path, document + std::string(FilePhrases::maxFileBytes - document.size(), ' '));
    FilePhrases phrases(path);
    EXPECT_EQ(phrases.load(), (std::vector<Snippet>{{"hi", "hello"}}));
    // One space more puts the file a single byte over.
    writeFile(path, document + std::string(FilePhrases::maxFileBytes - document.size() + 1, ' '));
    EXPECT_EQ(loadFailure(phrases), "The phrase library is larger than 1 MB.");
}

TEST(FilePhrases, HostileFilesFailWithTheLibrarysMessagesAndKeepTheLastGoodList) {
    for (const auto& hostile : test::hostileFiles()) {
        SCOPED_TRACE(hostile.name);
        test::TempDir dir;
        std::filesystem::path path = dir / "phrases.json";
        writeFile(path, phrasesJson({{"sign off", "Thanks"}}));
        FilePhrases phrases(path);
        // Reads the good file before it is spoiled, so there is a last good list to fall back on.
        const std::vector<Snippet> good = phrases.currentSnippets();
        // An empty list here would let the later comparison pass without proving that anything was
        // kept.
        ASSERT_EQ(good.size(), 1u);
        // The two strings are the halves of a valid one-phrase list around its expansion. When the
        // helper returns false the case is skipped.
        if (!test::makeHostile(hostile.kind, path, FilePhrases::maxFileBytes, R"([{"trigger": "hi", "expansion": ")",
                          R"("}])"))
            continue;
        // Too large a file is the one hostile kind with its own message.
        const std::string message = hostile.kind == test::Hostile::oversized
                                        ? "The phrase library is larger than 1 MB."
                                        : "The phrase library could not be read. Fix phrases.json and reload it.";
        test::expectPromptReturn(path, [&] {
            EXPECT_EQ(loadFailure(phrases), message);
            EXPECT_EQ(phrases.currentSnippets(), good);
        });
    }
}

TEST(FilePhrases, FilesThatAreNotAListOfPhrases) {
    const std::string message = "The phrase library could not be read. Fix phrases.json and reload it.";
    // An object in place of the list, a missing expansion, a number as expansion, an array as
    // entry, cut-off JSON, no bytes at all and a byte that UTF-8 does not allow. An empty file is
    // thus an error, unlike a missing one.
    for (const std::string& contents :
         {std::string(R"({"trigger":"a","expansion":"b"})"), std::string(R"([{"trigger":"a"}])"),
          std::string(R"([{"trigger":"a","expansion":2}])"), std::string(R"([["a","b"]])"), std::string("[{"),
          std::string(""), std::string("[\"\xFF\"]")}) {
        test::TempDir dir;
        writeFile(dir / "phrases.json", contents);
        FilePhrases phrases(dir / "phrases.json");
        EXPECT_EQ(loadFailure(phrases), message) << contents;
    }
}

TEST(FilePhrases, EveryPhraseIsValidated) {
    struct ValidationCase {
        std::vector<Snippet> snippets;
        // Empty when the list must load.
        std::string failure;
    };
    // 64 + 1 + 63 = 128 characters, the longest trigger allowed.
    const std::string trigger128 = std::string(64, 'a') + " " + std::string(63, 'b');
    const std::string accent = "e\xCC\x81";  // one character of two scalars
    std::string trigger128Accents;
    // 128 accents take 384 bytes and 256 scalars, yet must pass, so the limit counts characters as
    // a reader sees them.
    for (int i = 0; i < 128; ++i) trigger128Accents += accent;
    // Lengths are measured after spaces are collapsed: the fourth trigger has 133 characters as
    // written and 128 afterwards. Duplicates are found regardless of case and spacing. The last
    // row shows that one bad phrase refuses the whole file, even behind a good one.
    const ValidationCase cases[] = {
        {{{"   ", "text"}}, "Enter a phrase to say."},
        {{{"say", " \n\t"}}, "Enter the text to insert."},
        {{{trigger128, "x"}}, ""},
        {{{"  " + std::string(64, 'a') + "   " + std::string(63, 'b') + " ", "x"}}, ""},
        {{{trigger128 + "b", "x"}}, "Keep the spoken phrase under 129 characters."},
        {{{trigger128Accents, "x"}}, ""},
        {{{trigger128Accents + accent, "x"}}, "Keep the spoken phrase under 129 characters."},
        {{{"say", std::string(16'000, 'x')}}, ""},
        {{{"say", std::string(16'001, 'x')}}, "Keep the replacement under 16,001 characters."},
        {{{"say", "  spaced  "}}, ""},
        {{{"Sign Off", "a"}, {"sign   off", "b"}}, "A phrase with this trigger already exists."},
        {{{"sign off", "a"}, {"other", " "}}, "Enter the text to insert."},
    };
    for (const ValidationCase& c : cases) {
        test::TempDir dir;
        writeFile(dir / "phrases.json", phrasesJson(c.snippets));
        FilePhrases phrases(dir / "phrases.json");
        // The label is cut to 20 bytes because some triggers are hundreds of bytes long.
        EXPECT_EQ(loadFailure(phrases), c.failure) << c.snippets.front().trigger.substr(0, 20);
    }
}

TEST(FilePhrases, TheLastGoodListServesDictationWhileTheFileIsBroken) {
    test::TempDir dir;
    std::filesystem::path path = dir / "phrases.json";
    FilePhrases phrases(path);
    writeFile(path, "not json yet");
    // Nothing good has been read yet, so the fallback is an empty list and not an exception.
    EXPECT_TRUE(phrases.currentSnippets().empty());

    writeFile(path, phrasesJson({{"sign off", "Thanks"}}));
    // The repaired file is picked up without a call to reload().
    EXPECT_EQ(phrases.currentSnippets(), (std::vector<Snippet>{{"sign off", "Thanks"}}));

    writeFile(path, R"({"trigger":"sign off"})");
    EXPECT_EQ(phrases.currentSnippets(), (std::vector<Snippet>{{"sign off", "Thanks"}}));
    // The explicit reload reports the error that currentSnippets() hides, and its failure must not
    // clear the list kept for dictation.
    EXPECT_THROW(phrases.reload(), FilePhrases::Failure);
    EXPECT_EQ(phrases.currentSnippets(), (std::vector<Snippet>{{"sign off", "Thanks"}}));

    // Valid JSON of the right shape, but the two triggers differ only in case, so validation
    // refuses it and the old list stays.
    writeFile(path, phrasesJson({{"a", "1"}, {"A", "2"}}));
    EXPECT_EQ(phrases.currentSnippets(), (std::vector<Snippet>{{"sign off", "Thanks"}}));

    // A missing file is an empty library, and that is a good reading too.
    std::filesystem::remove(path);
    EXPECT_TRUE(phrases.currentSnippets().empty());
}

TEST(FilePhrases, ChangedHasItsOwnText) {
    EXPECT_STREQ(FilePhrases::Failure::changed().what(),
                 "This phrase changed outside the editor. Reload the library before saving or deleting it.");
    EXPECT_EQ(FilePhrases::Failure::changed().kind(), FailureKind::changed);
}

TEST(FilePhrasesEdit, SaveCreatesTheFileAndWritesSortedPrettyJson) {
    test::TempDir dir;
    std::filesystem::path path = dir / "new" / "phrases.json";
    FilePhrases phrases(path);
    // The folder "new" does not exist yet, so save() has to create it. With nullopt as second
    // argument the phrase is added and replaces none.
    phrases.save({"  my   address ", " 1 Main St/2 "}, std::nullopt);
    EXPECT_EQ(readFile(path),
              "[\n  {\n    \"expansion\": \" 1 Main St/2 \",\n    \"trigger\": \"my address\"\n  }\n]\n");
    EXPECT_EQ(phrases.currentSnippets(), (std::vector<Snippet>{{"my address", " 1 Main St/2 "}}));
}

TEST(FilePhrasesEdit, ReplacesInPlaceDropsUnknownMembersAndDeletes) {
    test::TempDir dir;
    std::filesystem::path path = dir / "phrases.json";
    writeFile(path, R"([{"trigger":"a","expansion":"A","extra":1},{"trigger":"b  b","expansion":"B"},{"trigger":"c","expansion":"C"}])");
    FilePhrases phrases(path);
    // The old phrase is given in collapsed form and still matches "b  b" in the file. The new
    // trigger equals the old one but for case, which is no collision because that entry is the one
    // being replaced.
    phrases.save({"B b", "BB"}, Snippet("b b", "B"));
    // The edited entry stays in the middle. The first one loses its unknown member although it was
    // not touched, since the whole list is written anew.
    EXPECT_EQ(readFile(path), phrasesJson({{"a", "A"}, {"B b", "BB"}, {"c", "C"}}));
    phrases.delete_({"a", "A"});
    EXPECT_EQ(readFile(path), phrasesJson({{"B b", "BB"}, {"c", "C"}}));
}

TEST(FilePhrasesEdit, RefusedChangesWriteNothing) {
    const std::string changed = "This phrase changed outside the editor. Reload the library before saving or deleting it.";
    struct Case {
        std::string name;
        std::function<void(FilePhrases&)> change;
        std::string message;
    };
    // The first case names the right trigger with an expansion the file does not hold, so both
    // members must match. The collisions are tried once as an addition and once as a rename.
    const Case cases[] = {
        {"replacing a phrase edited meanwhile", [](FilePhrases& p) { p.save({"a", "A2"}, Snippet("a", "old")); }, changed},
        {"deleting a phrase no longer there", [](FilePhrases& p) { p.delete_({"gone", "G"}); }, changed},
        {"a trigger that collides", [](FilePhrases& p) { p.save({"  SIGN off", "x"}, std::nullopt); },
         "A phrase with this trigger already exists."},
        {"renaming onto another trigger", [](FilePhrases& p) { p.save({"Sign Off", "A"}, Snippet("a", "A")); },
         "A phrase with this trigger already exists."},
        {"a blank expansion", [](FilePhrases& p) { p.save({"new", " \n"}, std::nullopt); }, "Enter the text to insert."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string contents = phrasesJson({{"a", "A"}, {"sign off", "Thanks"}});
        writeFile(dir / "phrases.json", contents);
        FilePhrases phrases(dir / "phrases.json");
        try {
            c.change(phrases);
            // Reached only if the change was accepted. It does not end the test, so the bytes are
            // still compared below.
            ADD_FAILURE() << "accepted";
        } catch (const FilePhrases::Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.message);
        }
        EXPECT_EQ(readFile(dir / "phrases.json"), contents);
    }
}

TEST(FilePhrasesEdit, TheSizeLimitHoldsForWritingAndOnlyAGoodWriteMovesTheLastGoodList) {
    test::TempDir dir;
    std::filesystem::path path = dir / "phrases.json";
    std::vector<Snippet> large;
    // 65 expansions make 1,040,000 characters, which leaves 8,576 bytes below 1,048,576 for keys
    // and layout. One more phrase of 16,000 cannot fit.
    for (int i = 0; i < 65; ++i) large.emplace_back("phrase " + std::to_string(i), std::string(16'000, 'x'));
    const std::string contents = phrasesJson(large);
    ASSERT_LE(contents.size(), FilePhrases::maxFileBytes);
    writeFile(path, contents);
    FilePhrases phrases(path);
    ASSERT_EQ(phrases.reload().size(), 65u);

    try {
        phrases.save({"one more", std::string(16'000, 'y')}, std::nullopt);
        ADD_FAILURE() << "wrote past the limit";
    } catch (const FilePhrases::Failure& failure) {
        EXPECT_EQ(std::string(failure.what()), "The phrase library is larger than 1 MB.");
    }
    EXPECT_EQ(readFile(path), contents);
    // With the file broken, the next call can only show the remembered list: 65 phrases prove that
    // the refused one never entered it.
    writeFile(path, "broken");
    EXPECT_EQ(phrases.currentSnippets().size(), 65u);

    // The edit works on what the file holds now, so the good contents must be back first.
    writeFile(path, contents);
    phrases.delete_(large.front());
    // Broken again with no read in between, so the 64 phrases expected next can only come from the
    // successful delete itself.
    writeFile(path, "broken");
    EXPECT_EQ(phrases.currentSnippets(), std::vector<Snippet>(large.begin() + 1, large.end()));
}

TEST(SavedVocabulary, ServesBothLibrariesBesideEachOther) {
    test::TempDir dir;
    writeFile(dir / "dictionary.json", R"([{"heard":"quill box","written":"Quillbox"}])");
    writeFile(dir / "phrases.json", phrasesJson({{"sign off", "Thanks"}}));
    auto words = std::make_shared<FileVocabulary>(dir / "dictionary.json");
    auto phrases = std::make_shared<FilePhrases>(dir / "phrases.json");
    SavedVocabulary saved(words, phrases);
    // Calls go through the interface, so this checks that the combined object overrides both
    // functions.
    const VocabularyProviding& provider = saved;
    EXPECT_EQ(provider.currentRules(), (std::vector<DictionaryRule>{{"quill box", "Quillbox", false}}));
    EXPECT_EQ(provider.currentSnippets(), (std::vector<Snippet>{{"sign off", "Thanks"}}));
    // The spelling library alone provides no phrases.
    const VocabularyProviding& spellingsOnly = *words;
    EXPECT_TRUE(spellingsOnly.currentSnippets().empty());

    // A broken phrases file keeps its last good list; a broken spellings file its last good rules.
    writeFile(dir / "phrases.json", "[");
    writeFile(dir / "dictionary.json", "[");
    // Moves the file's time on by three seconds, so that the change shows even where time stamps
    // are coarse.
    std::filesystem::last_write_time(
        dir / "dictionary.json", std::filesystem::last_write_time(dir / "dictionary.json") + std::chrono::seconds(3));
    EXPECT_EQ(provider.currentRules(), (std::vector<DictionaryRule>{{"quill box", "Quillbox", false}}));
    EXPECT_EQ(provider.currentSnippets(), (std::vector<Snippet>{{"sign off", "Thanks"}}));
}

}  // namespace
}  // namespace quillbox
