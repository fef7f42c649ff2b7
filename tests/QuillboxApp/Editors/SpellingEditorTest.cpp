/*
 * Tests the model behind a spelling editor against a real dictionary.json in a temporary folder.
 * Entries pair a heard form with a written one, and the editor groups them into words by written
 * form, edits one word in a form and saves, deletes or imports through the store. Several tests
 * change the file behind the editor to check that it refuses to overwrite what it has not loaded.
 * Failures are reported through the editor's error fields, so a refused change is checked by
 * comparing the file or the loaded items with what they were.
 */
#include "QuillboxApp/Editors/SpellingEditor.hpp"

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using test::TempDir;

// A spelling library in a folder of its own, written as a user's file would be.
struct SpellingLibraryFolder {
    TempDir folder;
    std::filesystem::path file = folder / "dictionary.json";
    std::unique_ptr<FileVocabulary> store;

    // Writes the text before the store is created, so the store finds a complete file from the
    // start.
    explicit SpellingLibraryFolder(const std::string& text) {
        write(text);
        store = std::make_unique<FileVocabulary>(file);
    }
    // Replaces the whole file without going through the store, which is how tests imitate a change
    // from outside. The temporary stream is closed when the statement ends, so the next reload
    // sees the text.
    void write(const std::string& text) const { std::ofstream(file, std::ios::trunc) << text; }
    // Returns the raw text, so a comparison notices a rewrite that would parse to the same
    // entries.
    std::string read() const {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Binary mode keeps the bytes exactly as given, which the size limit test depends on.
    std::filesystem::path csv(const std::string& name, const std::string& text) const {
        const auto path = folder / name;
        std::ofstream(path, std::ios::trunc | std::ios::binary) << text;
        return path;
    }
};

// The two Annika entries are apart and just one is starred, while Hushwell and hushwell differ in
// case alone. These give tests a split, partly favoured word and a near duplicate.
const char* annikaLibrary = R"([
  { "heard": "anika", "written": "Annika", "starred": false },
  { "heard": "hush well", "written": "Hushwell", "starred": true },
  { "heard": "annie ka", "written": "Annika", "starred": true },
  { "heard": "hushwell", "written": "hushwell", "starred": false }
])";

std::vector<std::string> writtenOf(const std::vector<SpellingWord>& words) {
    std::vector<std::string> out;
    for (const SpellingWord& word : words) out.push_back(word.written);
    return out;
}

