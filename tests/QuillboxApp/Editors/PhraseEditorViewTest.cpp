/*
 * Drives the phrase page with synthetic clicks and key presses on real Qt widgets and checks its
 * rows, its form sheet and the badges of its model-backed transforms. A harness builds a store
 * over a temporary folder, writes phrases.json there, then creates the editor and the view on top
 * and shows them in a page. A test acts on a widget, calls settle() so that queued events run, and
 * then reads the view or the sheet. The badge test adds a scripted model selection and waits with
 * spinUntil where a model state has to arrive first.
 */
#include "QuillboxApp/Editors/PhraseEditorView.hpp"

#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Dictation/FakeSmartModel.hpp"
#include "QuillboxCore/Cleanup/CleanerCatalog.hpp"
#include "Support/Async/Scheduler.hpp"
#include "support/QtTesting.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using quillbox::testing::pixelAt;
using quillbox::testing::render;
using quillbox::testing::spinUntil;
using quillbox::testing::writeScreenshots;

// Tests address these entries by position, so their order matters. In the raw string \n stays a
// backslash and an n, which the JSON parser turns into a line break. The second expansion
// therefore holds three breaks, including a blank line and a trailing one, and the third wraps an
// upper-case placeholder in spaces.
const char* samplePhrases = R"([
  {"trigger": "my email", "expansion": "ann.lindqvist@example.com"},
  {"trigger": "sign off", "expansion": "Best regards,\n\nAnn Lindqvist\n"},
  {"trigger": "today", "expansion": "  {DATE} "},
  {"trigger": "paste the ticket", "expansion": "Ticket: {clipboard}"},
  {"trigger": "the address of the main office in Gothenburg", "expansion": "Kungsportsavenyen 1, 411 36 Gothenburg, Sweden, second floor, ask for the front desk"}
])";

// The thorough and fast cleanup models of a selection, scripted.
struct ScriptedSelection {
    // The user's level is medium, so the thorough model stays loaded once ready.
    explicit ScriptedSelection(test::FakeSmartModel::Script thoroughScript)
        : fastModel(std::make_shared<test::FakeSmartModel>("fast", scheduler, test::FakeSmartModel::Script{})),
          thoroughModel(std::make_shared<test::FakeSmartModel>(CleanerCatalog::smartCleanupID(), scheduler,
                                                               std::move(thoroughScript))),
          selection(CleanupSelection::make(fastModel, thoroughModel, [] { return CleanupLevel::medium; }, nullptr,
                                           {MainQueue::shared(), scheduler})) {}
    // Ends a download that is still running and waits until the model has left the Downloading
    // state, while the scheduler and the models still exist. In the tests the harness is declared
    // after this object, so the page is already gone by then.
    ~ScriptedSelection() {
        selection->thorough().cancelDownload();
        spinUntil([this] { return !selection->thorough().state().is<CleanerState::Downloading>(); });
    }

    // Declared first because the initialisers of both models and of the selection use it, and
    // members are built in declaration order. It is destroyed last for the same reason.
    ManualScheduler scheduler;
    std::shared_ptr<test::FakeSmartModel> fastModel;
    std::shared_ptr<test::FakeSmartModel> thoroughModel;
    std::shared_ptr<CleanupSelection> selection;
};

