// The application picker offscreen: what it shows, and what its answer does.

#include <fstream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>

#include "Platform/Workspace/Fake/FakeApplicationEntries.hpp"
#include "QuillboxApp/StylePages/ApplicationChooser.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "support/QtTesting.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// Shows the real Qt picker and checks what its answer does to the settings model. The harness
// joins the chooser, a fake application reader and an in-memory store through one model. Each test
// asks the model to choose an application, finds the visible dialog among the top-level widgets,
// and accepts or rejects it by code. It then spins the event loop until the dialog is destroyed,
// and only afterwards looks at what was read and stored.
QFileDialog* chooserOpenDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

struct ChooserHarness {
    test::TempDir dir;
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<FakeApplicationEntries> applications = std::make_shared<FakeApplicationEntries>();
    std::filesystem::path entry = dir / "org.example.Notes.desktop";
    std::unique_ptr<SettingsModel> model;

    ChooserHarness() {
        // The file has to exist on disk because the dialog runs in ExistingFile mode. Its contents
        // don't matter to the fake, which answers from the picked map by path.
        std::ofstream(entry) << "[Desktop Entry]\n";
        applications->applicationsFolder = dir.path();
        applications->picked[entry] = {"org.example.Notes", "Notes"};
        SettingsModel::Parts parts;
        parts.defaults = defaults;
        parts.applications = applications;
        parts.chooseApplicationFile = applicationChooser(nullptr);
        model = std::make_unique<SettingsModel>(std::move(parts));
    }
    bool stored() const { return defaults->object(prefs::keys::styleContexts).has_value(); }
};

TEST(ApplicationChooser, ShowsWithoutBlockingAndAnswersOnce) {
    ChooserHarness h;
    h.model->chooseApplication(StyleContextID::email);
    // QPointer turns null when the dialog is destroyed, which is what the waits below look for; a
    // plain pointer would dangle.
    QPointer<QFileDialog> dialog = chooserOpenDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Choose an application");
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Add to Email");
    EXPECT_EQ(dialog->nameFilters(), QStringList{"*.desktop"});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(std::filesystem::path(dialog->directory().absolutePath().toStdString()), h.dir.path());
    EXPECT_FALSE(dialog->isModal());

    dialog->reject();
    EXPECT_TRUE(testing::spinUntil([&] { return dialog.isNull(); })) << "it goes after answering";
    EXPECT_TRUE(h.applications->read.empty());
    EXPECT_FALSE(h.stored());

    h.model->chooseApplication(StyleContextID::email);
    dialog = chooserOpenDialog();
    ASSERT_TRUE(dialog);
    dialog->selectFile(QString::fromStdString(h.entry.string()));
    // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own accept still runs.
    static_cast<QDialog*>(dialog.data())->accept();
    EXPECT_TRUE(testing::spinUntil([&] { return dialog.isNull(); }));
    EXPECT_EQ(h.applications->read, std::vector<std::filesystem::path>{h.entry});
    EXPECT_EQ(h.model->appStyles.get().contexts.configs.at(StyleContextID::email).apps.size(), 1u);
}

TEST(ApplicationChooser, AnAnswerAfterTheModelWentChangesNothing) {
    ChooserHarness h;
    h.model->chooseApplication(StyleContextID::work);
    QPointer<QFileDialog> dialog = chooserOpenDialog();
    ASSERT_TRUE(dialog);
    // The dialog is still open when the model is destroyed, so accepting a valid file must neither
    // read it nor store anything.
    h.model.reset();
    dialog->selectFile(QString::fromStdString(h.entry.string()));
    static_cast<QDialog*>(dialog.data())->accept();
    EXPECT_TRUE(testing::spinUntil([&] { return dialog.isNull(); }));
    EXPECT_TRUE(h.applications->read.empty());
    EXPECT_FALSE(h.stored());
}

}  // namespace
}  // namespace quillbox
