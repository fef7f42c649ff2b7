/*
 * Checks the phrase editor's model against a real JSON file, with no window involved. Each test
 * builds a library folder, opens a PhraseEditor on its store and then plays two parts: the user,
 * through the editor's own calls, and an outside program, by rewriting the file behind the
 * editor's back. The results are read both from the editor's observable values and from the file,
 * because a refused action has to leave the file untouched as well as report its error. The file
 * must be written before the editor is built, since the editor loads it on construction.
 */
#include "QuillboxApp/Editors/PhraseEditor.hpp"

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using test::TempDir;

// A phrase library in a folder of its own, written as a user's file would be.
struct PhraseLibraryFolder {
    // The path is made from the folder and the store from the path, so the three must stay in this
    // order. The folder is destroyed last, after the store that uses it.
    TempDir folder;
    std::filesystem::path file = folder / "phrases.json";
    FilePhrases store{file};

    // The stream is a temporary that closes at the end of the statement, so the whole text is in
    // the file before the next call reads it.
    void write(const std::string& text) const { std::ofstream(file, std::ios::trunc) << text; }
    std::string read() const {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

std::vector<std::string> triggersOf(const std::vector<Snippet>& phrases) {
    std::vector<std::string> triggers;
    for (const Snippet& phrase : phrases) triggers.push_back(phrase.trigger);
    return triggers;
}

// In a raw string the \n stays a backslash and an n, which is JSON's own escape. Once loaded, the
// expansion holds a real line break, as the comparisons with "Best,\nAnn" expect.
const char* twoPhrases = R"([{"trigger": "my email", "expansion": "ann@example.com"},
                             {"trigger": "sign off", "expansion": "Best,\nAnn"}])";

