/*
 * Drives the spelling editor's page and its sheets as a user would, with clicks and key presses on
 * real widgets over a dictionary file in a temporary folder, and checks the resulting texts,
 * enabled states and saved rules. Two harnesses do the wiring: one puts the editor and its view
 * inside a page, the other adds a suggestions model whose results are scripted and whose pool runs
 * only when drained. Control goes from a widget into the editor or model and back to rebuilt rows,
 * so the tests settle the event loop after an action before they read the view again. Screenshots
 * are written along the way. The delete question and the chip layout are tested on their own,
 * without a page.
 */
#include "QuillboxApp/Editors/SpellingEditorView.hpp"

#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Editors/HeardFlowLayout.hpp"
#include "QuillboxApp/Editors/SpellingImportView.hpp"
#include "QuillboxApp/Editors/SpellingSuggestionsSection.hpp"
#include "QuillboxApp/Editors/SpellingWordSheet.hpp"
#include "QuillboxApp/Editors/EditorWidgets.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "support/QtTesting.hpp"
#include "support/TempDir.hpp"
#include "SuggestionSamples.hpp"

namespace quillbox {
namespace {

using quillbox::testing::writeScreenshots;

// Seven rules that make five words: the three Annika rules fold into one row, while "kubernetes"
// and "Kubernetes" differ in case and stay apart. Tests address rows by index in this order (0
// Annika, 1 Hushwell, 2 Thé, 3 kubernetes, 4 Kubernetes), so adding or moving a rule shifts what
// they click. Annika has one starred rule of three, which the star test relies on.
const char* sampleSpellings = R"([
  { "heard": "anika", "written": "Annika", "starred": false },
  { "heard": "annie ka", "written": "Annika", "starred": true },
  { "heard": "ani car", "written": "Annika", "starred": false },
  { "heard": "hush well", "written": "Hushwell", "starred": true },
  { "heard": "the", "written": "Thé", "starred": false },
  { "heard": "cube", "written": "kubernetes", "starred": false },
  { "heard": "koo ber", "written": "Kubernetes", "starred": false }
])";