// The page over a real phrases.json, inside a page scaffold as the settings
// window shows it.
struct PhrasePageHarness {
    // The store member already exists when this body runs, and the file is written before the
    // editor is created, so the editor starts with these phrases. The temporary stream closes at
    // the end of its statement, which puts the text on disk in time. A null phrases writes no file
    // at all, and a null selection stands for a page without cleanup models.
    explicit PhrasePageHarness(const char* phrases, std::shared_ptr<CleanupSelection> selection = nullptr) {
        if (phrases) std::ofstream(file) << phrases;
        editor = std::make_unique<PhraseEditor>(store);
        view = new PhraseEditorView(*editor, std::move(selection));
        page = std::make_unique<DesignPage>("Transforms", std::nullopt, DesignBuilder{}, builderOf({view}));
        DesignEnvironment::setAppearance(*page, appearance);
        page->resize(720, 860);
        page->show();
        settle();
    }
    // Handling one event can post others, such as a layout or a paint, so several passes are made.
    // It handles what is already pending and does not wait for time to pass; a state that arrives
    // later needs spinUntil.
    static void settle() {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
    // Needs an open sheet. It asks the view again on every call, so a test that closes and reopens
    // the sheet gets the current one.
    PhraseFormSheet& sheet() {
        EXPECT_TRUE(view->sheet());
        return *view->sheet();
    }
    // Keys go straight to the field, wherever the focus is. They replace a selection, and an
    // edited entry opens with its trigger selected whole, so typing there starts a new trigger
    // instead of extending the old one.
    void typeTrigger(const QString& text) {
        QTest::keyClicks(&sheet().triggerField(), text);
        settle();
    }
    // Types at the editor's cursor. For an edited entry that is the end of the text: "!" turns
    // "Ticket: {clipboard}" into "Ticket: {clipboard}!".
    void typeExpansion(const QString& text) {
        QTest::keyClicks(&sheet().expansionEditor(), text);
        settle();
    }
    // Settles first so that the images show the finished state. The sheet is rendered as a widget
    // of its own, under its own prefix, when one is open.
    void shoot(const char* name) {
        settle();
        writeScreenshots(*page, appearance, "editors", QString("phrase-page-") + name);
        if (view->sheet()) writeScreenshots(*view->sheet(), appearance, "editors", QString("phrase-sheet-") + name);
    }

    // Declaration order carries the lifetimes here: file is built from folder and store from file.
    // Destruction runs backwards, so the page goes first, ahead of the appearance, the editor and
    // the store that it was built over.
    test::TempDir folder;
    std::filesystem::path file = folder / "phrases.json";
    FilePhrases store{file};
    std::unique_ptr<PhraseEditor> editor;
    FakeAppearance appearance;
    // Borrowed: the view is handed to the page's builder and the harness does not delete it, so it
    // must not be used once the page is gone.
    PhraseEditorView* view = nullptr;
    std::unique_ptr<DesignPage> page;
};

// Keeps the badge texts in row order and drops the dots, which the badge test compares separately.
std::vector<std::string> badgesOf(const PhraseEditorView& view) {
    std::vector<std::string> badges;
    for (const TransformRow* row : view.transformRows()) badges.push_back(row->badge().text);
    return badges;
}

// With no phrases.json in the folder the library counts as empty, not as failed: there is no load
// error, and a new transform can still be added.
TEST(PhraseEditorPage, EmptyLibraryShowsOnlyTheEmptyStateAboveTheBottomBar) {
    PhrasePageHarness harness(nullptr);
    EXPECT_TRUE(harness.view->phraseRows().empty());
    EXPECT_TRUE(harness.view->showsEmptyState());
    EXPECT_FALSE(harness.view->showsLoadError());
    EXPECT_TRUE(harness.view->newTransformButton().isEnabled());
    harness.shoot("empty");
}

TEST(PhraseEditorPage, RowsShowTagsAndFadeLongTriggers) {
    PhrasePageHarness harness(samplePhrases);
    const auto& rows = harness.view->phraseRows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_FALSE(harness.view->showsEmptyState());
    std::vector<std::string> tags;
    for (const PhraseRow* row : rows) tags.push_back(row->tag());
    // The second entry counts its blank line and the empty line after its last break, so three
    // breaks give 4 LINES. The third is tagged DATE although its placeholder is in upper case and
    // padded with spaces.
    EXPECT_EQ(tags, (std::vector<std::string>{"TEXT", "4 LINES", "DATE", "CLIPBOARD", "TEXT"}));
    // The two breaks in the middle collapse into one return sign, and the trailing break leaves no
    // trace in the preview.
    EXPECT_EQ(rows[1]->preview().text, "Best regards, \u23CE Ann Lindqvist");
    EXPECT_TRUE(rows[2]->preview().italic);
    EXPECT_EQ(rows[1]->accessibleText(QAccessible::Name), "Edit transform sign off, 4 lines");

    // The long trigger's chip runs under the fade: solid chip colour well
    // inside its cell, the row's own background at the cell's last point.
    PhraseRow& longRow = *rows[4];
    const QImage image = render(longRow, 1, DesignPalette::surface.resolve({}));
    const QColor chip = DesignPaletteNames::chipFill.resolve({});
    // Both samples lie at the same height, at x = 114 and x = 163, so the horizontal fade is what
    // separates their colours.
    const QColor inside = pixelAt(image, 14 + 100, PhraseRow::height / 2 - 8);
    const QColor end = pixelAt(image, 14 + 149, PhraseRow::height / 2 - 8);
    EXPECT_EQ(inside.rgb(), chip.rgb());
    // A tolerance of 3 out of 255 lets the faintest remainder of the fade pass.
    EXPECT_NEAR(end.red(), 255, 3);
    EXPECT_NEAR(end.blue(), 255, 3);
    harness.shoot("rows");
}

// Opening an entry is not yet a draft: Delete is available and Save is not. The first edit swaps
// the two, and it also locks the rows and the new button so that the draft can't be left by
// opening another entry.
TEST(PhraseEditorPage, ADraftDisablesRowsNewAndDelete) {
    PhrasePageHarness harness(samplePhrases);
    harness.view->phraseRows()[0]->click();
    harness.settle();
    ASSERT_TRUE(harness.view->sheetOpen());
    EXPECT_EQ(harness.sheet().tagText(), "EDIT TRANSFORM");
    EXPECT_EQ(harness.sheet().triggerField().text(), "my email");
    EXPECT_FALSE(harness.sheet().showsUnsavedChanges());
    EXPECT_TRUE(harness.sheet().button("phrase-delete").isEnabled());
    EXPECT_FALSE(harness.sheet().button("phrase-save").isEnabled());

    harness.typeTrigger(" at work");
    EXPECT_TRUE(harness.sheet().showsUnsavedChanges());
    for (const PhraseRow* row : harness.view->phraseRows()) EXPECT_FALSE(row->isEnabled());
    EXPECT_FALSE(harness.view->newTransformButton().isEnabled());
    EXPECT_FALSE(harness.sheet().button("phrase-delete").isEnabled());
    EXPECT_TRUE(harness.sheet().button("phrase-save").isEnabled());
    harness.shoot("draft");
}

TEST(PhraseEditorPage, SaveEnablesForANewAndAnEditedEntry) {
    PhrasePageHarness harness(samplePhrases);
    QTest::mouseClick(&harness.view->newTransformButton(), Qt::LeftButton);
    harness.settle();
    ASSERT_TRUE(harness.view->sheetOpen());
    EXPECT_EQ(harness.sheet().tagText(), "NEW TRANSFORM");
    EXPECT_TRUE(harness.sheet().button("phrase-delete").isHidden());
    EXPECT_FALSE(harness.sheet().button("phrase-save").isEnabled());
    harness.typeTrigger("home  address");
    // A trigger alone is not enough to save; the expansion must have text too.
    EXPECT_FALSE(harness.sheet().button("phrase-save").isEnabled());
    harness.typeExpansion("12 Main St");
    // The button inserts the placeholder at the cursor, directly after the typed text and without
    // a space.
    harness.sheet().button("phrase-date").click();
    harness.settle();
    EXPECT_EQ(harness.sheet().expansionEditor().toPlainText(), "12 Main St{date}");
    EXPECT_TRUE(harness.sheet().button("phrase-save").isEnabled());
    harness.shoot("new");

    // Typed text follows the appearance: light ink on the dark field.
    AppearanceSettings dark = harness.appearance.current();
    dark.dark = true;
    harness.appearance.set(dark);
    harness.settle();
    // This image is thrown away. The one that gets measured is rendered after another settle, once
    // events caused by the first rendering have run.
    render(harness.sheet());
    harness.settle();
    const QImage sheetImage = render(harness.sheet());
    // The field's origin is mapped into the sheet's coordinates, because the image covers the
    // whole sheet.
    const QRect field(harness.sheet().triggerField().mapTo(&harness.sheet(), QPoint()),
                      harness.sheet().triggerField().size());
    // Looks for the single lightest pixel, as the glyphs cover just a small part of the field.
    // Lightness runs from 0 to 255, so a value above 180 can't come from a dark background or dark
    // ink. QRect's bottom and right are the last row and column inside it, so these loops leave
    // that edge out.
    int lightest = 0;
    for (int y = field.top(); y < field.bottom(); ++y)
        for (int x = field.left(); x < field.right(); ++x) lightest = std::max(lightest, pixelAt(sheetImage, x, y).lightness());
    EXPECT_GT(lightest, 180);
    harness.appearance.set({});
    harness.settle();
    // Ctrl+Return in the expansion editor saves and closes, like the save button.
    QTest::keyClick(&harness.sheet().expansionEditor(), Qt::Key_Return, Qt::ControlModifier);
    harness.settle();
    EXPECT_FALSE(harness.view->sheetOpen());
    ASSERT_EQ(harness.view->phraseRows().size(), 6u);
    // A new entry goes to the end of the list. Its trigger was typed with two spaces between the
    // words and is stored with one.
    EXPECT_EQ(harness.view->phraseRows().back()->phrase(), Snippet("home address", "12 Main St{date}"));

    harness.view->phraseRows()[3]->click();
    harness.settle();
    EXPECT_FALSE(harness.sheet().button("phrase-save").isEnabled());
    harness.typeExpansion("!");
    EXPECT_TRUE(harness.sheet().button("phrase-save").isEnabled());
    harness.sheet().button("phrase-save").click();
    harness.settle();
    EXPECT_FALSE(harness.view->sheetOpen());
    // An edited entry keeps its position, so index 3 still finds it after the save.
    EXPECT_EQ(harness.view->phraseRows()[3]->phrase().expansion, "Ticket: {clipboard}!");
}

// The sheet opens with the keyboard in "When you say", new or edited: what
// is typed lands there, and a space does not press the close button.
TEST(PhraseEditorPage, TheSheetOpensWithTheFocusInTheTriggerField) {
    PhrasePageHarness harness(samplePhrases);
    // The first pass closes without saving, so the second still finds "my email" in the first row.
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "edited entry" : "new entry");
        if (editing)
            harness.view->phraseRows()[0]->click();
        else
            QTest::mouseClick(&harness.view->newTransformButton(), Qt::LeftButton);
        harness.settle();
        ASSERT_TRUE(harness.view->sheetOpen());
        PhraseFormSheet& sheet = harness.sheet();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        EXPECT_EQ(QApplication::focusWidget(), &sheet.triggerField());
        // An edited entry's trigger is selected whole, as a dialog's first field is.
        EXPECT_EQ(sheet.triggerField().selectedText(), editing ? "my email" : "");
        // The keys go to whichever widget has the focus, not to the field by name, so a wrong
        // focus shows up here. The leading space matters because a focused button would take it as
        // a press.
        QTest::keyClicks(QApplication::focusWidget(), " home");
        harness.settle();
        ASSERT_TRUE(harness.view->sheetOpen());
        EXPECT_EQ(sheet.triggerField().text(), " home");
        sheet.closeButton().click();
        harness.settle();
        EXPECT_FALSE(harness.view->sheetOpen());
    }
}