TEST(PhraseEditorModel, EdgeCasesOverARealFile) {
    struct Case {
        const char* name;
        // Run on a library and an editor of its own, holding the two phrases. A failed ASSERT
        // inside returns from this function only, and the following cases still run.
        std::function<void(PhraseLibraryFolder&, PhraseEditor&)> check;
    };
    const std::vector<Case> cases{
        {"an empty new draft has nothing to save",
         [](PhraseLibraryFolder& library, PhraseEditor& editor) {
             editor.startNew();
             EXPECT_FALSE(editor.hasUnsavedChanges());
             EXPECT_FALSE(editor.canSave());
             const std::string before = library.read();
             // Called although canSave() is false: save() has to refuse by itself and not count on
             // a disabled button. The file is compared as text, so even a rewrite with other
             // spacing would show.
             editor.save();
             EXPECT_EQ(library.read(), before);
         }},
        {"a trigger of spaces or an expansion of white space cannot be saved",
         [](PhraseLibraryFolder&, PhraseEditor& editor) {
             editor.startNew();
             // Spaces count as typed text, so there is something to lose, but they leave no
             // trigger to save under.
             editor.setTrigger("   ");
             editor.setExpansion("text");
             EXPECT_TRUE(editor.hasUnsavedChanges());
             EXPECT_FALSE(editor.canSave());
             editor.setTrigger("home");
             // Includes U+2028, the Unicode line separator, so the test for white space has to go
             // beyond the ASCII characters.
             editor.setExpansion(" \n\u2028\t ");
             EXPECT_FALSE(editor.canSave());
             editor.setExpansion("12 Main St");
             EXPECT_TRUE(editor.canSave());
         }},
        {"saving collapses the trigger, keeps its case and the expansion exactly",
         [](PhraseLibraryFolder& library, PhraseEditor& editor) {
             editor.startNew();
             // The ends are trimmed and each inner run of white space, the tab included, becomes
             // one space: "My Home Address". The expansion below is text to be inserted, so its
             // outer spaces and blank lines are kept.
             editor.setTrigger("  My   Home\tAddress ");
             editor.setExpansion("  12 Main St\n\nSpringfield \n");
             editor.save();
             EXPECT_EQ(editor.error.get(), std::nullopt);
             EXPECT_FALSE(editor.hasUnsavedChanges());
             // The new draft has become an edit of the stored entry, so a further save would
             // change that entry and not add another.
             ASSERT_TRUE(editor.original.get());
             EXPECT_EQ(editor.trigger.get(), "My Home Address");
             EXPECT_EQ(editor.expansion.get(), "  12 Main St\n\nSpringfield \n");
             EXPECT_EQ(triggersOf(editor.items.get()),
                       (std::vector<std::string>{"my email", "sign off", "My Home Address"}));
             // A second store reads the file afresh, which shows that the phrase was written and
             // does not live only in the editor's list.
             EXPECT_EQ(triggersOf(FilePhrases(library.file).load()), triggersOf(editor.items.get()));
             EXPECT_EQ(FilePhrases(library.file).load().back().expansion, "  12 Main St\n\nSpringfield \n");
         }},
        {"a reload during a draft changes nothing, and opening another phrase is ignored",
         [](PhraseLibraryFolder& library, PhraseEditor& editor) {
             editor.edit(editor.items.get()[0]);
             // This change makes the form a draft. From here on reload(), edit() and startNew()
             // must all leave it alone, or the typed text would be lost.
             editor.setExpansion("ann@work.example");
             library.write(R"([{"trigger": "other", "expansion": "x"}])");
             editor.reload();
             EXPECT_EQ(triggersOf(editor.items.get()), (std::vector<std::string>{"my email", "sign off"}));
             EXPECT_EQ(editor.expansion.get(), "ann@work.example");
             editor.edit(editor.items.get()[1]);
             editor.startNew();
             EXPECT_EQ(editor.original.get()->trigger, "my email");
             EXPECT_EQ(editor.expansion.get(), "ann@work.example");
         }},
        {"an outside edit of the entry's case, spacing and expansion is taken in",
         [](PhraseLibraryFolder& library, PhraseEditor& editor) {
             editor.edit(editor.items.get()[0]);
             // "My  Email" with two spaces is still recognised as the open entry "my email":
             // entries are matched without regard to case or spacing. The form then shows the
             // trigger collapsed, as "My Email".
             library.write(R"([{"trigger": "My  Email", "expansion": "ann@new.example"},
                               {"trigger": "sign off", "expansion": "Best,\nAnn"}])");
             editor.reload();
             ASSERT_TRUE(editor.original.get());
             EXPECT_EQ(editor.trigger.get(), "My Email");
             EXPECT_EQ(editor.expansion.get(), "ann@new.example");
             EXPECT_FALSE(editor.hasUnsavedChanges());
         }},
        {"an entry removed outside empties the form",
         [](PhraseLibraryFolder& library, PhraseEditor& editor) {
             // Opened but not changed, so the reload is free to act on the form.
             editor.edit(editor.items.get()[1]);
             library.write(R"([{"trigger": "my email", "expansion": "ann@example.com"}])");
             editor.reload();
             EXPECT_EQ(editor.original.get(), std::nullopt);
             EXPECT_EQ(editor.trigger.get(), "");
             EXPECT_EQ(editor.expansion.get(), "");
         }},
        {"a failed reload keeps items and blocks save and delete until a reload succeeds",
         [](PhraseLibraryFolder& library, PhraseEditor& editor) {
             editor.edit(editor.items.get()[0]);
             // JSON cut off in the middle, as a reader might meet it while another program is
             // writing.
             library.write("[{\"trigger\": ");
             editor.reload();
             EXPECT_TRUE(editor.loadFailed.get());
             EXPECT_EQ(editor.error.get(), "The phrase library could not be read. Fix phrases.json and reload it.");
             EXPECT_EQ(editor.items.get().size(), 2u);
             // The form has no changes yet, so it is the failed load and not a draft that stops
             // the deletion. The typing after it gives save() a draft to refuse for the same
             // reason.
             editor.delete_();
             editor.setExpansion("changed");
             EXPECT_FALSE(editor.canSave());
             editor.save();
             EXPECT_EQ(library.read(), "[{\"trigger\": ");
             // The draft has to go first, because a reload during a draft changes nothing and the
             // failure would remain.
             editor.discardDraft();
             library.write(twoPhrases);
             editor.reload();
             EXPECT_FALSE(editor.loadFailed.get());
             EXPECT_EQ(editor.error.get(), std::nullopt);
         }},
        {"a failed save keeps the draft and its message while typing",
         [](PhraseLibraryFolder& library, PhraseEditor& editor) {
             editor.edit(editor.items.get()[0]);
             editor.setExpansion("ann@work.example");
             // The trigger is the same but the expansion is not what the editor loaded. Saving now
             // would overwrite the outside change, so it is refused.
             library.write(R"([{"trigger": "my email", "expansion": "changed outside"}])");
             editor.save();
             const std::string changed =
                 "This phrase changed outside the editor. Reload the library before saving or deleting it.";
             EXPECT_EQ(editor.error.get(), changed);
             EXPECT_TRUE(editor.hasUnsavedChanges());
             editor.setExpansion("ann@work.example, typed on");
             EXPECT_EQ(editor.error.get(), changed);
             // The original stays as it was loaded and does not take on the file's new text, so
             // another save would still notice the conflict.
             EXPECT_EQ(editor.original.get()->expansion, "ann@example.com");
         }},
        {"a trigger that collides with another phrase is refused with the library's text",
         [](PhraseLibraryFolder&, PhraseEditor& editor) {
             editor.startNew();
             // Equal to "sign off" once case and the double space are set aside, so it counts as
             // the same trigger.
             editor.setTrigger("SIGN  off");
             editor.setExpansion("Cheers");
             editor.save();
             EXPECT_EQ(editor.error.get(), "A phrase with this trigger already exists.");
             EXPECT_EQ(editor.items.get().size(), 2u);
         }},
        {"delete removes the edited entry; without one, or with a draft, it does nothing",
         [](PhraseLibraryFolder& library, PhraseEditor& editor) {
             const std::string before = library.read();
             // Nothing has been opened yet, so there is no entry to delete.
             editor.delete_();
             editor.edit(editor.items.get()[0]);
             // One added character makes a draft, which blocks the deletion until discardDraft()
             // puts "my email" back.
             editor.setTrigger("my email!");
             editor.delete_();
             EXPECT_EQ(library.read(), before);
             editor.discardDraft();
             EXPECT_EQ(editor.trigger.get(), "my email");
             editor.delete_();
             EXPECT_EQ(triggersOf(editor.items.get()), (std::vector<std::string>{"sign off"}));
             EXPECT_EQ(editor.original.get(), std::nullopt);
         }},
        {"delete after an outside change gives the library's text and keeps the form",
         [](PhraseLibraryFolder& library, PhraseEditor& editor) {
             editor.edit(editor.items.get()[1]);
             // The trigger still matches but the expansion differs, so a deletion would remove
             // text the user has never seen here.
             library.write(R"([{"trigger": "sign off", "expansion": "Thanks"}])");
             editor.delete_();
             EXPECT_EQ(editor.error.get(),
                       "This phrase changed outside the editor. Reload the library before saving or deleting it.");
             EXPECT_EQ(editor.expansion.get(), "Best,\nAnn");
         }},
        {"a canonically equivalent retyping is no change",
         [](PhraseLibraryFolder&, PhraseEditor& editor) {
             editor.startNew();
             editor.setTrigger("caf\u00e9");
             editor.setExpansion("x");
             editor.save();
             // The same é written as an e followed by a combining accent. The two strings differ
             // in their bytes, so the comparison has to go by canonical equivalence.
             editor.trigger.set("cafe\u0301");
             EXPECT_FALSE(editor.hasUnsavedChanges());
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        PhraseLibraryFolder library;
        library.write(twoPhrases);
        // The editor works on the library's store, so it is declared after the library and
        // destroyed before it.
        PhraseEditor editor(library.store);
        ASSERT_EQ(editor.items.get().size(), 2u);
        each.check(library, editor);
    }
}

TEST(PhraseEditorModel, NotifiesOnlyOnChange) {
    PhraseLibraryFolder library;
    library.write(twoPhrases);
    PhraseEditor editor(library.store);
    // Notifications wait here until drain(), so the counts are checked only after it.
    ManualExecutor queue;
    int itemChanges = 0;
    int errorChanges = 0;
    const Observation items = editor.items.onChange(queue, [&] { ++itemChanges; });
    const Observation errors = editor.error.onChange(queue, [&] { ++errorChanges; });
    // The file still holds what was loaded, and the trigger is already empty. Neither call changes
    // a value, so neither may notify.
    editor.reload();
    editor.setTrigger("");
    queue.drain();
    EXPECT_EQ(itemChanges, 0);
    EXPECT_EQ(errorChanges, 0);
    // One phrase fewer is a real change of the list, and it is reported once for the whole reload,
    // not once per entry.
    library.write(R"([{"trigger": "my email", "expansion": "ann@example.com"}])");
    editor.reload();
    queue.drain();
    EXPECT_EQ(itemChanges, 1);
}

TEST(PhraseEditorModel, MissingFileIsAnEmptyLibrary) {
    PhraseLibraryFolder library;
    // Nothing was written to the folder, so phrases.json does not exist. That counts as an empty
    // library and not as a failed load, which would block saving.
    PhraseEditor editor(library.store);
    EXPECT_TRUE(editor.items.get().empty());
    EXPECT_FALSE(editor.loadFailed.get());
    // Typing works without startNew(): an editor with no entry open already takes a new phrase,
    // and its first save creates the file.
    editor.setTrigger("my email");
    editor.setExpansion("ann@example.com");
    editor.save();
    EXPECT_EQ(editor.items.get().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(library.file));
}

}  // namespace
}  // namespace quillbox