// The page over a real dictionary.json, inside a page scaffold as the
// settings window shows it.
struct SpellingPageHarness {
    // The store already exists here, from its member initializer, so what matters is that the file
    // is written before the editor is made. The stream is a temporary and closes at the end of its
    // statement, which puts the text on disk in time. A null argument writes no file at all.
    explicit SpellingPageHarness(const char* spellings, bool favouring = true) {
        if (spellings) std::ofstream(file) << spellings;
        editor = std::make_unique<SpellingEditor>(store);
        // Set before the view is built, so that the view finds the flag in place when it first
        // creates its stars.
        editor->favouringAvailable = favouring;
        view = new SpellingEditorView(*editor);
        page = std::make_unique<DesignPage>("Spellings", std::nullopt, DesignBuilder{}, builderOf({view}));
        DesignEnvironment::setAppearance(*page, appearance);
        page->resize(720, 760);
        page->show();
        settle();
    }
    static void settle() {
        // Handling one event can post another, for instance a change that rebuilds rows and then
        // lays them out, so one pass may stop too early. Several passes let such chains run out.
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
    // Looks the sheet up at each call, so a test that closes one sheet and opens another gets the
    // current one. A sheet must be open when this is called.
    SpellingWordSheet& sheet() {
        EXPECT_TRUE(view->wordSheet());
        return *view->wordSheet();
    }
    // Edits the field by keystrokes, so the filter runs through the same signals as for a user.
    // Selecting all and pressing Backspace clears the earlier query; an empty text then types
    // nothing and leaves the search cleared.
    void search(const QString& text) {
        view->searchField().selectAll();
        QTest::keyClick(&view->searchField(), Qt::Key_Backspace);
        QTest::keyClicks(&view->searchField(), text);
        settle();
    }
    // Reads the written forms from the row widgets themselves, in display order, so a comparison
    // covers filtering, grouping and order at once.
    std::vector<std::string> rowsShown() const {
        std::vector<std::string> written;
        for (const SpellingWordRow* row : view->rows()) written.push_back(row->word().written);
        return written;
    }
    // Captures the page and, when open, the word sheet and the import sheet. Each has its own file
    // prefix, so one name can serve all three without one picture replacing another.
    void shoot(const char* name) {
        settle();
        writeScreenshots(*page, appearance, "editors", QString("spelling-page-") + name);
        if (view->wordSheet()) writeScreenshots(*view->wordSheet(), appearance, "editors", QString("spelling-sheet-") + name);
        if (view->importSheet())
            writeScreenshots(*view->importSheet(), appearance, "editors", QString("spelling-import-") + name);
    }

    // Declaration order matters: the file path is built from the folder and the store from the
    // path. Destruction runs the other way, so the page goes before the appearance, the editor and
    // the store it was built on, and the folder goes last.
    test::TempDir folder;
    std::filesystem::path file = folder / "dictionary.json";
    FileVocabulary store{file};
    std::unique_ptr<SpellingEditor> editor;
    FakeAppearance appearance;
    SpellingEditorView* view = nullptr;
    std::unique_ptr<DesignPage> page;
};

TEST(SpellingEditorPage, EmptyStatesAndThePlaceholderCountingWords) {
    SpellingPageHarness empty("[]");
    EXPECT_EQ(empty.view->emptyText(), "Add a name or term that Quillbox gets wrong.");
    EXPECT_EQ(empty.view->searchField().placeholderText(), "Search 0 words");
    empty.shoot("empty-library");

    SpellingPageHarness harness(sampleSpellings);
    EXPECT_EQ(harness.view->searchField().placeholderText(), "Search 5 words");
    EXPECT_EQ(harness.rowsShown(), (std::vector<std::string>{"Annika", "Hushwell", "Thé", "kubernetes", "Kubernetes"}));
    harness.shoot("words");
    // The message quotes the query without its surrounding spaces, and the placeholder still
    // counts the whole library of five words, not the matches.
    harness.search("  zebra ");
    EXPECT_EQ(harness.view->emptyText(), "No words match \u201Czebra\u201D.");
    EXPECT_EQ(harness.view->searchField().placeholderText(), "Search 5 words");
    harness.shoot("no-match");
    // Matches the heard form "koo ber" whatever the case. The lower-case "kubernetes" is heard
    // only as "cube", so it drops out.
    harness.search("KOO");
    EXPECT_EQ(harness.rowsShown(), (std::vector<std::string>{"Kubernetes"}));
    harness.search("");
    EXPECT_EQ(harness.rowsShown().size(), 5u);
}

TEST(SpellingEditorPage, RowsStarWarnAndLockDuringADraftOrAfterAFailedLoad) {
    SpellingPageHarness harness(sampleSpellings);
    SpellingWordRow& annika = *harness.view->rows()[0];
    EXPECT_EQ(annika.starButton().accessibleName(), "");
    // Row 2 is heard as "the", a common word that the rule would rewrite wherever it is spoken,
    // hence the tip. "Annika" has no such heard form and gets an empty tip.
    EXPECT_EQ(harness.view->rows()[2]->warningTip(), "Everyday word");
    EXPECT_EQ(annika.warningTip(), "");
    // Annika starts with one star among three rules, which does not count as favoured. The first
    // click therefore stars the whole word, and the second takes the stars away. Rows are read
    // from the view again after each settle, so the checks do not depend on the old row widget
    // surviving the change.
    annika.starButton().click();
    harness.settle();
    EXPECT_TRUE(harness.view->rows()[0]->word().isFavoured());
    harness.view->rows()[0]->starButton().click();
    harness.settle();
    // Checks each rule rather than isFavoured(), which is also false when just some of the rules
    // are starred and so would miss a leftover star.
    for (const DictionaryRule& rule : harness.view->rows()[0]->word().rules) EXPECT_FALSE(rule.starred);

    harness.view->rows()[1]->wordButton().click();
    harness.settle();
    ASSERT_TRUE(harness.view->wordSheet());
    // One typed character is enough to turn the open sheet into an unsaved draft, and the draft is
    // what locks the page. The controls below would open another word, change the library or
    // reload it under the draft.
    QTest::keyClicks(&harness.sheet().writtenField(), "!");
    harness.settle();
    EXPECT_TRUE(harness.editor->hasUnsavedChanges());
    for (QAbstractButton* control : std::initializer_list<QAbstractButton*>{
             &harness.view->importButton(), &harness.view->newWordButton(), &harness.view->reloadButton(),
             &harness.view->rows()[0]->starButton(), &harness.view->rows()[0]->wordButton()})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    harness.shoot("draft");
    // Cancelling drops the draft, so the lock must lift with it and a new word can be started
    // again.
    harness.sheet().cancel();
    harness.settle();
    EXPECT_FALSE(harness.view->wordSheet());
    EXPECT_TRUE(harness.view->newWordButton().isEnabled());

    // When the dictionary cannot be parsed, only reloading stays possible of the three page
    // buttons: the file can be corrected and read again, but nothing can be added or imported on
    // top of content that was not understood.
    SpellingPageHarness broken("{ not json");
    EXPECT_TRUE(broken.editor->loadFailed.get());
    EXPECT_TRUE(broken.view->reloadButton().isEnabled());
    EXPECT_FALSE(broken.view->importButton().isEnabled());
    EXPECT_FALSE(broken.view->newWordButton().isEnabled());
    EXPECT_FALSE(broken.view->errorText().isEmpty());
    broken.shoot("load-failed");
}

TEST(SpellingWordSheetKeys, ReturnAddsChipsAndCtrlReturnSavesThePendingForm) {
    SpellingPageHarness harness("[]");
    // An empty library makes the later row count exact: the one row at the end can only be the
    // word saved here.
    harness.view->newWordButton().click();
    harness.settle();
    SpellingWordSheet& sheet = harness.sheet();
    EXPECT_EQ(sheet.eyebrowText(), "NEW WORD");
    EXPECT_EQ(sheet.titleText(), "Save a spelling.");
    EXPECT_EQ(sheet.windowTitle(), "Save a spelling");
    EXPECT_TRUE(sheet.windowFlags().testFlag(Qt::FramelessWindowHint)) << "its own × is the only one";
    EXPECT_TRUE(sheet.showsSaveHint());
    // Delete is hidden rather than disabled for a new word, since nothing is saved yet that it
    // could remove. Save is disabled because the form is still blank.
    EXPECT_TRUE(sheet.button("spelling-delete").isHidden());
    EXPECT_FALSE(sheet.button("spelling-save").isEnabled());
    EXPECT_EQ(sheet.heardField().placeholderText(), "For example, quill box");

    QTest::keyClicks(&sheet.writtenField(), "Quillbox");
    // Return in the written field moves on to the heard field and does not save, so the sheet must
    // still be open for the next keystrokes.
    QTest::keyClick(&sheet.writtenField(), Qt::Key_Return);
    harness.settle();
    EXPECT_TRUE(sheet.heardField().hasFocus());
    QTest::keyClicks(&sheet.heardField(), "quill box");
    // Return turns the typed text into a chip, empties the input and keeps the focus there, so
    // that several forms can be entered in a row. The placeholder changes once the first chip
    // exists.
    QTest::keyClick(&sheet.heardField(), Qt::Key_Return);
    harness.settle();
    EXPECT_EQ(harness.editor->heardForms.get(), (std::vector<std::string>{"quill box"}));
    EXPECT_EQ(sheet.chips().size(), 1u);
    EXPECT_TRUE(sheet.heardField().text().isEmpty());
    EXPECT_TRUE(sheet.heardField().hasFocus());
    EXPECT_EQ(sheet.heardField().placeholderText(), "Another, then Return");

    // A form differing only in case is not added; the input empties.
    QTest::keyClicks(&sheet.heardField(), "Quill Box");
    QTest::keyClick(&sheet.heardField(), Qt::Key_Return);
    harness.settle();
    EXPECT_EQ(sheet.chips().size(), 1u);
    EXPECT_TRUE(sheet.heardField().text().isEmpty());

    // This form is deliberately left without Return, so it is still plain text in the input when
    // the sheet is saved below.
    QTest::keyClicks(&sheet.heardField(), "quilt box");
    harness.settle();
    // The input flows after the chips, on their row.
    EXPECT_GT(sheet.heardField().x(), sheet.chips()[0]->geometry().right());
    EXPECT_EQ(sheet.heardField().y(), sheet.chips()[0]->y());
    harness.shoot("new-pending");
    // Saving with Ctrl+Return takes the pending text along as if Return had been pressed first.
    // Without that, "quilt box" would be lost and the saved word would have one heard form instead
    // of two.
    QTest::keyClick(&sheet.heardField(), Qt::Key_Return, Qt::ControlModifier);
    harness.settle();
    EXPECT_FALSE(harness.view->wordSheet());
    ASSERT_EQ(harness.view->rows().size(), 1u);
    EXPECT_EQ(harness.view->rows()[0]->word().heardForms(), (std::vector<std::string>{"quill box", "quilt box"}));

    harness.view->rows()[0]->wordButton().click();
    harness.settle();
    EXPECT_EQ(harness.sheet().eyebrowText(), "EDIT WORD");
    EXPECT_EQ(harness.sheet().titleText(), "Change a spelling.");
    EXPECT_EQ(harness.sheet().windowTitle(), "Change a spelling");
    EXPECT_TRUE(harness.sheet().button("spelling-delete").isEnabled());
    // Removing a chip makes the open word a draft. Delete is then disabled, although it was
    // enabled for the unchanged word a moment earlier.
    harness.sheet().chips()[0]->removeButton().click();
    harness.settle();
    EXPECT_FALSE(harness.sheet().button("spelling-delete").isEnabled());
    harness.shoot("edit");
    // Escape discards the draft, chip removal included: the chip was gone only in the sheet, so
    // the row still has both heard forms.
    QTest::keyClick(&harness.sheet().heardField(), Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(harness.view->wordSheet());
    EXPECT_EQ(harness.view->rows()[0]->word().heardForms().size(), 2u);

    // Ctrl+W closes it as its × does, the removed form back in place.
    harness.view->rows()[0]->wordButton().click();
    harness.settle();
    harness.sheet().chips()[0]->removeButton().click();
    harness.settle();
    QTest::keyClick(&harness.sheet().writtenField(), Qt::Key_W, Qt::ControlModifier);
    harness.settle();
    EXPECT_FALSE(harness.view->wordSheet());
    EXPECT_EQ(harness.view->rows()[0]->word().heardForms().size(), 2u);
}

// Favouring works through the vocabulary boost: where that cannot run, the
// list's stars and the sheet's switch are disabled and say so, and a click
// favours nothing.
TEST(SpellingWordSheetFavour, TheStarsAndTheSwitchAreUnavailableWhereTheBoostCannotRun) {
    for (const bool available : {true, false}) {
        SpellingPageHarness harness(sampleSpellings, available);
        // Reads the flags from the current rows at each call, so the same lambda gives the state
        // before and after the clicks, even if the rows were rebuilt in between.
        const auto favoured = [&] {
            std::vector<bool> each;
            for (const SpellingWordRow* row : harness.view->rows()) each.push_back(row->word().isFavoured());
            return each;
        };
        const std::vector<bool> before = favoured();
        QAbstractButton& star = harness.view->rows()[2]->starButton();
        EXPECT_EQ(star.isEnabled(), available);
        EXPECT_EQ(star.toolTip().contains("Not available on Linux"), !available) << star.toolTip().toStdString();
        // Row 2, "Thé", starts without a star, so where favouring is available this click has to
        // turn it on. Elsewhere the flag must stay as it was.
        QTest::mouseClick(&star, Qt::LeftButton);
        harness.settle();
        // Calls the editor directly, past the disabled star. This shows that the editor itself
        // refuses the change, so another caller cannot favour a word by going round the button.
        harness.editor->toggleFavourite(harness.view->rows()[3]->word().rules);
        harness.settle();
        std::vector<bool> expected = before;
        if (available) {
            // Rows 2 and 3 have one rule each, both unstarred, so toggling flips each flag from
            // false to true. The remaining entries must stay equal to the earlier reading.
            expected[2] = !expected[2];
            expected[3] = !expected[3];
        }
        EXPECT_EQ(favoured(), expected) << "neither the star nor the editor favours where it cannot run";
        if (!available) harness.shoot("stars-unavailable");

        harness.view->rows()[0]->wordButton().click();
        harness.settle();
        SpellingWordSheet& sheet = harness.sheet();
        // Taken after the sheet has opened, because opening a word loads its star state into the
        // editor. Annika's rules are mixed, so the test compares with the value read here and does
        // not assume one.
        const bool starred = harness.editor->starred.get();
        EXPECT_EQ(sheet.favourSwitch().isEnabled(), available);
        EXPECT_EQ(sheet.favourDetailText().text().contains("Not available on Linux"), !available)
            << sheet.favourDetailText().text().toStdString();
        QTest::mouseClick(&sheet.favourSwitch(), Qt::LeftButton, {}, sheet.favourSwitch().rect().center());
        harness.settle();
        EXPECT_EQ(harness.editor->starred.get(), available ? !starred : starred) << available;
        if (!available) harness.shoot("favour-unavailable");
    }
}

// The delete question is one of the sheets: frameless, in the appearance's
// sheet colour, with no icon; Return or Escape keeps the word, wherever the
// focus is, and only the action deletes.
TEST(SpellingEditorPage, TheDeleteQuestionIsASheetThatDefaultsToCancel) {
    FakeAppearance appearance;
    // Builds a fresh question per round, since an answered dialog keeps its answer and would carry
    // it into the next check.
    const auto ask = [&] {
        auto question = EditorWidgets::destructiveConfirmation(nullptr, "Delete this spelling?",
                                                               "Your other saved spellings will stay in the library.",
                                                               "Delete Spelling");
        DesignEnvironment::setAppearance(*question, appearance);
        return question;
    };
    const auto question = ask();
    EXPECT_TRUE(question->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(question->windowModality(), Qt::WindowModal);
    EXPECT_EQ(question->titleText(), "Delete this spelling?");
    EXPECT_EQ(question->messageText(), "Your other saved spellings will stay in the library.");
    EXPECT_EQ(question->cancelButton().text(), "Cancel");
    EXPECT_EQ(question->actionButton().text(), "Delete Spelling");
    EXPECT_TRUE(question->findChildren<QLabel*>().isEmpty()) << "no icon, no toolkit label";
    // Switches the appearance while the dialog already exists, so this also covers repainting on a
    // live change and not just the colours at creation.
    for (const bool dark : {false, true}) {
        AppearanceSettings settings;
        settings.dark = dark;
        appearance.set(settings);
        QApplication::processEvents();
        // Samples one pixel halfway across and 6 pixels below the top edge, where plain background
        // is expected, clear of title and buttons. The wanted colour is resolved from the dialog's
        // own settings, so it follows the dark flag set above.
        const QImage drawn = question->grab().toImage();
        EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, 6).rgb(),
                  DesignPaletteNames::sheetBackground.resolve(DesignEnvironment::settings(*question)).rgb())
            << dark;
    }
    appearance.set({});
    QApplication::processEvents();
    writeScreenshots(*question, appearance, "editors", "delete-question");

    // Three keys times two starting focuses give six rounds. The rounds with the focus on the
    // action button matter most: there a default key handler would press that button and delete.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        for (const bool onAction : {false, true}) {
            const auto asked = ask();
            // exec() blocks in its own event loop, so the key press is queued beforehand and
            // arrives once that loop runs. exec() returns only when the key has closed the dialog.
            // Capturing by reference works because the dialog outlives the loop, and passing it as
            // context ties the timer to its lifetime.
            QTimer::singleShot(0, asked.get(), [&asked, key, onAction] {
                QWidget& focus = onAction ? asked->actionButton() : asked->cancelButton();
                if (onAction) focus.setFocus();
                EXPECT_TRUE(onAction || asked->focusWidget() == &asked->cancelButton()) << "Cancel has the focus at first";
                QTest::keyClick(&focus, static_cast<Qt::Key>(key));
            });
            asked->exec();
            EXPECT_FALSE(asked->confirmed()) << key << " " << onAction;
        }
    }
    const auto deleting = ask();
    // The counterpart to the rounds above: a click on the action button does confirm, so a
    // question that answered no to everything would fail here.
    QTimer::singleShot(0, deleting.get(), [&deleting] { deleting->actionButton().click(); });
    deleting->exec();
    EXPECT_TRUE(deleting->confirmed());
}

