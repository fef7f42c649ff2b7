// The characters a saved spelling or phrase may hold, through every way one
// comes in: the editors' checks, correction learning, the CSV import and a
// file edited by hand.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Libraries/FilePhrases.hpp"
#include "QuillboxApp/Libraries/FileVocabulary.hpp"
#include "Support/Json/Json.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using test::writeFile;

// One row of the table: a character and the name that refusals give it. inSpelling covers both
// fields of a spelling and also a phrase's trigger; inExpansion covers only the text a phrase
// inserts.
struct CharacterCase {
    const char* what;
    std::string character;
    // The name in the refusal, none when the character may stay.
    std::optional<std::string> inSpelling;
    // Differs from inSpelling for line feed and tab alone, which a text to insert may hold.
    std::optional<std::string> inExpansion;
};

// The characters are spelled as UTF-8 bytes: E2 80 AE is U+202E. The null is built with a count
// because a plain literal would end at it and give an empty string. The last row, U+202F, comes
// directly after the refused U+202E and must stay allowed, as must the zero-width joiner inside an
// emoji.
const std::vector<CharacterCase>& characterCases() {
    static const std::vector<CharacterCase> cases = {
        {"escape (C0)", "\x1B", "the control character U+001B", "the control character U+001B"},
        {"bell (C0)", "\a", "the control character U+0007", "the control character U+0007"},
        {"null (C0)", std::string(1, '\0'), "the control character U+0000", "the control character U+0000"},
        {"carriage return", "\r", "the control character U+000D", "the control character U+000D"},
        {"line feed", "\n", "the control character U+000A", std::nullopt},
        {"tab", "\t", "the control character U+0009", std::nullopt},
        {"delete", "\x7F", "the control character U+007F", "the control character U+007F"},
        {"next line (C1)", "\xC2\x85", "the control character U+0085", "the control character U+0085"},
        {"control sequence introducer (C1)", "\xC2\x9B", "the control character U+009B",
         "the control character U+009B"},
        {"right-to-left override", "\xE2\x80\xAE", "the text direction control U+202E",
         "the text direction control U+202E"},
        {"left-to-right embedding", "\xE2\x80\xAA", "the text direction control U+202A",
         "the text direction control U+202A"},
        {"first strong isolate", "\xE2\x81\xA8", "the text direction control U+2068",
         "the text direction control U+2068"},
        {"pop directional isolate", "\xE2\x81\xA9", "the text direction control U+2069",
         "the text direction control U+2069"},
        {"a plain emoji", "\xF0\x9F\x91\x8D", std::nullopt, std::nullopt},
        {"an emoji joined by a zero-width joiner", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", std::nullopt,
         std::nullopt},
        {"accented letters", "Caf\xC3\xA9 Zo\xC3\xAB \xC3\x85sa", std::nullopt, std::nullopt},
        {"a narrow no-break space beside the controls", "\xE2\x80\xAF", std::nullopt, std::nullopt},
    };
    return cases;
}

// No name in gives no message out, so the result compares directly with what validateEntry()
// returns for a refused and for an accepted entry.
std::optional<std::string> spellingMessage(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    return "Remove " + *name + " from the phrase or spelling.";
}

// The message validate() refuses the phrase with, none when it passes.
std::optional<std::string> phraseFailure(const Snippet& phrase) {
    try {
        FilePhrases::validate({phrase});
        return std::nullopt;
    } catch (const FilePhrases::Failure& failure) {
        return std::string(failure.what());
    }
}

// Sends each row of the table through validateEntry(), validate() and add(), so that a character
// refused in one place cannot slip in through another.
TEST(SavedTextCharacters, EveryWayInRefusesTheSameCharacters) {
    for (const CharacterCase& c : characterCases()) {
        SCOPED_TRACE(c.what);
        // Letters on both sides keep the character away from the ends, where trimming could remove
        // it before the check sees it.
        const std::string inside = "x" + c.character + "y";
        EXPECT_EQ(FileVocabulary::validateEntry(inside, "Fine"), spellingMessage(c.inSpelling));
        EXPECT_EQ(FileVocabulary::validateEntry("fine", inside), spellingMessage(c.inSpelling));

        // A trigger follows the rule for spellings but has its own wording. A tab is refused here
        // with "Remove the control character U+0009 from the phrase to say." and passes in the
        // expansion below.
        const std::optional<std::string> trigger =
            c.inSpelling ? std::optional("Remove " + *c.inSpelling + " from the phrase to say.") : std::nullopt;
        const std::optional<std::string> expansion =
            c.inExpansion ? std::optional("Remove " + *c.inExpansion + " from the text to insert.") : std::nullopt;
        EXPECT_EQ(phraseFailure(Snippet(inside, "Fine")), trigger);
        EXPECT_EQ(phraseFailure(Snippet("fine", inside)), expansion);

        // Correction learning refuses them too, and writes nothing.
        test::TempDir dir;
        // A new folder for each row, so a dictionary.json found afterwards can only come from the
        // add() below.
        FileVocabulary words(dir / "dictionary.json");
        if (c.inSpelling) {
            try {
                words.add("fine", inside);
                ADD_FAILURE() << "added";
            } catch (const FileVocabulary::WriteError& error) {
                EXPECT_EQ(error.kind(), FileVocabulary::WriteError::Kind::invalid);
                EXPECT_EQ(std::string(error.what()), spellingMessage(c.inSpelling));
            }
            EXPECT_FALSE(std::filesystem::exists(dir / "dictionary.json"));
        } else {
            // The same call with an allowed character succeeds, which shows that the refusal in
            // the other branch is due to the character.
            EXPECT_EQ(words.add("fine", inside), FileVocabulary::SaveResult::added);
        }
    }
}

