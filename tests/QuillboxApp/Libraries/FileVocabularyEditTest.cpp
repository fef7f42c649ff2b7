/*
 * Tests the spelling library kept in a JSON file, through learning, removal, hand editing with
 * undo, and CSV import. Each test puts text into a temporary folder, runs FileVocabulary
 * operations on it and compares the resulting bytes, since the layout of the user's file is part
 * of the contract. Refused operations must throw a WriteError of the right kind and leave the file
 * as it was. Editing, undo and import carry what the caller last saw, and are turned down when the
 * file no longer agrees.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Support/Files/Files.hpp"
#include "QuillboxApp/Libraries/FileVocabulary.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using Kind = FileVocabulary::WriteError::Kind;
using SaveResult = FileVocabulary::SaveResult;

using test::writeFile;

// Gives one entry in the library's own layout. The strings are not escaped, so they must hold no
// quotes or backslashes, and extra members must bring their own leading comma.
std::string line(const std::string& heard, const std::string& written, bool starred = false,
                 const std::string& extra = "") {
    return "  { \"heard\": \"" + heard + "\", \"written\": \"" + written + "\", \"starred\": " +
           (starred ? "true" : "false") + extra + " }";
}

// The canonical text of the entry lines.
std::string canonical(const std::vector<std::string>& lines) {
    // An empty list has a form of its own, without line breaks between the brackets.
    if (lines.empty()) return "[]\n";
    std::string text = "[\n";
    // The separator goes before each entry but the first, so no comma trails the last one.
    for (std::size_t index = 0; index < lines.size(); ++index) text += (index ? ",\n" : "") + lines[index];
    return text + "\n]\n";
}

// Runs the operation and returns the kind of WriteError it threw (with its text).
template <class Operation>
std::pair<Kind, std::string> failure(Operation operation) {
    // Exceptions of other types pass through and fail the test.
    try {
        operation();
    } catch (const FileVocabulary::WriteError& error) {
        return {error.kind(), error.what()};
    }
    // Reached only when the operation succeeded. The pair returned next merely satisfies the
    // return type, as the test has failed already.
    ADD_FAILURE() << "nothing was thrown";
    return {Kind::failed, ""};
}

struct Library {
    test::TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in order of
    // declaration.
    std::filesystem::path path = dir / "dictionary.json";

    explicit Library(const std::optional<std::string>& contents) {
        // With nullopt the path stays free, which the tests treat as different from a file with an
        // empty list.
        if (contents) writeFile(path, *contents);
    }
    std::string bytes() const { return readFile(path); }
};

// --- Correction learning -------------------------------------------------------

TEST(FileVocabularyAdd, NewSpellingsGoIntoTheUsersOwnText) {
    // Learned spellings are stored with starred set to false.
    const std::string entry = "{ \"heard\": \"hush well\", \"written\": \"Hushwell\", \"starred\": false }";
    struct Case {
        std::optional<std::string> before;
        std::string after;
        std::int64_t rules;
    };
    // Only the place before the closing bracket is touched: odd spacing in older entries and text
    // around the list survive. A file created from nothing ends in a newline, but "[]" gets none
    // because it had none. White space in front of the bracket is replaced by a single line break.
    const Case cases[] = {
        {std::nullopt, "[\n  " + entry + "\n]\n", 1},
        {"[]", "[\n  " + entry + "\n]", 1},
        {" [ \n\t] \n", " [\n  " + entry + "\n] \n", 1},
        {"[\n    {\"heard\":\"a\",   \"written\":\"A\"}  \n\n]\n",
         "[\n    {\"heard\":\"a\",   \"written\":\"A\"},\n  " + entry + "\n]\n", 2},
        {R"([{ "heard": "quill box", "written": "Quillbox", "starred": true }])",
         "[{ \"heard\": \"quill box\", \"written\": \"Quillbox\", \"starred\": true },\n  " + entry + "\n]", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.value_or("no file"));
        Library library(c.before);
        FileVocabulary words(library.path);
        EXPECT_EQ(words.add("hush well", "Hushwell"), SaveResult::added);
        EXPECT_EQ(library.bytes(), c.after);
        // The snapshot follows the write at once.
        EXPECT_EQ(words.status(), FileVocabulary::Status::loaded(c.rules));
    }
}

TEST(FileVocabularyAdd, ASpellingHeardTheSameAfterLowerCasingChangesItsWrittenForm) {
    // Two entries that differ only in case are accepted here, although importPreview() calls such
    // a library malformed.
    Library library(R"([{"heard":"Quill Box","written":"QuillBox","note":{"b":1,"a":"x/y"}},{"heard":"quill box","written":"Other"}])");
    FileVocabulary words(library.path);
    // Changing an entry rewrites the whole file in the canonical layout, whereas adding one leaves
    // the older text alone. The unknown member is kept, down to the order of its inner keys.
    EXPECT_EQ(words.add("quill BOX", "Quillbox"), SaveResult::updated);
    // Only the first match changes; the stored heard phrase keeps its case.
    EXPECT_EQ(library.bytes(), canonical({line("Quill Box", "Quillbox", false, R"(, "note": {"b":1,"a":"x/y"})"),
                                          line("quill box", "Other")}));
    EXPECT_EQ(words.currentRules().front(), DictionaryRule("Quill Box", "Quillbox", false));

    // Plain lower-casing: other spacing is another phrase.
    EXPECT_EQ(words.add("quill  box", "Q"), SaveResult::added);
}

TEST(FileVocabularyAdd, AnUnchangedSpellingWritesNothing) {
    // The literal is split because a raw string does not process escapes; the accent bytes need an
    // ordinary piece between raw ones.
    Library library(R"([{"heard":"caf)" "e\xCC\x81" R"(","written":"Caf)" "e\xCC\x81" R"("}])");
    FileVocabulary words(library.path);
    // Set back an hour, so that even a write within the same clock tick would show as a changed
    // time.
    auto old = std::filesystem::last_write_time(library.path) - std::chrono::hours(1);
    std::filesystem::last_write_time(library.path, old);
    // The composed accent is the same text as the decomposed one in the file.
    EXPECT_EQ(words.add("CAF\xC3\x89", "Caf\xC3\xA9"), SaveResult::unchanged);
    EXPECT_EQ(std::filesystem::last_write_time(library.path), old);
}

TEST(FileVocabularyAdd, BadInputAndBrokenFilesWriteNothing) {
    const std::string blank = "Enter both the heard phrase and the spelling to use.";
    struct Case {
        std::optional<std::string> contents;
        std::string heard;
        std::string written;
        Kind kind;
        std::string description;
    };
    // A blank is refused as invalid whether or not a file exists. The two malformed files show
    // that the message tells wrong shape from wrong syntax.
    const Case cases[] = {
        {std::nullopt, " \n", "X", Kind::invalid, blank},
        {"[]", "x", "\t", Kind::invalid, blank},
        {"{}", "x", "X", Kind::malformed,
         "The spelling library could not be read: expected a list of {heard, written} entries. Fix dictionary.json "
         "and reload it."},
        {"[", "x", "X", Kind::malformed,
         "The spelling library could not be read: not valid JSON. Fix dictionary.json and reload it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents.value_or("no file") + " / " + c.heard);
        Library library(c.contents);
        FileVocabulary words(library.path);
        EXPECT_EQ(failure([&] { words.add(c.heard, c.written); }), std::make_pair(c.kind, c.description));
        // For the case without a file this also proves that a refused call does not create one.
        EXPECT_EQ(std::filesystem::exists(library.path), c.contents.has_value());
        if (c.contents) {
            EXPECT_EQ(library.bytes(), *c.contents);
        }
    }
}

TEST(FileVocabularyRemove, RewritesTheKeptEntriesCanonically) {
    const std::string decomposed = "cafe\xCC\x81";
    Library library("[{\"heard\":\"Quill Box\",\"written\":\"Q\"},\n"
                    "{\"zeta\":[1, 2.5],\"written\":\"" + decomposed + "\",\"alpha\":\"a/b\",\"heard\":\"" +
                    decomposed + "\",\"starred\":\"yes\"},\n"
                    " {\"heard\":\"quill box\",\"written\":\"R\",\"starred\":true}]");
    FileVocabulary words(library.path);
    // All entries that match after lower-casing go, here the first and the third, while add()
    // changes only the first match.
    EXPECT_TRUE(words.remove("QUILL BOX"));
    // A missing or non-Boolean "starred" is written false, unknown keys
    // follow in order, and the untouched entry keeps its decomposed accent.
    EXPECT_EQ(library.bytes(),
              canonical({line(decomposed, decomposed, false, R"(, "alpha": "a/b", "zeta": [1,2.5])")}));
    // Of three entries, one is left.
    EXPECT_EQ(words.currentRules().size(), 1u);

    std::string before = library.bytes();
    // No match returns false, and the file is not rewritten.
    EXPECT_FALSE(words.remove("quill box"));
    EXPECT_EQ(library.bytes(), before);

    // Removing the last entry leaves an empty list in the file and does not delete it.
    EXPECT_TRUE(words.remove(decomposed));
    EXPECT_EQ(library.bytes(), "[]\n");
}

TEST(FileVocabularyRemove, NothingToRemoveFromAMissingFile) {
    Library library(std::nullopt);
    FileVocabulary words(library.path);
    EXPECT_FALSE(words.remove("anything"));
    // Removal must not create a file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(library.path));
}

TEST(FileVocabularyFile, EnsureFileWritesTheTemplateOnlyWhenNothingIsThere) {
    test::TempDir dir;
    std::filesystem::path path = dir / "nested" / "dictionary.json";
    FileVocabulary words(path);
    // The parent folder is missing too, so it has to be made along with the file.
    EXPECT_EQ(words.ensureFile(), path);
    const std::string expected =
        "[\n"
        "  { \"heard\": \"quill box\", \"written\": \"Quillbox\", \"starred\": false },\n"
        "  { \"heard\": \"hush well\", \"written\": \"Hushwell\", \"starred\": false }\n"
        "]\n";
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(words.status(), FileVocabulary::Status::loaded(2));

    // A list the user has emptied is still a file, so the template must not come back.
    writeFile(path, "[]");
    EXPECT_EQ(words.ensureFile(), path);
    EXPECT_EQ(readFile(path), "[]");
    EXPECT_TRUE(words.currentRules().empty());
}

TEST(FileVocabularyFile, StringsAreWrittenAsJsonLiterals) {
    EXPECT_EQ(FileVocabulary::jsonString("a/b \"q\" \\ \n\t\x01 é 👍"), "\"a/b \\\"q\\\" \\\\ \\n\\t\\u0001 é 👍\"");
    // The arguments win over the members of the same name in the given JSON, so "x" and false are
    // dropped. The other members follow sorted by key, b before z, although they came in the other
    // order.
    EXPECT_EQ(FileVocabulary::entryText("a", "b", true, Json::parse(R"({"starred":false,"heard":"x","z":null,"b":{}})")),
              R"({ "heard": "a", "written": "b", "starred": true, "b": {}, "z": null })");
}

TEST(FileVocabularyFile, AFailedWriteLeavesTheFileAndTheSnapshot) {
    Library library(R"([{"heard":"a","written":"A"}])");
    FileVocabulary words(library.path);
    // Loads the good rules first, so that the check after the failure compares against a filled
    // snapshot.
    ASSERT_EQ(words.currentRules().size(), 1u);
    // A file-size limit stands in for a full disk (root ignores permissions).
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Crossing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The old file has 29 bytes, and the new phrase and spelling alone have 26 + 21 = 47, so the
    // result must exceed 64. Only the soft limit is lowered, because an ordinary process may raise
    // it again up to the hard one.
    small.rlim_cur = 64;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto [kind, description] = failure([&] { words.add("a much longer heard phrase", "to overflow the limit"); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and handler apply to the whole process, so both are restored before any check can fail
    // and print.
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(kind, Kind::failed);
    EXPECT_FALSE(description.empty());
    EXPECT_EQ(library.bytes(), R"([{"heard":"a","written":"A"}])");
    // The rule that could not be saved must not be used from memory either.
    EXPECT_EQ(words.currentRules(), (std::vector<DictionaryRule>{{"a", "A", false}}));
    // The folder may hold the dictionary and nothing else, which would reveal a temporary file
    // left by the failed write.
    for (const auto& entry : std::filesystem::directory_iterator(library.dir.path())) {
        EXPECT_EQ(entry.path().filename(), "dictionary.json") << "left behind";
    }
}

// --- Editing -------------------------------------------------------------------

TEST(FileVocabularyEdit, ValidateEntryCountsUserPerceivedCharacters) {
    const std::string emoji = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up with a skin tone: one character
    const std::string accented = "e\xCC\x81";                          // e and a combining acute: one character
    // Repeats a piece that may be several bytes long, which the fill constructor of std::string
    // cannot do.
    auto repeat = [](const std::string& piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) text += piece;
        return text;
    };
    const std::string tooLong = "Keep each phrase and spelling under 129 characters.";
    struct Case {
        std::string heard;
        std::string written;
        std::optional<std::string> message;
    };
    // The emoji takes eight bytes, so 128 of them make 1,024 bytes and still pass. Collapsing
    // spaces turns 64 + 6 + 63 into 64 + 1 + 63 = 128, while 64 + 1 + 64 = 129 is refused. No
    // message means the entry is valid.
    const Case cases[] = {
        {repeat(emoji, 128), "x", std::nullopt},
        {repeat(emoji, 129), "x", tooLong},
        {"x", repeat(accented, 128), std::nullopt},
        {"x", " " + repeat(accented, 129) + " ", tooLong},
        // Runs of spaces inside the heard phrase count as one.
        {repeat("a", 64) + "      " + repeat("b", 63), "x", std::nullopt},
        {repeat("a", 64) + " " + repeat("b", 64), "x", tooLong},
        {" \n ", "x", "Enter the word or phrase Quillbox gets wrong."},
        {"x", " \t", "Enter the spelling to use."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileVocabulary::validateEntry(c.heard, c.written), c.message) << c.heard << " / " << c.written;
    }
}

TEST(FileVocabularyEdit, AddEntryAppendsOrReplacesInPlace) {
    Library library(canonical({line("quill box", "Quillbox", true, R"(, "note": 1)"), line("hush well", "Hushwell")}));
    FileVocabulary words(library.path);
    // Without an old rule the entry goes to the end, its heard phrase collapsed and its written
    // form trimmed.
    words.addEntry({"  new   word ", " New Word\n", false}, std::nullopt);
    // The old rule finds the entry to replace. That entry keeps its place and its unknown note,
    // but takes the new starred value.
    words.addEntry({"Quill  Box", "QuillBox", false}, DictionaryRule("quill box", "Quillbox", true));
    EXPECT_EQ(library.bytes(), canonical({line("Quill Box", "QuillBox", false, R"(, "note": 1)"),
                                          line("hush well", "Hushwell"), line("new word", "New Word")}));

    const std::string before = library.bytes();
    // The clash is found although the stored phrase differs in case.
    EXPECT_EQ(failure([&] { words.addEntry({"HUSH well", "X", false}, std::nullopt); }),
              std::make_pair(Kind::invalid, std::string("A spelling for this heard phrase already exists.")));
    // A rename is checked against the other entries too, so it cannot land on a neighbour's
    // phrase.
    EXPECT_EQ(failure([&] { words.addEntry({"hush well", "X", false}, DictionaryRule("new word", "New Word", false)); }),
              std::make_pair(Kind::invalid, std::string("A spelling for this heard phrase already exists.")));
    // The entry to replace is no longer as the editor saw it.
    EXPECT_EQ(failure([&] { words.addEntry({"x", "X", false}, DictionaryRule("quill box", "Quillbox", true)); }).first,
              Kind::changed);
    EXPECT_EQ(failure([&] { words.addEntry({"x", " ", false}, std::nullopt); }),
              std::make_pair(Kind::invalid, std::string("Enter the spelling to use.")));
    // All four refusals must leave the bytes untouched.
    EXPECT_EQ(library.bytes(), before);
}

TEST(FileVocabularyEdit, UpdateEntryKeepsEditedFormsInPlace) {
    Library library(canonical({line("a", "W"), line("x", "X"), line("b", "W", true, R"(, "k": 2)")}));
    FileVocabulary words(library.path);
    // Two heard forms that share one written spelling, as an editor would show them together; the
    // entry "x" between them is not part of the edit.
    const std::vector<DictionaryRule> shown = {{"a", "W", false}, {"b", "W", true}};
    // The form "a" is kept and changes in place. The form "b" is gone from the new list, so its
    // entry disappears with its extra member, and "c" comes in as a new entry, trimmed.
    words.updateEntry(shown, {{"a", "W2", false}, {" c ", "W2", false}});
    EXPECT_EQ(library.bytes(), canonical({line("a", "W2"), line("x", "X"), line("c", "W2")}));

    const std::string before = library.bytes();
    struct Case {
        std::vector<DictionaryRule> oldRules;
        std::vector<DictionaryRule> newRules;
        Kind kind;
        std::string description;
    };
    // In turn: two new forms equal but for case, a form that belongs to an entry outside the edit,
    // an old rule still showing "W" after the file moved on to "W2", and an empty heard phrase.
    const Case cases[] = {
        {{{"a", "W2", false}}, {{"d", "W2", false}, {"D", "W2", false}}, Kind::invalid,
         "Each heard phrase can only be listed once."},
        {{{"a", "W2", false}}, {{"  X ", "W2", false}}, Kind::invalid, "A spelling for “X” already exists."},
        {{{"a", "W", false}}, {{"a", "W3", false}}, Kind::changed,
         "This spelling changed outside the editor. Reload the library before saving or deleting it."},
        {{{"a", "W2", false}}, {{"", "W3", false}}, Kind::invalid, "Enter the word or phrase Quillbox gets wrong."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure([&] { words.updateEntry(c.oldRules, c.newRules); }), std::make_pair(c.kind, c.description));
    }
    EXPECT_EQ(library.bytes(), before);

    // With no old rules, the new ones are added.
    words.updateEntry({}, {{"e", "E", true}});
    // Entries come back in file order, so the added one is last.
    EXPECT_EQ(words.loadEntries().back(), DictionaryRule("e", "E", true));
}

TEST(FileVocabularyEdit, RemovedEntriesComeBackWhileTheFileIsAsTheRemovalLeftIt) {
    std::vector<std::string> lines;
    for (char name = 'a'; name <= 'g'; ++name) {
        // The starred entry and the one with an extra member are the two removed below, so the
        // undo has to bring back more than the two texts.
        lines.push_back(line(std::string(1, name), std::string(1, name) + "!", name == 'c',
                             name == 'f' ? R"(, "note": {"z":1,"a":[true]})" : ""));
    }
    const std::string original = canonical(lines);
    Library library(original);
    FileVocabulary words(library.path);
    // Given out of order; the records come back by index.
    std::vector<FileVocabulary::RemovedEntry> removed =
        words.removeEntries({{"f", "f!", false}, {"c", "c!", true}});
    // The checks below index the list, so the test stops here if the count is wrong.
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].index, 2);
    EXPECT_EQ(removed[0].rule, DictionaryRule("c", "c!", true));
    // Positions count from zero in the list before the removal. Once "c" was gone, "f" would have
    // stood at 4.
    EXPECT_EQ(removed[1].index, 5);
    // The record holds the whole entry as compact JSON with its own keys sorted, while the order
    // inside the nested note is kept.
    EXPECT_EQ(removed[1].json, R"({"heard":"f","note":{"z":1,"a":[true]},"starred":false,"written":"f!"})");
    // Ties the record to the exact bytes the removal left, which the undo compares with the file.
    EXPECT_EQ(removed[1].contentsAfter, library.bytes());
    EXPECT_EQ(words.loadEntries().size(), 5u);

    words.restoreRemoved(removed);
    // Equal byte for byte, which works because the starting text was canonical already. Taken in
    // ascending order, "c" returns to 2 first, and so 5 is right again for "f".
    EXPECT_EQ(library.bytes(), original);
    EXPECT_EQ(words.currentRules().size(), 7u);

    // Any write between the removal and the undo makes the undo stale.
    removed = words.removeEntries({{"c", "c!", true}, {"f", "f!", false}});
    // An unrelated spelling is enough: the file no longer equals the contents in the record.
    words.add("h", "H");
    const std::string afterAdd = library.bytes();
    EXPECT_EQ(failure([&] { words.restoreRemoved(removed); }).first, Kind::staleUndo);
    // A missing file counts as changed and is not taken for an empty library.
    std::filesystem::remove(library.path);
    EXPECT_EQ(failure([&] { words.restoreRemoved(removed); }),
              std::make_pair(Kind::staleUndo, std::string("Your saved spellings changed, so this can't be undone.")));

    // An empty undo reads nothing, not even a folder in the file's place.
    std::filesystem::create_directory(library.path);
    EXPECT_NO_THROW(words.restoreRemoved({}));
}

TEST(FileVocabularyEdit, RemovingOrRestoringWhatTheFileNoLongerHoldsFails) {
    Library library(canonical({line("a", "A"), line("b", "B")}));
    FileVocabulary words(library.path);
    // Changed by hand since the editor showed it.
    EXPECT_EQ(failure([&] { words.removeEntries({{"a", "A", false}, {"b", "b", false}}); }).first, Kind::changed);
    EXPECT_EQ(library.bytes(), canonical({line("a", "A"), line("b", "B")}));

    // An undo whose phrase was saved again meanwhile (no file check without contents).
    std::vector<FileVocabulary::RemovedEntry> removed = words.removeEntries({{"a", "A", false}});
    // Without this the comparison of contents would refuse the undo first, and the check for a
    // phrase saved again would not be reached.
    removed.front().contentsAfter.reset();
    words.addEntry({"A", "other", false}, std::nullopt);
    EXPECT_EQ(failure([&] { words.restoreRemoved(removed); }),
              std::make_pair(Kind::invalid, std::string("A spelling for this heard phrase already exists.")));
    // Valid JSON but not an object. The clashing entry is still in the library, so this error also
    // shows that the record is read back before clashes are looked for.
    removed.front().json = "[1]";
    EXPECT_EQ(failure([&] { words.restoreRemoved(removed); }),
              std::make_pair(Kind::failed, std::string("The removed spelling could not be read back.")));
}

// --- CSV import ----------------------------------------------------------------

using Row = SpellingImportPreview::Row;
using RowStatus = Row::Status;

TEST(FileVocabularyImport, EachRowIsClassifiedAgainstTheLibraryAndEarlierRows) {
    Library library(canonical({line("Quill Box", "Quillbox")}));
    FileVocabulary words(library.path);
    // The header is row 1, so the first spelling is reported as row 2.
    const std::string csv =
        "heard,written\n"
        " quill   box ,Quillbox\n"
        "quill box,QuillBox\n"
        "new  Word, New \n"
        "NEW word,New\n"
        "new word,Other\n"
        "new word,Other\n"
        "solo\n"
        "solo,S,extra\n"
        ",x\n"
        "empty,\n"
        "empty,Y\n"
        "solo,S\n";
    SpellingImportPreview preview = words.importPreview(csv);
    // Rows are matched by heard phrase, regardless of case and spacing; the written form then
    // decides. Row 5 repeats row 4 and is a duplicate, row 6 disagrees with it and is a conflict,
    // and row 7 is a duplicate because it repeats row 6, refused though that was. Against the
    // library even a difference in case conflicts, as row 3 shows.
    const std::vector<Row> expected = {
        {2, {"quill box", "Quillbox", false}, RowStatus::existing()},
        {3, {"quill box", "QuillBox", false}, RowStatus::invalid("Conflicts with the saved spelling “Quillbox”.")},
        {4, {"new Word", "New", false}, RowStatus::add()},
        {5, {"NEW word", "New", false}, RowStatus::duplicate()},
        {6, {"new word", "Other", false}, RowStatus::invalid("Conflicts with another CSV row.")},
        {7, {"new word", "Other", false}, RowStatus::duplicate()},
        // A row with the wrong number of fields claims no key.
        {8, {"solo", "", false}, RowStatus::invalid("Expected 2 columns.")},
        {9, {"solo", "", false}, RowStatus::invalid("Expected 2 columns.")},
        {10, {"", "x", false}, RowStatus::invalid("Enter the word or phrase Quillbox gets wrong.")},
        // A refused row still claims its key for the rows after it.
        {11, {"empty", "", false}, RowStatus::invalid("Enter the spelling to use.")},
        {12, {"empty", "Y", false}, RowStatus::invalid("Conflicts with another CSV row.")},
        {13, {"solo", "S", false}, RowStatus::add()},
    };
    EXPECT_EQ(preview.rows, expected);
    EXPECT_EQ(preview.problem, std::nullopt);
    // Kept so that applyImport() can tell whether the library has changed since.
    EXPECT_EQ(preview.originalContents, library.bytes());
    EXPECT_FALSE(preview.canApply());
    // The refusal does not depend on the caller having asked canApply(): one invalid row blocks
    // the whole import.
    EXPECT_EQ(failure([&] { words.applyImport(preview); }),
              std::make_pair(Kind::invalid, std::string("Fix the CSV errors before importing.")));
}

TEST(FileVocabularyImport, HeadersAndWholeFileProblems) {
    const std::string headerProblem = "Use a name column, or heard,written columns with a header row.";
    struct Case {
        std::string csv;
        std::optional<std::string> problem;
        std::vector<Row> rows;
    };
    // Headers are matched without regard to case, outer spaces or column order. A problem with the
    // whole file leaves the row list empty. With a single name column the text serves twice:
    // collapsed as the heard phrase and with its inner spacing kept as the written form.
    const Case cases[] = {
        {"", headerProblem, {}},
        {"heard,written,extra\na,b,c", headerProblem, {}},
        {"heard,heard\na,b", headerProblem, {}},
        {"name\n\n", "The CSV has no spellings to import.", {}},
        {"\"open", "Row 1: a quoted field was not closed.", {}},
        {" WRITTEN ,\tHeard \nB,b", std::nullopt, {{2, {"b", "B", false}, RowStatus::add()}}},
        {"Name\nQuill  box\nx,y", std::nullopt,
         {{2, {"Quill box", "Quill  box", false}, RowStatus::add()}, {3, {"x", "", false}, RowStatus::invalid("Expected 1 column.")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csv);
        Library library(std::nullopt);
        FileVocabulary words(library.path);
        SpellingImportPreview preview = words.importPreview(c.csv);
        EXPECT_EQ(preview.problem, c.problem);
        EXPECT_EQ(preview.rows, c.rows);
        // No library file is recorded as no contents, not as an empty text.
        EXPECT_EQ(preview.originalContents, std::nullopt);
    }
}

TEST(FileVocabularyImport, ApplyingAppendsTheNewRowsUnlessTheLibraryChanged) {
    const std::string original = canonical({line("a", "A", true, R"(, "x": 1)")});
    Library library(original);
    FileVocabulary words(library.path);
    // Two rows are new, and the one for "a" already exists.
    SpellingImportPreview preview = words.importPreview("heard,written\nb  c,BC\na,A\nd,D\n");
    // A row that exists already does not block the import; it is passed over when applying.
    ASSERT_TRUE(preview.canApply());

    // One byte more, then the same bytes again after deleting the file.
    writeFile(library.path, original + " ");
    EXPECT_EQ(failure([&] { words.applyImport(preview); }).first, Kind::changed);
    EXPECT_EQ(library.bytes(), original + " ");
    std::filesystem::remove(library.path);
    // The preview was made from a file with contents, so a missing one does not match either.
    EXPECT_EQ(failure([&] { words.applyImport(preview); }).first, Kind::changed);
    // The restored file has a later time but equal bytes, and the same preview then applies: the
    // comparison is by contents.
    writeFile(library.path, original);

    words.applyImport(preview);
    // The older entry keeps its star and extra member, and the new rows follow in CSV order.
    EXPECT_EQ(library.bytes(), canonical({line("a", "A", true, R"(, "x": 1)"), line("b c", "BC"), line("d", "D")}));
    EXPECT_EQ(words.currentRules().size(), 3u);

    // Into no file at all.
    std::filesystem::remove(library.path);
    preview = words.importPreview("name\nQuillbox");
    // The preview recorded that there was no file, which still holds, so the import may create
    // one.
    words.applyImport(preview);
    EXPECT_EQ(library.bytes(), canonical({line("Quillbox", "Quillbox")}));
}

TEST(FileVocabularyImport, ABrokenLibraryFailsThePreview) {
    // The heard phrases are equal but for case, so there would be no single saved spelling to
    // compare CSV rows with.
    Library library(R"([{"heard":"a","written":"A"},{"heard":"A","written":"B"}])");
    FileVocabulary words(library.path);
    EXPECT_EQ(failure([&] { words.importPreview("name\nx"); }).first, Kind::malformed);
}

}  // namespace
}  // namespace quillbox

namespace quillbox {
namespace {

TEST(FileVocabularyImport, TheChosenCsvFileIsMeasuredBeforeItIsRead) {
    test::TempDir dir;
    const auto path = dir / "spellings.csv";
    // Gives the message of the refusal, or "read" on success, so an unexpected success shows up as
    // a failed comparison.
    const auto readFailure = [&]() -> std::string {
        try {
            SpellingCSV::readFile(path);
        } catch (const SpellingCSV::Invalid& invalid) {
            return invalid.message();
        }
        return "read";
    };
    const std::string tooLarge = "Choose a CSV of 1 MiB or smaller.";
    const std::string notAFile = "Choose a CSV file.";

    // The header line takes 5 bytes, so maxBytes - 5 more make exactly the limit; the next file
    // has one byte more.
    writeFile(path, "name\n" + std::string(SpellingCSV::maxBytes - 5, 'x'));
    EXPECT_EQ(SpellingCSV::readFile(path).size(), SpellingCSV::maxBytes);
    writeFile(path, "name\n" + std::string(SpellingCSV::maxBytes - 4, 'x'));
    EXPECT_EQ(readFailure(), tooLarge);

    // A sparse file of 64 GiB: refused by its size at once, nothing read.
    std::filesystem::remove(path);
    { std::ofstream create(path); }
    // The operand is widened before the shift because 64 << 30 does not fit a 32-bit int.
    std::filesystem::resize_file(path, std::uintmax_t{64} << 30);
    EXPECT_EQ(readFailure(), tooLarge);

    // A missing or unreadable file keeps the system's reason.
    std::filesystem::remove(path);
    EXPECT_EQ(readFailure(), "The CSV file could not be read: No such file or directory.");
    // The link names itself, so following it runs into the system's limit on links.
    std::filesystem::create_symlink(path.filename(), path);
    EXPECT_EQ(readFailure(), "The CSV file could not be read: Too many levels of symbolic links.");
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);  // no writer: an open that blocked would hang here
    EXPECT_EQ(readFailure(), notAFile);
    std::filesystem::remove(path);
    // The link leads to a device that has no useful size and yields bytes without end, so the size
    // test alone could not stop the read; the kind of file has to be checked too.
    std::filesystem::create_symlink("/dev/zero", path);
    EXPECT_EQ(readFailure(), notAFile);
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_EQ(readFailure(), notAFile);
}

}  // namespace
}  // namespace quillbox
