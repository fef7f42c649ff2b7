// Every window, settings page (each of the Style page's tabs) and sheet at
// its default size, light and dark, and the dialogs the windows open (the
// shortcut recorder, the delete confirmation, About and How to Use), each
// with the toolkit's palette of its scheme as the application sets it:
// each is written as a PNG under <build>/screenshots/windows/ to be looked
// at, and each is checked for text drawn past its widget (a text wider or
// taller than the widget that draws it) and for content outside its window
// (a widget that reaches past the window or past a box that clips it without
// a scroll bar to reach the rest).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <string>
#include <vector>

#include "Platform/Pasteboard/Fake/FakePasteboard.hpp"
#include "QuillboxApp/AudioCapture/FileTranscriptionWindow.hpp"
#include "QuillboxApp/Dictation/CleanerState.hpp"
#include "QuillboxApp/Editors/EditorWidgets.hpp"
#include "QuillboxApp/Editors/SpellingEditorView.hpp"
#include "QuillboxApp/Editors/SpellingWordSheet.hpp"
#include "QuillboxApp/Hotkeys/ShortcutRecorderSheet.hpp"
#include "QuillboxApp/StylePages/StylePageView.hpp"
#include "QuillboxApp/TransformSelection/SelectionCleanupWindow.hpp"
#include "QuillboxApp/TransformSelection/SelectionFakes.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignText.hpp"
#include "QuillboxApp/Design/ToolkitPalette.hpp"
#include "QuillboxApp/MenuBar/MenuSections.hpp"
#include "QuillboxApp/Setup/SetupWindow.hpp"
#include "QuillboxApp/SettingsWindow/LinuxSettingsRig.hpp"
#include "QuillboxApp/Setup/SetupWorld.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using test::settleSettingsWindow;

std::string describe(const QWidget& widget, const QString& text) {
    const QString name = widget.objectName().isEmpty() ? widget.metaObject()->className() : widget.objectName();
    return name.toStdString() + " \"" + text.left(40).toStdString() + "\"";
}

// The size the widget's text needs, when it draws one: none for a widget
// without text.
std::optional<QSizeF> textNeeds(const QWidget& widget, QString& text) {
    if (const auto* design = dynamic_cast<const DesignText*>(&widget)) {
        text = design->shownText();
        const QMargins insets = design->style().insets;
        if (design->style().wraps) return QSizeF(0, design->heightForWidth(widget.width()));
        return QSizeF(QFontMetricsF(design->shownFont()).horizontalAdvance(text) + insets.left() + insets.right(), 0);
    }
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        text = label->text();
        if (text.isEmpty() || label->textFormat() == Qt::RichText || Qt::mightBeRichText(text)) return std::nullopt;
        if (label->wordWrap()) return QSizeF(0, label->heightForWidth(widget.width()));
        return QSizeF(label->minimumSizeHint().width(), 0);
    }
    // Buttons that draw their text (an icon button's text is only its name).
    const auto* design = dynamic_cast<const DesignButton*>(&widget);
    const auto* button = qobject_cast<const QAbstractButton*>(&widget);
    if (design || qobject_cast<const QPushButton*>(&widget) || qobject_cast<const QCheckBox*>(&widget) ||
        qobject_cast<const QRadioButton*>(&widget)) {
        text = button->text();
        if (text.isEmpty()) return std::nullopt;
        QString shown = text;
        shown.remove('&');
        return QSizeF(QFontMetricsF(design ? design->labelFont() : button->font()).horizontalAdvance(shown), 0);
    }
    return std::nullopt;
}

// Whether `ancestor` clips its children along an axis without a way to
// scroll to the rest: every box does, but a scroll area's viewport with a
// scroll bar that may show.
bool clipsWithoutScrolling(const QWidget& ancestor, Qt::Orientation axis) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(ancestor.parentWidget());
    if (!area || area->viewport() != &ancestor) return true;
    const Qt::ScrollBarPolicy policy =
        axis == Qt::Horizontal ? area->horizontalScrollBarPolicy() : area->verticalScrollBarPolicy();
    return policy == Qt::ScrollBarAlwaysOff;
}

