/*
 * Builds the items of the menu sections and the alerts for help, about and model downloads. Each
 * section creates its items once, from the closures given to its constructor, and later refreshes
 * rewrite those same shared objects, so the menu sees a change when it next reads them. The
 * attention and retry sections can also react between openings, and call onChange only if what
 * they show has changed. The how-to and about alerts go through presentAlone, which keeps one of
 * each open at most, while the download question blocks until it is answered.
 */
#include "QuillboxApp/MenuBar/MenuSections.hpp"

#include <cstdio>

#include "QuillboxCore/Gestures/EventFlags.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "QuillboxApp/Settings/HowToText.hpp"
#include "QuillboxApp/Support/AppInfo.hpp"
#include "QuillboxApp/Design/DesignAlert.hpp"
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "QuillboxApp/QtSupport/PresentWindow.hpp"
#include "QuillboxApp/QtSupport/WindowCloseKeys.hpp"

namespace quillbox {

namespace {

// `run` is copied into the action, not moved, because the next line still tests it to decide
// whether the item is enabled.
std::shared_ptr<MenuItem> itemFor(std::string title, std::function<void()> run) {
    auto item = MenuItem::make(std::move(title), runs(run));
    item->enabled = static_cast<bool>(run);
    return item;
}

constexpr std::uint64_t controlCommand = EventFlags::control | EventFlags::command;

// The modifiers must match exactly: a shortcut that adds shift to control and command doesn't
// claim the key, nor does a missing shortcut.
bool claims(const std::optional<DictationShortcut>& shortcut, std::uint16_t keyCode) {
    return shortcut && shortcut->keyCode == keyCode && shortcut->modifiers == controlCommand;
}

}  // namespace

// An empty function must stay empty here. Wrapped in the lambda it would look like a real action
// to MenuItem::perform and throw std::bad_function_call when chosen.
std::function<void(MenuItem&)> runs(std::function<void()> run) {
    if (!run) return {};
    return [run = std::move(run)](MenuItem&) { run(); };
}

// `item` is declared before `open_`, so it copies `open` before `open_` takes it by move. Swapping
// the members in the class would build the item from a moved-from closure.
AttentionMenuSection::AttentionMenuSection(std::shared_ptr<const SettingsDiagnostics> diagnostics,
                                           std::function<void()> open, Executor* follow)
    : item(MenuItem::make("", runs(open))), diagnostics_(std::move(diagnostics)), open_(std::move(open)),
      follow_(follow) {
    item->enabled = static_cast<bool>(open_);
    refresh();
}

// Refreshes first, so the answer fits the current health record even if nobody called refresh; the
// list is empty while there is no summary.
std::vector<std::shared_ptr<MenuItem>> AttentionMenuSection::items() {
    refresh();
    if (item->hidden) return {};
    return {item};
}

// With an executor, the summary is read inside the tracking call, which ties the watch to what
// that read touched. Each refresh replaces `watch_` with a new one, so the next change is followed
// too. The text is used right below, so the read has to happen before the call returns.
void AttentionMenuSection::refresh() {
    std::optional<std::string> text;
    const auto read = [&] { text = diagnostics_->summary(); };
    if (follow_) {
        watch_ = withObservationTracking(read, [this] { recordChanged(); }, *follow_);
    } else {
        read();
    }
    item->title = text.value_or("");
    item->hidden = !text.has_value();
}

// Comparing titles also catches the line appearing or going away, since a missing summary leaves
// an empty title. A record change that keeps the same text causes no menu rebuild.
void AttentionMenuSection::recordChanged() {
    const std::string title = item->title;
    refresh();
    if (item->title != title && onChange) onChange();
}

EngineRetryMenuSection::EngineRetryMenuSection(std::shared_ptr<EngineHost> host, Executor& main)
    : item(MenuItem::make("Retry Speech Model")), host_(std::move(host)) {
    // The item is shared and may outlive the section, so its action holds the host weakly: it
    // neither keeps the host alive nor calls one that is gone.
    std::weak_ptr<EngineHost> weakHost = host_;
    item->action = [weakHost](MenuItem&) {
        if (auto held = weakHost.lock()) held->start();
    };
    refresh();
    // The refresh above gives the flag its true value before observing starts. The callback then
    // compares old with new, so state changes that leave the item as it was, such as between two
    // states that haven't failed, aren't reported.
    observation_ = host_->observe(main, [this] {
        const bool was = item->hidden;
        refresh();
        if (was != item->hidden && onChange) onChange();
    });
}

void EngineRetryMenuSection::refresh() { item->hidden = !host_->state().isFailed(); }

// Both items copy their closures before the members below take them by move, which relies on the
// items being declared first. The members are kept because makeMainMenu builds further items from
// them.
SettingsMenuSection::SettingsMenuSection(std::function<void()> open, std::function<void()> openHome)
    : homeItem(itemFor("Open Quillbox", openHome)),
      item(itemFor("Settings…", open)),
      open_(std::move(open)),
      openHome_(std::move(openHome)) {
    item->keyEquivalent = ",";
}

// Each call builds a new tree with items of its own, so changes to `homeItem` and `item` don't
// reach it. Items keep the default command modifier, so "q" shows as Ctrl+Q.
std::shared_ptr<Menu> SettingsMenuSection::makeMainMenu(std::function<void(const std::string&)> standard) const {
    auto main = std::make_shared<Menu>();
    auto submenu = [&](const std::string& title) {
        auto parent = MenuItem::make(title);
        parent->submenu = std::make_shared<Menu>(title);
        main->addItem(parent);
        return parent->submenu;
    };
    auto responder = [&](std::string title, const std::string& action, std::string key) {
        // `standard` and `action` are captured by value because the item runs long after this call
        // has returned; the builder lambdas capture by reference, as they are used only within it.
        auto item = MenuItem::make(std::move(title), [standard, action](MenuItem&) {
            if (standard) standard(action);
        });
        item->keyEquivalent = std::move(key);
        return item;
    };
    auto app = submenu("Quillbox");
    app->addItem(itemFor("Open Quillbox", openHome_));
    auto settings = itemFor("Settings…", open_);
    settings->keyEquivalent = ",";
    app->addItem(settings);
    app->addItem(MenuItem::makeSeparator());
    app->addItem(responder("Quit Quillbox", "terminate:", "q"));
    auto file = submenu("File");
    file->addItem(responder("Close Window", "performClose:", "w"));
    auto edit = submenu("Edit");
    edit->addItem(responder("Undo", "undo:", "z"));
    edit->addItem(MenuItem::makeSeparator());
    edit->addItem(responder("Cut", "cut:", "x"));
    edit->addItem(responder("Copy", "copy:", "c"));
    edit->addItem(responder("Paste", "paste:", "v"));
    edit->addItem(responder("Select All", "selectAll:", "a"));
    return main;
}

ActionsMenuSection::ActionsMenuSection(std::shared_ptr<const Preferences> defaults, std::function<void()> onPasteLast,
                                       std::function<void()> onCopyLast)
    : pasteItem(itemFor("Paste Last Take", std::move(onPasteLast))),
      copyItem(itemFor("Copy Last Take", std::move(onCopyLast))),
      defaults_(std::move(defaults)) {
    for (const auto& item : {pasteItem, copyItem}) item->modifiers = static_cast<std::uint8_t>(KeyModifier::control | KeyModifier::command);
    refresh();
}

// A dictation shortcut on control, command and key code 9 takes the key from the paste item, and
// one on 8 from the copy item. The item itself stays and can still be clicked. As the shortcut is
// loaded anew each time, the key returns at the first refresh after the user picks another.
void ActionsMenuSection::refresh() {
    const auto shortcut = DictationShortcut::load(*defaults_);
    pasteItem->keyEquivalent = claims(shortcut, 9) ? "" : "v";
    copyItem->keyEquivalent = claims(shortcut, 8) ? "" : "c";
}

FileTranscriptionMenuSection::FileTranscriptionMenuSection(std::function<void()> open)
    : item(itemFor("Transcribe Audio File…", std::move(open))) {}

HelpMenuSection::HelpMenuSection(std::function<void()> onShow)
    : item(itemFor("How to Use Quillbox…", std::move(onShow))) {}

std::string HelpMenuSection::usageText(const std::optional<DictationShortcut>& shortcut, RecordingMode mode) {
    return HowToText::usageText(shortcut, mode);
}


namespace {

// An alert titled "Quillbox" with the application's icon beside its text.
std::unique_ptr<QMessageBox> alertWithIcon(const QString& text, const QString& detail) {
    auto alert = std::make_unique<QMessageBox>();
    alert->setWindowTitle("Quillbox");
    useApplicationIcon(*alert);
    alert->setText(text);
    alert->setInformativeText(detail);
    return alert;
}

// Shows the alert beside the other windows, blocking none of them: the one
// in `shown` when it is still open (raised), else a new one from `make`,
// freed when it closes.
void presentAlone(QPointer<QMessageBox>& shown, const std::function<std::unique_ptr<QMessageBox>()>& make) {
    // Qt clears the QPointer when the alert is deleted, so a closed alert reads as null here and a
    // new one is made. One still open keeps the text it was built with.
    if (!shown) {
        std::unique_ptr<QMessageBox> alert = make();
        alert->setWindowModality(Qt::NonModal);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // From here Qt owns the alert and deletes it on close; a unique_ptr kept beside that would
        // free it twice.
        shown = alert.release();
    }
    presentWindow(*shown);
}

}  // namespace

// Done is named as the escape button because QMessageBox can't pick one by itself among three
// buttons when none has a reject role. Without it, Escape and × would do nothing.
std::unique_ptr<QMessageBox> HelpMenuSection::howToAlert(const Preferences& defaults,
                                                         std::function<void()> openMicrophone,
                                                         std::function<void()> openAccessibility) {
    // Only the exact value "toggle" selects toggle mode; anything else reads as hold.
    const RecordingMode mode = prefs::recordingMode(defaults) == "toggle" ? RecordingMode::toggle : RecordingMode::hold;
    auto alert = alertWithIcon("How to Use Quillbox",
                               QString::fromStdString(usageText(DictationShortcut::load(defaults), mode)));
    // Done is also what Escape, the window's × and Ctrl+W press.
    alert->setEscapeButton(alert->addButton("Done", QMessageBox::AcceptRole));
    closeOnKeys(*alert, CloseKeys::controlW);
    const std::pair<const char*, std::function<void()>> actions[] = {{"Microphone Settings", std::move(openMicrophone)},
                                                                     {"Accessibility Settings", std::move(openAccessibility)}};
    for (const auto& [title, action] : actions) {
        QPushButton* button = alert->addButton(title, QMessageBox::ActionRole);
        button->setEnabled(static_cast<bool>(action));
        // The button is the connection's context too, so the copied action goes away with it.
        if (action) QObject::connect(button, &QPushButton::clicked, button, action);
    }
    return alert;
}

void HelpMenuSection::presentHowTo(const Preferences& defaults, const std::function<void()>& openMicrophone,
                                   const std::function<void()>& openAccessibility) {
    static QPointer<QMessageBox> shown;  // GUI thread only
    // The lambda may capture by reference since presentAlone calls it before returning, if at all;
    // howToAlert copies the closures for its buttons.
    presentAlone(shown, [&] { return howToAlert(defaults, openMicrophone, openAccessibility); });
}

std::unique_ptr<QMessageBox> AboutPanel::make() {
    auto panel = alertWithIcon("Quillbox", QString::fromStdString("Version " + AppInfo::version()) +
                                               "\nPush-to-talk dictation for the X11 desktop.");
    // Replaces the plain "Quillbox" title set by alertWithIcon.
    panel->setWindowTitle("About Quillbox");
    // OK, its only button, is also what Escape and the window's × press.
    panel->setEscapeButton(panel->addButton(QMessageBox::Ok));
    closeOnKeys(*panel, CloseKeys::controlW);
    return panel;
}

void AboutPanel::present() {
    static QPointer<QMessageBox> shown;  // GUI thread only
    presentAlone(shown, [] { return make(); });
}

// The unit is decimal and changes at 1000: 999 gives "999 MB", 1000 gives "1.0 GB" and 2340 gives
// "2.3 GB".
std::string CleanupMenuSection::sizeText(long long megabytes) {
    if (megabytes < 1000) return std::to_string(megabytes) + " MB";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(megabytes) / 1000.0);
    return text;
}

std::string CleanupMenuSection::downloadDetail(long long megabytes) {
    return "It's " + sizeText(megabytes) +
           ", fetched from Hugging Face, and runs on this computer. Only the selected cleanup model is downloaded.";
}

bool CleanupMenuSection::confirmDownload(const std::string& name, long long megabytes) {
    QMessageBox alert;
    alert.setWindowTitle("Quillbox");
    useApplicationIcon(alert);
    alert.setText(QString::fromStdString("Download " + name + "?"));
    alert.setInformativeText(QString::fromStdString(downloadDetail(megabytes)));
    QPushButton* download = alert.addButton("Download", QMessageBox::AcceptRole);
    alert.addButton("Cancel", QMessageBox::RejectRole);
    alert.exec();
    // Only a click on Download counts as consent. Escape and × press Cancel, the one button with
    // the reject role, and so give false.
    return alert.clickedButton() == download;
}

}  // namespace quillbox
