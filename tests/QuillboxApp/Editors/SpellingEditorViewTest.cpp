#include "QuillboxApp/Editors/SpellingEditorView.hpp"

#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Editors/HeardFlowLayout.hpp"
#include "QuillboxApp/Editors/SpellingImportView.hpp"
#include "QuillboxApp/Editors/SpellingWordSheet.hpp"
#include "support/QtTesting.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using quillbox::testing::writeScreenshots;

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
    explicit SpellingPageHarness(const char* spellings) {
        if (spellings) std::ofstream(file) << spellings;
        editor = std::make_unique<SpellingEditor>(store);
        view = new SpellingEditorView(*editor);
        page = std::make_unique<DesignPage>("Spellings", std::nullopt, DesignBuilder{}, builderOf({view}));
        DesignEnvironment::setAppearance(*page, appearance);
        page->resize(720, 760);
        page->show();
        settle();
    }
    static void settle() {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
    SpellingWordSheet& sheet() {
        EXPECT_TRUE(view->wordSheet());
        return *view->wordSheet();
    }
    void search(const QString& text) {
        view->searchField().selectAll();
        QTest::keyClick(&view->searchField(), Qt::Key_Backspace);
        QTest::keyClicks(&view->searchField(), text);
        settle();
    }
    std::vector<std::string> rowsShown() const {
        std::vector<std::string> written;
        for (const SpellingWordRow* row : view->rows()) written.push_back(row->word().written);
        return written;
    }
    void shoot(const char* name) {
        settle();
        writeScreenshots(*page, appearance, "editors", QString("spelling-page-") + name);
        if (view->wordSheet()) writeScreenshots(*view->wordSheet(), appearance, "editors", QString("spelling-sheet-") + name);
        if (view->importSheet())
            writeScreenshots(*view->importSheet(), appearance, "editors", QString("spelling-import-") + name);
    }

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
    harness.search("  zebra ");
    EXPECT_EQ(harness.view->emptyText(), "No words match \u201Czebra\u201D.");
    EXPECT_EQ(harness.view->searchField().placeholderText(), "Search 5 words");
    harness.shoot("no-match");
    harness.search("KOO");
    EXPECT_EQ(harness.rowsShown(), (std::vector<std::string>{"Kubernetes"}));
    harness.search("");
    EXPECT_EQ(harness.rowsShown().size(), 5u);
}