TEST(SpellingImportSheetView, PreviewsAndImportsAChosenFile) {
    SpellingPageHarness harness(sampleSpellings);
    const auto csv = harness.folder / "team.csv";
    // "koo ber" is saved already, "post gress" is new, and "new ton" lacks its written form, which
    // is an error. With an error in the file the import button stays disabled, although there is a
    // new row to add.
    std::ofstream(csv) << "heard,written\nkoo ber,Kubernetes\npost gress,Postgres\nthe,Thee\nnew ton,\n";
    // Stands in for the file dialog, which would otherwise wait for a user. The lambda refers to
    // the local path, which lives until the end of the test.
    harness.view->chooseFile = [&] { return std::optional<std::filesystem::path>(csv); };
    harness.view->importButton().click();
    harness.settle();
    ASSERT_TRUE(harness.view->importSheet());
    SpellingImportView& sheet = *harness.view->importSheet();
    EXPECT_EQ(sheet.shown().caption, "Import CSV \u00B7 team.csv");
    EXPECT_TRUE(sheet.showsTable());
    EXPECT_FALSE(sheet.importButton().isEnabled());
    EXPECT_EQ(sheet.footerText(), "Nothing changes until you import. Fix the errors in the file, then choose it again.");
    harness.shoot("errors");
    // Escape must clear the editor's showingImport state as well as remove the sheet; if the two
    // disagreed, the next import would start from a stale state.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(harness.view->importSheet());
    EXPECT_FALSE(harness.editor->showingImport.get());

    // Rewrites the same path, so choosing it again has to read the file anew. Of its three rows
    // "koo ber" is already saved, which leaves two to import, and both the button and the final
    // message count two.
    std::ofstream(csv, std::ios::trunc) << "heard,written\nkoo ber,Kubernetes\npost gress,Postgres\nmy sequel,MySQL\n";
    harness.view->importButton().click();
    harness.settle();
    ASSERT_TRUE(harness.view->importSheet());
    EXPECT_EQ(harness.view->importSheet()->importButton().text(), "Import 2 spellings");
    EXPECT_TRUE(harness.view->importSheet()->importButton().isEnabled());
    harness.shoot("ready");
    harness.view->importSheet()->importButton().click();
    harness.settle();
    EXPECT_FALSE(harness.view->importSheet());
    EXPECT_EQ(harness.view->importMessageText(), "Imported 2 spellings.");
    harness.shoot("imported");

    // An empty optional means that the user closed the file dialog without choosing. The click
    // must then open no sheet.
    harness.view->chooseFile = [] { return std::nullopt; };
    harness.view->importButton().click();
    harness.settle();
    EXPECT_FALSE(harness.view->importSheet());
}