// The preview lists refused rows with their reasons instead of failing as a whole.
TEST(SavedTextCharacters, TheImportPreviewGivesTheReasonOfEachRow) {
    test::TempDir dir;
    FileVocabulary words(dir / "dictionary.json");
    // What a terminal would run: escape sequences and a command after a line break.
    const std::string csv = "heard,written\n"
                            "clear screen,\x1B[2J\n"
                            "\"remove it\",\"ok\nrm -rf ~/important\n\"\n"
                            "bell,\a\n"
                            "flipped,\xE2\x80\xAE" "gnp.exe\n"
                            "caf\xC3\xA9,Caf\xC3\xA9 \xF0\x9F\x91\x8D\n";
    SpellingImportPreview preview = words.importPreview(csv);
    using Status = SpellingImportPreview::Row::Status;
    // Ids and statuses are compared as one list, so a missing, additional or reordered row fails
    // as well.
    std::vector<std::pair<std::int64_t, Status>> rows;
    for (const auto& row : preview.rows) rows.emplace_back(row.id, row.status);
    const std::vector<std::pair<std::int64_t, Status>> expected = {
        {2, Status::invalid("Remove the control character U+001B from the phrase or spelling.")},
        {3, Status::invalid("Remove the control character U+000A from the phrase or spelling.")},
        {6, Status::invalid("Remove the control character U+0007 from the phrase or spelling.")},
        {7, Status::invalid("Remove the text direction control U+202E from the phrase or spelling.")},
        {8, Status::add()},
    };
    EXPECT_EQ(rows, expected);
    // One row could be added, but the invalid ones beside it keep the whole preview from being
    // applied.
    EXPECT_FALSE(preview.canApply());
}

// The lenient reading drops single entries for their characters and keeps the rest, where a wrong
// shape would cost the whole file.
TEST(SavedTextCharacters, EntriesEditedInByHandAreSkippedWithOneLine) {
    test::TempDir dir;
    const auto spellings = dir / "dictionary.json";
    // The characters are written as JSON escapes, so the file itself is valid JSON and only the
    // decoded text breaks the rule. The first entry has one in written and the third in heard,
    // which makes the two skipped spellings.
    writeFile(spellings, R"([{"heard":"wipe","written":"\u001b[2J"},{"heard":"quill box","written":"Quillbox"},)"
                         R"({"heard":"flip\u202e","written":"x"}])");
    const auto phrases = dir / "phrases.json";
    // Both expansions hold a line feed, which is allowed; the carriage return is what rules out
    // the first.
    writeFile(phrases, R"([{"trigger":"run it","expansion":"ok\r\nrm -rf ~\r\n"},)"
                       R"({"trigger":"sign off","expansion":"Thanks,\n\tAnn"}])");

    // Set up before the libraries, so that a line logged while they are being built is caught too.
    LogCapture logs;
    FileVocabulary words(spellings);
    FilePhrases library(phrases);
    // The files do not change between the readings, so three rounds must still leave a single log
    // line for each file.
    for (int read = 0; read < 3; ++read) {
        EXPECT_EQ(words.currentRules(), (std::vector<DictionaryRule>{{"quill box", "Quillbox", false}}));
        EXPECT_EQ(library.currentSnippets(), (std::vector<Snippet>{{"sign off", "Thanks,\n\tAnn"}}));
    }
    std::vector<std::string> lines;
    for (const LogLine& line : logs.lines()) {
        if (line.category == "libraries") lines.push_back(line.message);
    }
    // The spellings' line comes first because that library is both built and read before the
    // phrases.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         spellings.string() + ": skipped 2 spelling(s) holding control or text direction characters",
                         phrases.string() + ": skipped 1 phrase(s) holding control or text direction characters"}));
    // The spelling editor still lists them, so that they can be fixed or removed.
    EXPECT_EQ(words.loadEntries().size(), 3u);
}

}  // namespace
}  // namespace quillbox