// Turns literals into the vector type that the editor returns. The call's parentheses also shield
// the commas of the list from the test macros.
std::vector<std::string> strings(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

TEST(SpellingEditorModel, WordsGroupByExactWrittenFormInFileOrder) {
    SpellingLibraryFolder library(annikaLibrary);
    SpellingEditor editor(*library.store);
    const std::vector<SpellingWord> words = editor.words();
    // A word takes the place of its first entry, so Annika comes first although its second entry
    // stands third. Hushwell and hushwell remain two words.
    EXPECT_EQ(writtenOf(words), strings({"Annika", "Hushwell", "hushwell"}));
    EXPECT_EQ(words[0].heardForms(), strings({"anika", "annie ka"}));
    // One starred entry out of two is not enough; a word is favoured when its entries are all
    // starred.
    EXPECT_FALSE(words[0].isFavoured());
    EXPECT_TRUE(words[1].isFavoured());
}

TEST(SpellingEditorModel, PendingHeardFormsAndValidation) {
    SpellingLibraryFolder library("[]");
    SpellingEditor editor(*library.store);
    editor.fillForm({}, true);
    EXPECT_FALSE(editor.hasUnsavedChanges());
    EXPECT_EQ(editor.validationMessage(), std::nullopt);

    // Blank input counts as an unsaved change, yet adding it creates no heard form.
    editor.setHeardInput("   ");
    EXPECT_TRUE(editor.hasUnsavedChanges());
    EXPECT_EQ(editor.validationMessage(), "Enter the spelling to use.");
    editor.addHeard();
    EXPECT_TRUE(editor.heardForms.get().empty());

    editor.setWritten("  Kubernetes\n");
    // With no heard form given, the trimmed written form serves as its own heard form.
    EXPECT_EQ(editor.pendingHeardForms(), strings({"Kubernetes"}));
    editor.setHeardInput("  cooper  netties ");
    EXPECT_EQ(editor.pendingHeardForms(), strings({"cooper netties"}));
    editor.addHeard();
    // Heard forms are compared without regard to case, so this repeats the one just added. Adding
    // it changes nothing but still empties the input.
    editor.setHeardInput("Cooper Netties");
    EXPECT_EQ(editor.pendingHeardForms(), strings({"cooper netties"}));
    editor.addHeard();
    EXPECT_EQ(editor.heardForms.get(), strings({"cooper netties"}));
    EXPECT_EQ(editor.heardInput.get(), "");
    // A line separator inside a heard form becomes a space.
    editor.setHeardInput("cube\u2028ernetes");
    EXPECT_EQ(editor.pendingHeardForms(), strings({"cooper netties", "cube ernetes"}));

    // One character over the limit: 128 is the longest length that the message allows. Saving in
    // this state must leave the file untouched.
    editor.setHeardInput(std::string(129, 'k'));
    EXPECT_EQ(editor.validationMessage(), "Keep each phrase and spelling under 129 characters.");
    const std::string before = library.read();
    editor.save();
    EXPECT_EQ(library.read(), before);

    editor.setHeardInput("");
    editor.setWritten(" ");
    EXPECT_EQ(editor.validationMessage(), "Enter the spelling to use.");
    editor.setWritten("Teh");
    // Clears the earlier forms so that "the", an ordinary word, is the one heard form left to warn
    // about.
    editor.heardForms.set({});
    editor.setHeardInput("the");
    EXPECT_NE(editor.everydayWarning(), std::nullopt);
}

TEST(SpellingEditorModel, SavingANewWordAndReplacingAWordsSpellings) {
    SpellingLibraryFolder library(annikaLibrary);
    SpellingEditor editor(*library.store);
    int changes = 0;
    editor.onLibraryChanged = [&] { ++changes; };

    editor.fillForm({}, true);
    editor.setWritten("  Tanaka  San ");
    editor.save();
    EXPECT_EQ(editor.error.get(), std::nullopt);
    EXPECT_FALSE(editor.isEditing.get());
    EXPECT_FALSE(editor.hasUnsavedChanges());
    // The heard form has its inner spaces collapsed, while the written form is trimmed at the ends
    // and keeps its double space.
    EXPECT_EQ(editor.items.get().back(), DictionaryRule("Tanaka San", "Tanaka  San", false));
    EXPECT_EQ(changes, 1);

    const SpellingWord annika = editor.words()[0];
    editor.fillForm(annika.rules, true);
    editor.removeHeard("anika");
    // This text is left in the input without addHeard; saving takes it in as a pending form.
    editor.setHeardInput("on nick  a");
    editor.starred.set(true);
    editor.save();
    EXPECT_EQ(editor.error.get(), std::nullopt);
    // The kept heard form stays in its place; the new one goes to the end.
    EXPECT_EQ(writtenOf(editor.words()), strings({"Hushwell", "Annika", "hushwell", "Tanaka  San"}));
    EXPECT_EQ(editor.words()[1].heardForms(), strings({"annie ka", "on nick a"}));
    EXPECT_TRUE(editor.words()[1].isFavoured());
    EXPECT_EQ(editor.original.get(), editor.words()[1].rules);
    // A fresh store reads the file again, which shows that the entries reached the disk and not
    // just the editor.
    EXPECT_EQ(FileVocabulary(library.file).loadEntries(), editor.items.get());
    EXPECT_EQ(changes, 2);
}

TEST(SpellingEditorModel, ReloadFollowsTheOpenWordOrClosesIt) {
    SpellingLibraryFolder library(annikaLibrary);
    SpellingEditor editor(*library.store);
    editor.fillForm(editor.words()[0].rules, true);
    EXPECT_FALSE(editor.hasUnsavedChanges());
    // The order of the heard forms is part of the comparison: swapping them is a change, and
    // swapping them back undoes it.
    editor.heardForms.set(strings({"annie ka", "anika"}));
    EXPECT_TRUE(editor.hasUnsavedChanges());
    editor.heardForms.set(strings({"anika", "annie ka"}));
    editor.setHeardInput("draft");
    library.write("[]");
    // The file is now empty, but an unsaved draft blocks the reload, so the four loaded items
    // stay.
    editor.reload();
    EXPECT_EQ(editor.items.get().size(), 4u);
    editor.setHeardInput("");

    // The open word is followed by its heard form: "annie ka" survives, so the form stays open and
    // takes the new written form.
    library.write(R"([{ "heard": "annie ka", "written": "Anika", "starred": false }])");
    editor.reload();
    EXPECT_TRUE(editor.isEditing.get());
    EXPECT_EQ(editor.written.get(), "Anika");
    EXPECT_EQ(editor.heardForms.get(), strings({"annie ka"}));

    // Here the written form is the same but the heard form is gone, so there is nothing left to
    // follow and the form closes.
    library.write(R"([{ "heard": "anneka", "written": "Anika", "starred": false }])");
    editor.reload();
    EXPECT_FALSE(editor.isEditing.get());
    EXPECT_TRUE(editor.original.get().empty());
}

TEST(SpellingEditorModel, DeleteAndFavourAfterAnOutsideChangeGiveTheLibrarysText) {
    const std::string changed =
        "This spelling changed outside the editor. Reload the library before saving or deleting it.";
    for (const bool favour : {false, true}) {
        SCOPED_TRACE(favour ? "favour" : "delete");
        SpellingLibraryFolder library(annikaLibrary);
        SpellingEditor editor(*library.store);
        const SpellingWord annika = editor.words()[0];
        editor.fillForm(annika.rules, true);
        const std::string outside = R"([{ "heard": "anika", "written": "Anika", "starred": false }])";
        // The editor still holds the four original entries. Both actions must notice the mismatch,
        // keep the outside text in the file and leave the loaded items alone.
        library.write(outside);
        if (favour) {
            editor.toggleFavourite(annika.rules);
        } else {
            editor.delete_();
        }
        EXPECT_EQ(editor.error.get(), changed);
        EXPECT_EQ(library.read(), outside);
        EXPECT_EQ(editor.items.get().size(), 4u);
    }
}

TEST(SpellingEditorModel, FavouringStarsAllThenNoneAndDeleteRemovesTheWord) {
    SpellingLibraryFolder library(annikaLibrary);
    SpellingEditor editor(*library.store);
    // Annika is partly starred, so the first toggle stars both entries; the second, from a fully
    // starred word, clears both.
    editor.toggleFavourite(editor.words()[0].rules);
    EXPECT_TRUE(editor.words()[0].isFavoured());
    EXPECT_EQ(editor.words()[0].rules.size(), 2u);
    editor.toggleFavourite(editor.words()[0].rules);
    const SpellingWord unstarred = editor.words()[0];
    for (const DictionaryRule& rule : unstarred.rules) EXPECT_FALSE(rule.starred);

    // Removes Hushwell by its exact written form and leaves hushwell in place.
    editor.fillForm(editor.words()[1].rules, true);
    editor.delete_();
    EXPECT_EQ(writtenOf(editor.words()), strings({"Annika", "hushwell"}));
    EXPECT_FALSE(editor.isEditing.get());
}

TEST(SpellingEditorModel, FailedReloadBlocksEveryChange) {
    SpellingLibraryFolder library(annikaLibrary);
    SpellingEditor editor(*library.store);
    library.write("[{");
    editor.reload();
    EXPECT_TRUE(editor.loadFailed.get());
    ASSERT_TRUE(editor.error.get());
    // Searching from position 0 for a match at 0 is a prefix test, so the detail that follows the
    // colon is left open.
    EXPECT_EQ(editor.error.get()->rfind("The spelling library could not be read: ", 0), 0u);
    EXPECT_EQ(editor.items.get().size(), 4u);
    // From here on a favour, a deletion and an import are tried in turn. None may write, or the
    // broken text that the user could still repair by hand would be lost.
    editor.toggleFavourite(editor.words()[0].rules);
    editor.fillForm(editor.words()[0].rules, true);
    editor.delete_();
    editor.openImport(library.csv("a.csv", "heard,written\nx,y\n"));
    EXPECT_FALSE(editor.showingImport.get());
    EXPECT_EQ(library.read(), "[{");
}

TEST(SpellingEditorModel, ImportCountsAndClearsAndKeepsItsMessage) {
    struct Case {
        const char* csv;
        const char* message;
    };
    // The second table has a single name column and no heard forms; it also covers the singular
    // wording of the message.
    for (const Case& each : {Case{"heard,written\nkoo ber,Kubernetes\npost gress,Postgres\n", "Imported 2 spellings."},
                             Case{"name\nQuillbox\n", "Imported 1 spelling."}}) {
        SpellingLibraryFolder library("[]");
        SpellingEditor editor(*library.store);
        int changes = 0;
        editor.onLibraryChanged = [&] { ++changes; };
        editor.openImport(library.csv("words.csv", each.csv));
        EXPECT_TRUE(editor.showingImport.get());
        EXPECT_EQ(editor.importFileName.get(), "words.csv");
        EXPECT_TRUE(editor.canApplyImport());
        editor.applyImport();
        EXPECT_EQ(editor.importMessage.get(), each.message);
        EXPECT_FALSE(editor.showingImport.get());
        EXPECT_EQ(editor.importPreview(), std::nullopt);
        EXPECT_EQ(changes, 1);
        EXPECT_FALSE(editor.items.get().empty());
        // The message outlives the import that produced it and is cleared when the next file is
        // opened.
        editor.openImport(library.csv("more.csv", "name\nHushwell\n"));
        EXPECT_EQ(editor.importMessage.get(), std::nullopt);
    }
}

TEST(SpellingEditorModel, ImportRefusals) {
    SpellingLibraryFolder library(annikaLibrary);
    SpellingEditor editor(*library.store);

    editor.openImport(library.csv("words.csv", "heard,written\nkoo ber,Kubernetes\n"));
    ASSERT_TRUE(editor.canApplyImport());
    // The added space leaves the entries as they were, yet the import is refused because the
    // file's text is no longer the one the preview was made against.
    library.write(std::string(annikaLibrary) + " ");
    editor.applyImport();
    EXPECT_EQ(editor.importError.get(), SpellingEditor::staleImportMessage);
    EXPECT_TRUE(editor.importPreview());
    EXPECT_EQ(editor.words().size(), 3u);
    editor.clearImport();

    // The header line takes 5 bytes, so the total is 1,048,577, one byte over 1 MiB. Text passed
    // in directly reports this as the preview's problem, while a file reports it through
    // importError.
    const std::string tooLarge = "name\n" + std::string(1'048'577 - 5, 'a');
    editor.previewImport(tooLarge, "big.csv");
    ASSERT_TRUE(editor.importPreview());
    EXPECT_EQ(editor.importPreview()->problem, "Choose a CSV of 1 MiB or smaller.");
    EXPECT_FALSE(editor.canApplyImport());
    editor.openImport(library.csv("big.csv", tooLarge));
    EXPECT_EQ(editor.importError.get(), "Choose a CSV of 1 MiB or smaller.");
    EXPECT_TRUE(editor.showingImport.get());

    const auto pipe = library.folder / "pipe.csv";
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The import
    // has to turn it down promptly as something other than a regular file.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    editor.openImport(pipe);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(editor.importFileName.get(), "pipe.csv");
    EXPECT_EQ(editor.importError.get(), "Choose a CSV file.");

    editor.openImport(library.folder / "missing.csv");
    EXPECT_EQ(editor.importError.get(), "The CSV file could not be read: No such file or directory.");
    // The name is set even when the file can't be read, so the error can be shown beside it.
    EXPECT_EQ(editor.importFileName.get(), "missing.csv");

    editor.clearImport();
    editor.fillForm(editor.words()[0].rules, true);
    // An unsaved draft blocks the import from opening at all.
    editor.setHeardInput("draft");
    editor.openImport(library.csv("words.csv", "name\nX\n"));
    EXPECT_FALSE(editor.showingImport.get());
}

TEST(SpellingEditorModel, EveryPreviewAssignmentNotifies) {
    SpellingLibraryFolder library("[]");
    SpellingEditor editor(*library.store);
    ManualExecutor queue;
    int changes = 0;
    const Observation watch = withObservationTracking([&] { (void)editor.importPreview(); }, [&] { ++changes; }, queue);
    // The preview is already empty, so this assigns an equal value. It must still count as a
    // change, and the callback runs when the queue is drained.
    editor.setImportPreview(std::nullopt);
    queue.drain();
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace quillbox