// What is drawn wrong in the window: one line for each problem.
std::vector<std::string> drawnWrong(QWidget& window) {
    std::vector<std::string> problems;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || widget->width() <= 0 || widget->height() <= 0) continue;
        QString text;
        const auto needs = textNeeds(*widget, text);
        if (!needs) continue;
        if (needs->width() > widget->width() + 1.0 || needs->height() > widget->height() + 1.0) {
            problems.push_back(describe(*widget, text) + " needs " + std::to_string(int(needs->width())) + "x" +
                               std::to_string(int(needs->height())) + " in " + std::to_string(widget->width()) +
                               "x" + std::to_string(widget->height()));
        }
        // The text's widget against each box it sits in, up to the window:
        // what a box clips is gone for the boxes above it.
        QRect place(QPoint(0, 0), widget->size());
        for (QWidget* box = widget; box != &window; box = box->parentWidget()) {
            QWidget* outer = box->parentWidget();
            if (!outer) break;
            place.translate(box->pos());
            const bool across = (place.left() < -1 || place.right() > outer->width() + 1) &&
                                clipsWithoutScrolling(*outer, Qt::Horizontal);
            const bool down = (place.top() < -1 || place.bottom() > outer->height() + 1) &&
                              clipsWithoutScrolling(*outer, Qt::Vertical);
            if (across || down) {
                problems.push_back(describe(*widget, text) + " reaches outside " +
                                   (outer == &window ? std::string("its window") : describe(*outer, {})));
                break;
            }
            place = place.intersected(outer->rect());
            if (place.isEmpty()) break;
        }
    }
    return problems;
}

// The first widget of type T inside `area` (the pages' views declare no
// meta-object of their own).
template <typename T>
T* partOf(QWidget& area) {
    for (QWidget* child : area.findChildren<QWidget*>())
        if (auto* part = dynamic_cast<T*>(child)) return part;
    return nullptr;
}

QString shotFolder() {
    const QString folder = QString::fromUtf8(QB_SCREENSHOT_ROOT) + "/windows";
    QDir().mkpath(folder);
    return folder;
}

// Writes the window as it is, over `background` where it draws nothing, and
// checks it.
void shoot(QWidget& window, const QString& name, bool dark, QColor background = Qt::white) {
    SCOPED_TRACE(name.toStdString() + (dark ? " dark" : " light"));
    QApplication::processEvents();
    testing::render(window);
    QApplication::processEvents();
    const QString file = shotFolder() + "/" + name + (dark ? "-dark" : "-light") + ".png";
    EXPECT_TRUE(testing::render(window, 1.0, background).save(file)) << file.toStdString();
    for (const std::string& problem : drawnWrong(window)) ADD_FAILURE() << problem;
}

// The palette Qt started with, before a test made it dark.
const QPalette& startingPalette() {
    static const QPalette started = QApplication::palette();
    return started;
}

// The appearance, and the toolkit's palette with it as the application
// keeps it, for what the toolkit draws (scroll bars, stock dialogs).
void setDark(FakeAppearance& appearance, bool dark) {
    AppearanceSettings settings = appearance.current();
    settings.dark = dark;
    appearance.set(settings);
    QApplication::setPalette(toolkitPalette(settings, startingPalette()));
    QApplication::processEvents();
}

// The toolkit's palette of a dark scheme, for the dialogs that draw with the
// toolkit's colours; the light one is back when it goes.
class DarkToolkitPalette {
public:
    DarkToolkitPalette() {
        QApplication::setPalette(toolkitPalette(AppearanceSettings{.dark = true}, startingPalette()));
        QApplication::processEvents();
    }
    ~DarkToolkitPalette() {
        QApplication::setPalette(startingPalette());
        QApplication::processEvents();
    }
    DarkToolkitPalette(const DarkToolkitPalette&) = delete;
    DarkToolkitPalette& operator=(const DarkToolkitPalette&) = delete;
};

// A dialog light and under the dark toolkit palette, over its palette's
// window colour as the desktop paints it.
void shootInBothPalettes(QWidget& dialog, const QString& name) {
    shoot(dialog, name, false, dialog.palette().color(QPalette::Window));
    DarkToolkitPalette dark;
    shoot(dialog, name, true, dialog.palette().color(QPalette::Window));
}

// The check itself, on a small window: a label cut short and a box pushed
// past the window are found; text that runs on inside a scroll area is not.
TEST(WindowScreenshots, TheCheckFindsCutTextAndContentOutsideTheWindow) {
    QWidget window;
    window.resize(200, 100);
    auto* cut = new QLabel("A sentence much longer than its label", &window);
    cut->setGeometry(4, 4, 60, 20);
    auto* outside = new QLabel("Gone", &window);
    outside->setGeometry(180, 80, 60, 20);
    auto* area = new QScrollArea(&window);
    area->setGeometry(0, 30, 100, 40);
    auto* long_ = new QLabel("Scrolled into view when the user wants it");
    area->setWidget(long_);
    long_->adjustSize();
    window.show();
    QApplication::processEvents();
    const std::vector<std::string> found = drawnWrong(window);
    ASSERT_EQ(found.size(), 2u) << ::testing::PrintToString(found);
    EXPECT_NE(found[0].find("needs"), std::string::npos) << found[0];
    EXPECT_NE(found[1].find("reaches outside its window"), std::string::npos) << found[1];
}