// The preview's table is as high as its rows: one or two rows show whole,
// with no scroll bar; only a long list (every invalid row is listed)
// scrolls, at the table's full height.
// Its headings name the columns as the page does.
TEST(SpellingImportSheetView, TheTableIsSizedToItsRowsAndScrollsOnlyWhenLong) {
    struct Case {
        int rows;
        bool scrolls;
    };
    // The long case needs rows with errors: valid rows beyond the first six are only counted, so
    // 40 valid rows would not fill the table. One and two rows are valid and stay below that
    // limit.
    for (const Case& each : {Case{1, false}, Case{2, false}, Case{40, true}}) {
        SpellingPageHarness harness(sampleSpellings);
        const auto csv = harness.folder / "team.csv";
        {
            // The inner block closes the stream, so the whole file is on disk before the import
            // reads it.
            std::ofstream out(csv);
            out << "heard,written\n";
            // A row without its written form is an error, and every error is listed.
            for (int row = 0; row < each.rows; ++row) out << "word " << row << "," << (each.scrolls ? "" : "Word") << "\n";
        }
        harness.view->chooseFile = [&] { return std::optional<std::filesystem::path>(csv); };
        harness.view->importButton().click();
        harness.settle();
        ASSERT_TRUE(harness.view->importSheet()) << each.rows;
        SpellingImportView& sheet = *harness.view->importSheet();
        EXPECT_TRUE(sheet.windowFlags() & Qt::FramelessWindowHint) << "its own x only";
        auto* scroll = sheet.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr) << each.rows;
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), each.scrolls) << each.rows;
        // The height the rows need when laid out at the viewport's actual width. Comparing it with
        // the viewport shows whether content is cut off, which the scroll bar's visibility alone
        // would not prove.
        const int needed = scroll->widget()->layout()->totalHeightForWidth(scroll->viewport()->width());
        if (each.scrolls) {
            EXPECT_EQ(scroll->height(), SpellingImportView::tableHeight);
            EXPECT_GT(needed, scroll->viewport()->height());
        } else {
            EXPECT_LE(needed, scroll->viewport()->height()) << each.rows << " rows show whole";
            EXPECT_LT(scroll->height(), SpellingImportView::tableHeight) << each.rows;
        }
        QStringList texts;
        // DesignText has no meta-object of its own: findChildren<DesignText*> would match every widget.
        for (const QWidget* each : sheet.findChildren<QWidget*>())
            if (const auto* text = dynamic_cast<const DesignText*>(each)) texts << text->text();
        EXPECT_TRUE(texts.contains("Written")) << texts.join(" | ").toStdString();
        EXPECT_FALSE(texts.contains("Write as"));
        harness.shoot(each.rows == 1 ? "one-row" : each.rows == 2 ? "two-rows" : "long");
    }
}