// Escape must drop the draft from the editor as well as close the sheet; otherwise the rows would
// stay locked and reopening would show the unsaved text.
TEST(PhraseEditorPage, EscapeDiscardsAndReopeningShowsTheSavedText) {
    PhrasePageHarness harness(samplePhrases);
    harness.view->phraseRows()[1]->click();
    harness.settle();
    harness.typeTrigger(" now");
    EXPECT_TRUE(harness.editor->hasUnsavedChanges());
    QTest::keyClick(&harness.sheet().triggerField(), Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(harness.view->sheetOpen());
    EXPECT_FALSE(harness.editor->hasUnsavedChanges());
    EXPECT_TRUE(harness.view->phraseRows()[1]->isEnabled());
    harness.view->phraseRows()[1]->click();
    harness.settle();
    EXPECT_EQ(harness.sheet().triggerField().text(), "sign off");
    EXPECT_EQ(harness.sheet().expansionEditor().toPlainText(), "Best regards,\n\nAnn Lindqvist\n");
    harness.sheet().closeButton().click();
    harness.settle();
    EXPECT_FALSE(harness.view->sheetOpen());
}

// Ctrl+W closes the sheet as its × does, from a line field and from the
// text editor alike, and leaves the saved text as it was.
TEST(PhraseEditorPage, ControlWClosesTheSheetWithoutSaving) {
    PhrasePageHarness harness(samplePhrases);
    for (const bool inExpansion : {false, true}) {
        harness.view->phraseRows()[1]->click();
        harness.settle();
        ASSERT_TRUE(harness.view->sheetOpen());
        PhraseFormSheet& sheet = harness.sheet();
        // The cast gives both branches of the conditional a common type, since a line edit and a
        // text editor are different widget classes.
        QWidget& field = inExpansion ? static_cast<QWidget&>(sheet.expansionEditor()) : sheet.triggerField();
        inExpansion ? harness.typeExpansion("!") : harness.typeTrigger(" now");
        QTest::keyClick(&field, Qt::Key_W, Qt::ControlModifier);
        harness.settle();
        EXPECT_FALSE(harness.view->sheetOpen()) << inExpansion;
        EXPECT_FALSE(harness.editor->hasUnsavedChanges()) << inExpansion;
    }
    // Both passes typed into this entry, so reopening it once shows whether either draft survived.
    harness.view->phraseRows()[1]->click();
    harness.settle();
    EXPECT_EQ(harness.sheet().triggerField().text(), "sign off");
    EXPECT_EQ(harness.sheet().expansionEditor().toPlainText(), "Best regards,\n\nAnn Lindqvist\n");
}

TEST(PhraseEditorPage, DeleteAsksAndAFailureStaysInTheSheet) {
    PhrasePageHarness harness(samplePhrases);
    harness.view->phraseRows()[0]->click();
    harness.settle();
    int asked = 0;
    // Answers no to the first question and yes to the second, so one callback covers the declined
    // and the confirmed deletion.
    harness.sheet().confirmDelete = [&] { return ++asked == 2; };
    harness.sheet().button("phrase-delete").click();
    harness.settle();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(harness.view->sheetOpen());

    // Changes the entry on disk behind the editor's back. The trigger stays the same and just the
    // expansion differs, which is enough for the confirmed deletion to be refused.
    std::ofstream(harness.file) << R"([{"trigger": "my email", "expansion": "changed"}])";
    harness.sheet().button("phrase-delete").click();
    harness.settle();
    EXPECT_TRUE(harness.view->sheetOpen());
    EXPECT_EQ(harness.sheet().errorText(),
              "This phrase changed outside the editor. Reload the library before saving or deleting it.");
    harness.shoot("delete-failed");

    harness.sheet().confirmDelete = [] { return true; };
    harness.sheet().reject();
    harness.settle();
    // Reloading takes in the outside version, a library with a single entry. Deleting that entry
    // then matches the file and leaves no rows.
    harness.editor->reload();
    harness.settle();
    harness.view->phraseRows()[0]->click();
    harness.settle();
    harness.sheet().confirmDelete = [] { return true; };
    harness.sheet().button("phrase-delete").click();
    harness.settle();
    EXPECT_FALSE(harness.view->sheetOpen());
    EXPECT_TRUE(harness.view->phraseRows().empty());
}

TEST(PhraseEditorPage, ABrokenLibraryShowsTheBannerAndKeepsTheRows) {
    PhrasePageHarness harness(samplePhrases);
    // Truncated JSON makes the reload fail. The page keeps the five rows it had loaded before, but
    // adding is blocked until a reload succeeds.
    std::ofstream(harness.file, std::ios::trunc) << "[{";
    harness.editor->reload();
    harness.settle();
    EXPECT_TRUE(harness.view->showsLoadError());
    EXPECT_EQ(harness.view->loadErrorText(),
              "The phrase library could not be read. Fix phrases.json and reload it.");
    EXPECT_EQ(harness.view->phraseRows().size(), 5u);
    EXPECT_FALSE(harness.view->newTransformButton().isEnabled());
    harness.shoot("load-failed");
    std::ofstream(harness.file, std::ios::trunc) << "[]";
    // A successful reload clears the banner and replaces the kept rows, here with an empty
    // library.
    harness.view->reloadButton().click();
    harness.settle();
    EXPECT_FALSE(harness.view->showsLoadError());
    EXPECT_TRUE(harness.view->showsEmptyState());
}

// Only the states Linux reaches are drawn: no model downloads or runs here.
TEST(PhraseEditorPage, BadgesFollowTheThoroughModel) {
    const std::string footer(PhrasePageTexts::transformsFooterText);
    {
        PhrasePageHarness harness(samplePhrases);
        // The first transform needs no model, so its badge stays the same in the later blocks that
        // check it, while the other four depend on the thorough model.
        EXPECT_EQ(badgesOf(*harness.view), (std::vector<std::string>{"NO MODEL \u00B7 INSTANT", "NEEDS THOROUGH",
                                                                     "NEEDS THOROUGH", "NEEDS THOROUGH",
                                                                     "NEEDS THOROUGH"}));
        EXPECT_EQ(harness.view->transformsFooter().toStdString(), footer);
        harness.shoot("no-selection");
    }
    {
        // Progress stops at 0.42 because the remaining latency is an hour on a manual scheduler
        // that this test does not advance. The download stays open until the selection's
        // destructor cancels it.
        ScriptedSelection models({.downloaded = false, .progress = {0.42}, .downloadLatency = std::chrono::hours(1)});
        PhrasePageHarness harness(samplePhrases, models.selection);
        models.selection->thorough().download();
        // The progress reaches the page asynchronously, so the test waits for the badge itself,
        // not just for the model's state.
        ASSERT_TRUE(spinUntil([&] { return harness.view->transformRows()[1]->badge().text.ends_with("42%"); }));
        EXPECT_EQ(badgesOf(*harness.view)[0], "NO MODEL \u00B7 INSTANT");
        EXPECT_EQ(harness.view->transformRows()[1]->badge(),
                  (PhrasePageTexts::Badge{"THOROUGH \u00B7 DOWNLOADING 42%", PhrasePageTexts::Badge::Dot::warning}));
        EXPECT_EQ(harness.view->transformsFooter().toStdString(), footer + " Gemma 4 E4B is still downloading.");
    }
    {
        ScriptedSelection models({.downloaded = true});
        PhrasePageHarness harness(samplePhrases, models.selection);
        // The model is already downloaded but must be reconciled before it reports Ready. The
        // settle after the wait lets the page catch up with the model.
        models.selection->thorough().reconcile();
        ASSERT_TRUE(spinUntil([&] { return models.selection->thorough().state().is<CleanerState::Ready>(); }));
        harness.settle();
        EXPECT_EQ(badgesOf(*harness.view)[0], "NO MODEL \u00B7 INSTANT");
        EXPECT_EQ(harness.view->transformRows()[4]->badge(),
                  (PhrasePageTexts::Badge{"THOROUGH \u00B7 READY", PhrasePageTexts::Badge::Dot::accent}));
        EXPECT_EQ(harness.view->transformsFooter().toStdString(), footer);
    }
    {
        // The model's own reason does not appear on the page: the badge and the footer show fixed
        // texts about Linux.
        ScriptedSelection models({.unavailable = "no runtime here"});
        PhrasePageHarness harness(samplePhrases, models.selection);
        harness.settle();
        EXPECT_EQ(harness.view->transformRows()[1]->badge(),
                  (PhrasePageTexts::Badge{"THOROUGH \u00B7 NOT AVAILABLE ON LINUX",
                                          PhrasePageTexts::Badge::Dot::warning}));
        EXPECT_EQ(harness.view->transformsFooter().toStdString(),
                  footer + " AI transforms need a language-model runtime that is not available on Linux.");
        harness.shoot("unavailable");
    }
}

}  // namespace
}  // namespace quillbox