// The settings window at 900 x 620 on each page and with each sheet.
TEST(WindowScreenshots, SettingsWindowPagesAndSheets) {
    const test::LinuxSettings linuxSettings;
    test::SettingsWindowRig rig(linuxSettings.options());
    rig.show();
    ASSERT_EQ(rig.frame().size(), QSize(900, 620));
    for (bool dark : {false, true}) {
        setDark(rig.appearance, dark);
        for (SettingsPage page : allSettingsPages) {
            rig.show(SettingsDestination::page(page));
            const std::string_view raw = rawValue(page);
            shoot(rig.frame(), "settings-" + QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())), dark);
        }
        // The Style page's other tabs (the first is its page above).
        rig.show(SettingsDestination::page(SettingsPage::style));
        auto* style = partOf<StylePageView>(rig.view().pageContent());
        ASSERT_NE(style, nullptr);
        const std::vector<StyleTabButton*>& tabs = style->tabBar().buttons();
        ASSERT_GT(tabs.size(), 1u);
        for (std::size_t i = 1; i < tabs.size(); ++i) {
            const StyleTab tab = tabs[i]->tab();
            style->selectTab(tab);
            settleSettingsWindow();
            shoot(rig.frame(), "settings-" + QString::fromStdString(tab.identifier()), dark);
        }
        style->selectTab(tabs.front()->tab());
        settleSettingsWindow();
        // The Advanced sheet opens only with its option on; otherwise General shows.
        rig.model().setAdvancedOptions(true);
        settleSettingsWindow();
        for (auto [sheet, name] : {std::pair{SettingsModalPage::general, "general"},
                                   std::pair{SettingsModalPage::mac, "system"},
                                   std::pair{SettingsModalPage::health, "health"},
                                   std::pair{SettingsModalPage::advanced, "advanced"}}) {
            rig.show(SettingsDestination::modal(sheet));
            EXPECT_EQ(rig.model().modalPage().get(), sheet) << name;
            shoot(rig.frame(), QString("settings-sheet-") + name, dark);
            rig.model().settingsOpen.set(false);
            settleSettingsWindow();
        }
    }
}

// The first-run setup window at 560 x 440.
TEST(WindowScreenshots, SetupWindow) {
    FakeAppearance appearance;
    ManualScheduler scheduler;
    test::SetupWorld world{MainQueue::shared(), [] { settleSettingsWindow(); }};
    registerBundledFonts(test::settingsWindowSourceDir() / "resources" / "Fonts");
    SetupWindow window(*world.model, [] {}, [] {}, SetupActions{},
                       SetupWindow::Parts{.appearance = appearance,
                                          .scheduler = scheduler,
                                          .reduceTransparency = {},
                                          .hasCompositor = [] { return false; },
                                          .lipsFile = test::settingsWindowSourceDir() / "resources" / "Settings" /
                                                      "lips-36x22.png"});
    window.show();
    settleSettingsWindow();
    ASSERT_EQ(window.size(), QSize(560, 440));
    for (bool dark : {false, true}) {
        setDark(appearance, dark);
        shoot(window, "setup", dark);
    }
}

// The audio-file window before a file is chosen.
TEST(WindowScreenshots, FileTranscriptionWindow) {
    auto model = std::make_shared<FileTranscriptionModel>(
        [] { return std::shared_ptr<AudioFileTranscription>(); }, [] { return false; }, [] {},
        [](const std::string&) {});
    FakeAppearance appearance;
    FileTranscriptionWindow window(model);
    DesignEnvironment::setAppearance(window, appearance);
    window.show();
    settleSettingsWindow();
    for (bool dark : {false, true}) {
        setDark(appearance, dark);
        shoot(window, "transcribe-audio-file", dark);
    }
    // Holding a transcript longer than its area.
    model->filename.set("team-meeting.m4a");
    model->fileSize.set(std::int64_t{4'812'000});
    model->duration.set(431.0);
    std::string transcript;
    for (int i = 0; i < 40; ++i)
        transcript += "so the plan for the week is to ship the new build on friday and write the notes first ";
    model->text.set(transcript);
    model->state.set(FileTranscriptionModel::State::finished);
    settleSettingsWindow();
    for (bool dark : {false, true}) {
        setDark(appearance, dark);
        shoot(window, "transcribe-audio-file-transcript", dark);
    }
}