// Runs the wrapping arithmetic through a real Qt layout. At width 130 with gaps of 6, the first
// two chips take 50 + 6 + 60 = 116; a third would reach 192, so it wraps to y = 20 + 6 = 26 and
// the height becomes 46. The size hint assumes no width limit and therefore gives one row, 192 by
// 20.
TEST(HeardFlowLayoutWidgets, PlacesChipsWhereTheArrangementSays) {
    QWidget box;
    auto* flow = new HeardFlowLayout(6, &box);
    for (int width : {50, 60, 70}) {
        auto* chip = new QWidget(&box);
        chip->setFixedSize(width, 20);
        flow->addWidget(chip);
    }
    box.resize(130, flow->heightForWidth(130));
    // Applies the geometry at once, without waiting for a layout event, after the box has its
    // final width.
    flow->activate();
    box.show();
    QApplication::processEvents();
    EXPECT_EQ(flow->heightForWidth(130), 46);
    EXPECT_EQ(flow->itemAt(1)->geometry().topLeft(), QPoint(56, 0));
    EXPECT_EQ(flow->itemAt(2)->geometry().topLeft(), QPoint(0, 26));
    EXPECT_EQ(flow->sizeHint(), QSize(192, 20));
}


// The page with its suggestions over a scripted suggester, on hand-run queues.
struct SuggestionsPageHarness {
    // The suggester's answer is fixed by the argument, whatever takes or rules the model passes
    // in. The dictionary starts with two words, row 0 "Thé" and row 1 "Annika", which the row
    // counts in the tests build on. With expandFirst the first suggestion starts with its examples
    // open.
    explicit SuggestionsPageHarness(std::vector<SpellingSuggestion> scripted, bool expandFirst = false) {
        std::ofstream(folder / "dictionary.json")
            << R"([{ "heard": "the", "written": "Thé", "starred": false }, { "heard": "anika", "written": "Annika", "starred": false }])";
        editor = std::make_unique<SpellingEditor>(vocabulary);
        model = std::make_unique<SpellingSuggestionsModel>(vocabulary, store, std::nullopt,
                                                           SpellingSuggestionsModel::Services{MainQueue::shared(), pool,
                                                                                              scheduler});
        // Returns no takes, so the history store is handed over but no dictation has to be
        // recorded for suggestions to appear.
        model->fetchRecent = [](TranscriptStore&, std::int64_t) { return std::vector<DictationRecord>{}; };
        // Captures the list by value: the model calls this after the constructor has returned,
        // when the parameter no longer exists.
        model->suggest = [scripted](const std::vector<SuggestionTake>&, const std::vector<DictionaryRule>&, int,
                                    const std::function<bool(const std::string&)>&, std::stop_token) { return scripted; };
        // The model changes the dictionary by itself when a suggestion is added or undone.
        // Reloading the editor is what brings that change into the page's word rows.
        model->onRulesChanged = [this] { editor->reload(); };
        view = new SpellingEditorView(*editor, model.get(), expandFirst);
        page = std::make_unique<DesignPage>("Spellings", std::nullopt, DesignBuilder{}, builderOf({view}));
        DesignEnvironment::setAppearance(*page, appearance);
        page->resize(720, 900);
        page->show();
        // Activated after the callbacks are set and the page is shown, so the first search already
        // uses the scripted functions. Its work waits in the pool until settle() drains it.
        model->activate();
        settle();
    }
    // Alternates the event loop with the pool, because each can give the other work: an event may
    // queue a search, and a finished search may post its result back. Six rounds let such
    // exchanges finish without real threads or waiting.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            QApplication::processEvents();
            pool.drain();
        }
    }
    SpellingSuggestionsSection& section() const { return *view->suggestionsSection(); }
    void shoot(const char* name) {
        settle();
        writeScreenshots(*page, appearance, "editors", QString("spelling-suggestions-") + name);
    }

    // The pool and scheduler are declared before the model that is given them, and the editor
    // before the model whose callback reloads it. Destruction in reverse order then takes down the
    // page first and the model next, while everything they refer to still exists.
    test::TempDir folder;
    FileVocabulary vocabulary{folder / "dictionary.json"};
    std::shared_ptr<TranscriptStore> store = std::make_shared<TranscriptStore>(folder / "history" / "quillbox.sqlite");
    ManualExecutor pool;
    ManualScheduler scheduler;
    std::unique_ptr<SpellingEditor> editor;
    std::unique_ptr<SpellingSuggestionsModel> model;
    FakeAppearance appearance;
    SpellingEditorView* view = nullptr;
    std::unique_ptr<DesignPage> page;
};