TEST(SpellingEditorPage, RowsStarWarnAndLockDuringADraftOrAfterAFailedLoad) {
    SpellingPageHarness harness(sampleSpellings);
    SpellingWordRow& annika = *harness.view->rows()[0];
    EXPECT_EQ(annika.starButton().accessibleName(), "");
    EXPECT_EQ(harness.view->rows()[2]->warningTip(), "Everyday word");
    EXPECT_EQ(annika.warningTip(), "");
    annika.starButton().click();
    harness.settle();
    EXPECT_TRUE(harness.view->rows()[0]->word().isFavoured());
    harness.view->rows()[0]->starButton().click();
    harness.settle();
    for (const DictionaryRule& rule : harness.view->rows()[0]->word().rules) EXPECT_FALSE(rule.starred);

    harness.view->rows()[1]->wordButton().click();
    harness.settle();
    ASSERT_TRUE(harness.view->wordSheet());
    QTest::keyClicks(&harness.sheet().writtenField(), "!");
    harness.settle();
    EXPECT_TRUE(harness.editor->hasUnsavedChanges());
    for (QAbstractButton* control : std::initializer_list<QAbstractButton*>{
             &harness.view->importButton(), &harness.view->newWordButton(), &harness.view->reloadButton(),
             &harness.view->rows()[0]->starButton(), &harness.view->rows()[0]->wordButton()})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    harness.shoot("draft");
    harness.sheet().cancel();
    harness.settle();
    EXPECT_FALSE(harness.view->wordSheet());
    EXPECT_TRUE(harness.view->newWordButton().isEnabled());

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
    harness.view->newWordButton().click();
    harness.settle();
    SpellingWordSheet& sheet = harness.sheet();
    EXPECT_EQ(sheet.eyebrowText(), "NEW WORD");
    EXPECT_EQ(sheet.titleText(), "Save a spelling.");
    EXPECT_TRUE(sheet.showsSaveHint());
    EXPECT_TRUE(sheet.button("spelling-delete").isHidden());
    EXPECT_FALSE(sheet.button("spelling-save").isEnabled());
    EXPECT_EQ(sheet.heardField().placeholderText(), "For example, quill box");

    QTest::keyClicks(&sheet.writtenField(), "Quillbox");
    QTest::keyClick(&sheet.writtenField(), Qt::Key_Return);
    harness.settle();
    EXPECT_TRUE(sheet.heardField().hasFocus());
    QTest::keyClicks(&sheet.heardField(), "quill box");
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

    QTest::keyClicks(&sheet.heardField(), "quilt box");
    harness.settle();
    // The input flows after the chips, on their row.
    EXPECT_GT(sheet.heardField().x(), sheet.chips()[0]->geometry().right());
    EXPECT_EQ(sheet.heardField().y(), sheet.chips()[0]->y());
    harness.shoot("new-pending");
    QTest::keyClick(&sheet.heardField(), Qt::Key_Return, Qt::ControlModifier);
    harness.settle();
    EXPECT_FALSE(harness.view->wordSheet());
    ASSERT_EQ(harness.view->rows().size(), 1u);
    EXPECT_EQ(harness.view->rows()[0]->word().heardForms(), (std::vector<std::string>{"quill box", "quilt box"}));

    harness.view->rows()[0]->wordButton().click();
    harness.settle();
    EXPECT_EQ(harness.sheet().eyebrowText(), "EDIT WORD");
    EXPECT_EQ(harness.sheet().titleText(), "Change a spelling.");
    EXPECT_TRUE(harness.sheet().button("spelling-delete").isEnabled());
    harness.sheet().chips()[0]->removeButton().click();
    harness.settle();
    EXPECT_FALSE(harness.sheet().button("spelling-delete").isEnabled());
    harness.shoot("edit");
    QTest::keyClick(&harness.sheet().heardField(), Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(harness.view->wordSheet());
    EXPECT_EQ(harness.view->rows()[0]->word().heardForms().size(), 2u);
}

TEST(SpellingImportSheetView, PreviewsAndImportsAChosenFile) {
    SpellingPageHarness harness(sampleSpellings);
    const auto csv = harness.folder / "team.csv";
    std::ofstream(csv) << "heard,written\nkoo ber,Kubernetes\npost gress,Postgres\nthe,Thee\nnew ton,\n";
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
    QTest::keyClick(&sheet, Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(harness.view->importSheet());
    EXPECT_FALSE(harness.editor->showingImport.get());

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

    harness.view->chooseFile = [] { return std::nullopt; };
    harness.view->importButton().click();
    harness.settle();
    EXPECT_FALSE(harness.view->importSheet());
}

TEST(HeardFlowLayoutWidgets, PlacesChipsWhereTheArrangementSays) {
    QWidget box;
    auto* flow = new HeardFlowLayout(6, &box);
    for (int width : {50, 60, 70}) {
        auto* chip = new QWidget(&box);
        chip->setFixedSize(width, 20);
        flow->addWidget(chip);
    }
    box.resize(130, flow->heightForWidth(130));
    flow->activate();
    box.show();
    QApplication::processEvents();
    EXPECT_EQ(flow->heightForWidth(130), 46);
    EXPECT_EQ(flow->itemAt(1)->geometry().topLeft(), QPoint(56, 0));
    EXPECT_EQ(flow->itemAt(2)->geometry().topLeft(), QPoint(0, 26));
    EXPECT_EQ(flow->sizeHint(), QSize(192, 20));
}

}  // namespace
}  // namespace quillbox