// The Dictionary page's question before a spelling is deleted, a sheet in
// the appearance's colours over the word sheet.
TEST(WindowScreenshots, DeleteConfirmation) {
    test::SettingsWindowRig rig;
    rig.show(SettingsDestination::page(SettingsPage::dictionary));
    auto* spellings = partOf<SpellingEditorView>(rig.view().pageContent());
    ASSERT_NE(spellings, nullptr);
    spellings->openNew();
    settleSettingsWindow();
    SpellingWordSheet* sheet = spellings->wordSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->confirmDelete);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* question = dynamic_cast<EditorWidgets::DestructiveQuestion*>(QApplication::activeModalWidget());
        if (!question) return;
        seen = true;
        for (bool dark : {false, true}) {
            setDark(rig.appearance, dark);
            shoot(*question, "delete-spelling", dark);
        }
        setDark(rig.appearance, false);
        question->reject();
    });
    EXPECT_FALSE(sheet->confirmDelete());
    EXPECT_TRUE(seen);
}

// The Dictation Shortcut sheet with the saved shortcut, then recording.
TEST(WindowScreenshots, ShortcutRecorder) {
    FakeAppearance appearance;
    ShortcutRecorderSheet::Environment environment;
    environment.appearance = &appearance;
    ShortcutRecorderSheet sheet(
        DictationShortcut(0, 0x20000, "A"), [](const std::optional<DictationShortcut>&) { return std::nullopt; },
        [] {}, environment);
    sheet.window().show();
    settleSettingsWindow();
    for (bool dark : {false, true}) {
        setDark(appearance, dark);
        shoot(sheet.window(), "shortcut-recorder", dark);
        sheet.beginRecording();
        settleSettingsWindow();
        shoot(sheet.window(), "shortcut-recorder-recording", dark);
        sheet.recorder().cancelRecording();
        settleSettingsWindow();
    }
}

// The Transform Selection panel as Linux shows it: no language model runs,
// so the selection is cleaned by the rules and the transforms say why they
// cannot run; then the replacement refused by the application.
TEST(WindowScreenshots, TransformSelectionPanel) {
    ManualClock clock;
    auto editor = std::make_shared<ScriptedEditor>(clock);
    auto transformer = std::make_shared<ScriptedTransformer>();
    transformer->settle = [] { settleSettingsWindow(); };
    transformer->reason = std::string(transformsUnavailable);
    FakeAppearance appearance;
    auto model = scriptedModel(editor, transformer, clock, "Text Editor");
    SelectionCleanupWindow window(model, 620.0, std::make_shared<FakePasteboard>(), appearance);
    editor->next = selectionOf("so um we should ship it friday and tell the the team before lunch");
    model->begin(std::nullopt);
    settleSettingsWindow();
    window.fitContent();
    window.show();
    settleSettingsWindow();
    EXPECT_EQ(window.view().onDeviceText(), "") << "no model runs on this computer";
    EXPECT_EQ(window.view().unavailableText().toStdString(), transformsUnavailable);
    for (bool dark : {false, true}) {
        setDark(appearance, dark);
        shoot(window, "transform-selection", dark);
    }
    editor->accepts = false;
    model->accept();
    settleSettingsWindow();
    window.fitContent();
    settleSettingsWindow();
    for (bool dark : {false, true}) {
        setDark(appearance, dark);
        shoot(window, "transform-selection-refused", dark);
    }
}

// The About panel shows the version; How to Use shows the icon beside its text.
TEST(WindowScreenshots, AboutAndHowToUse) {
    QApplication::setWindowIcon(QIcon(
        QString::fromStdString((test::settingsWindowSourceDir() / "resources" / "Settings" / "quillbox.png").string())));
    InMemoryPreferences defaults;
    auto about = AboutPanel::make();
    EXPECT_TRUE(about->informativeText().startsWith("Version ")) << about->informativeText().toStdString();
    EXPECT_GT(about->informativeText().size(), QString("Version ").size() + 2);
    auto howTo = HelpMenuSection::howToAlert(defaults, nullptr, nullptr);
    for (QMessageBox* box : {about.get(), howTo.get()}) {
        box->show();
        settleSettingsWindow();
        EXPECT_FALSE(box->iconPixmap().isNull()) << box->text().toStdString();
    }
    shootInBothPalettes(*about, "about");
    shootInBothPalettes(*howTo, "how-to-use");
}

}  // namespace
}  // namespace quillbox