TEST(SpellingSuggestionsSectionView, EmptyAndOnlyWeakerGuesses) {
    SuggestionsPageHarness none({});
    EXPECT_EQ(none.section().eyebrowText(), "SUGGESTIONS");
    EXPECT_EQ(none.section().emptyText(),
              "No suggestions yet. Quillbox looks at your recent takes for names it keeps mishearing.");
    EXPECT_EQ(none.section().maybeButton(), nullptr);
    none.shoot("empty");

    // Both scores, 0.4 and 0.3, are too low for the main list. The section therefore shows no
    // rows, only a button that counts the two guesses behind it.
    SuggestionsPageHarness weak({test::sampleSuggestion("Quillbox", {"quill box"}, 3, 0.4),
                                 test::sampleSuggestion("Hushwell", {"hush well"}, 2, 0.3)});
    EXPECT_EQ(weak.section().eyebrowText(), "SUGGESTIONS \u00B7 HEARD A LOT LATELY");
    EXPECT_TRUE(weak.section().rows().empty());
    ASSERT_NE(weak.section().maybeButton(), nullptr);
    EXPECT_EQ(weak.section().maybeButton()->accessibleText(QAccessible::Name), "Maybe, 2 weaker guesses");
    // The disclosure tells assistive technologies its state and what it does.
    const auto disclosure = [&](QAccessible::Text kind) {
        // Asks for the interface at each call, so the answers before and after the click reflect
        // the current state. The fallback text turns a missing interface into a readable mismatch.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(weak.section().maybeButton());
        return accessible ? accessible->text(kind) : QString("no interface");
    };
    EXPECT_EQ(disclosure(QAccessible::Value), "Hidden");
    EXPECT_EQ(disclosure(QAccessible::Description), "Shows or hides the weaker guesses");
    EXPECT_EQ(disclosure(QAccessible::Help), "Shows or hides the weaker guesses");
    weak.section().maybeButton()->click();
    weak.settle();
    EXPECT_EQ(weak.section().rows().size(), 2u);
    EXPECT_EQ(disclosure(QAccessible::Value), "Shown");
    // Disclosing the weaker guesses only lists them; their examples stay closed until asked for.
    for (const SpellingSuggestionRow* row : weak.section().rows()) EXPECT_FALSE(row->expanded());
}

TEST(SpellingSuggestionsSectionView, RowsExpandAddUndoAndStayDismissableWhileBusy) {
    auto hazard = test::sampleSuggestion("Thé", {"the"}, 12, 0.9, SuggestionKind::removeHazard);
    // The hazard names the rule that is really in the dictionary, "the" to "Thé", so it describes
    // a saved spelling and its main button reads Remove instead of Add.
    hazard.hazardRules = {DictionaryRule("the", "Thé", false)};
    SuggestionsPageHarness harness({test::sampleSuggestion("Quillbox", {"quill box"}, 4, 0.9, SuggestionKind::misheardVariant, 7),
                                    test::sampleSuggestion("Annika", {"annie ka"}, 3, 0.8, SuggestionKind::misheardVariant, 2), hazard,
                                    test::sampleSuggestion("Zed", {"zed"}, 2, 0.2)},
                                   true);
    auto& rows = harness.section().rows();
    // Four suggestions are scripted but three rows show: "Zed", at 0.2, waits behind the Maybe
    // button.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0]->expanded());
    EXPECT_FALSE(rows[1]->expanded());
    // Seven examples were requested for this suggestion and five are shown, the most that a row
    // lists.
    EXPECT_EQ(rows[0]->exampleTexts().size(), 5u);
    EXPECT_EQ(rows[2]->examplesButton(), nullptr);
    EXPECT_EQ(rows[2]->mainButton().text(), "Remove");
    EXPECT_EQ(harness.section().maybeButton()->accessibleText(QAccessible::Name), "Maybe, 1 weaker guess");
    harness.shoot("rows");

    // A draft in the editor: Add, Remove and Undo wait; dismissing and examples do not.
    harness.view->rows()[1]->wordButton().click();
    harness.settle();
    QTest::keyClicks(&harness.view->wordSheet()->writtenField(), "x");
    harness.settle();
    // Rows are fetched again because opening the draft may have rebuilt them. Add and Remove would
    // change the dictionary under the open draft, so they wait; dismissing or reading examples
    // leaves the dictionary alone.
    const auto& busyRows = harness.section().rows();
    EXPECT_FALSE(busyRows[0]->mainButton().isEnabled());
    EXPECT_FALSE(busyRows[2]->mainButton().isEnabled());
    EXPECT_TRUE(busyRows[0]->dismissButton().isEnabled());
    EXPECT_TRUE(busyRows[1]->examplesButton()->isEnabled());
    busyRows[1]->examplesButton()->click();
    harness.settle();
    EXPECT_TRUE(harness.section().rows()[1]->expanded());
    harness.view->wordSheet()->cancel();
    harness.settle();

    // With the draft cancelled, Add works again. "Quillbox" joins the two saved words, which gives
    // three rows, and Undo takes it back to two and clears its own message.
    harness.section().rows()[0]->mainButton().click();
    harness.settle();
    EXPECT_EQ(harness.section().undoText(), "Added Quillbox.");
    EXPECT_TRUE(harness.section().undoButton().isEnabled());
    EXPECT_EQ(harness.view->rows().size(), 3u);
    harness.shoot("added");
    harness.section().undoButton().click();
    harness.settle();
    EXPECT_EQ(harness.section().undoText(), "");
    EXPECT_EQ(harness.view->rows().size(), 2u);
}

}  // namespace
}  // namespace quillbox
