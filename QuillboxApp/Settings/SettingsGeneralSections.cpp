/*
 * Builds the rows for dictation, recording feedback, startup and updates. DictationRows and
 * MacSections follow one pattern: tracking calls refresh(), which computes a plain screen from the
 * model, stops if it equals the shown one, and otherwise replaces the content and reassigns the
 * member pointers. WhileRecordingRows is built once and relies on its switch bindings to follow
 * the model. User changes go to the model, the updater or the application's callbacks, not into
 * the shown screen.
 */
#include "QuillboxApp/Settings/SettingsGeneralSections.hpp"

#include <QVBoxLayout>

#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Settings/AppUpdating.hpp"
#include "QuillboxApp/Settings/MicrophoneSettingsSection.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsSheetTexts.hpp"

namespace quillbox {

namespace SheetTexts = SettingsSheetTexts;

namespace {

// A switch row bound to a model property, written through its setter.
ModalToggleRow* settingsToggle(std::string_view title, std::string_view detail, std::string_view identifier,
                               Observable<bool>& property, std::function<void(bool)> write) {
    // The read side keeps a reference to the property, so the model that owns it must outlive the
    // row. The write side owns its function, moved in here.
    return new ModalToggleRow(qtText(title), qtText(detail),
                              {[&property] { return property.get(); },
                               [write = std::move(write)](const bool& on) { write(on); }},
                              qtText(identifier));
}

}  // namespace

// --- DICTATION ---------------------------------------------------------------

DictationRows::DictationRows(SettingsModel& model, SettingsActions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
    QVBoxLayout* column = bareSettingsColumn(this);
    // The shortcut and recording rows get a container of their own, so a rebuild replaces them
    // alone and the microphone section below keeps its widgets.
    auto* rows = new QWidget(this);
    stack_ = bareSettingsColumn(rows);
    column->addWidget(rows);
    // Without a microphone model neither the hairline nor the section is made, and microphone_
    // stays null.
    if (model_.microphone()) {
        column->addWidget(new DesignHairline(this));
        microphone_ = new MicrophoneSettingsSection(*model_.microphone(), this);
        column->addWidget(microphone_);
    }
    tracking_.start(*this, [this] { refresh(); });
}

void DictationRows::refresh() {
    DictationRowsScreen screen = DictationRowsScreen::of(model_);
    // Stopping here on an equal screen keeps the popup and buttons in place when a tracked
    // property changed but nothing shown did.
    if (shown_ && *shown_ == screen) return;
    shown_ = std::move(screen);
    QVBoxLayout* column = bareSettingsColumn(replaceSettingsContent(*stack_, content_, *this));

    // From here on the members are pointed at new widgets, so a reference taken through an
    // accessor should not be kept across a screen change.
    keyCap_ = new DesignKbd(qtText(shown_->shortcut));
    change_ = settingsButton(qtText(SheetTexts::changeShortcut), qtText(SheetTexts::shortcutIdentifier));
    change_->setAccessibleName(qtText(SheetTexts::changeShortcutLabel));
    connect(change_, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a callback passed as none is skipped.
        if (actions_.changeShortcut) actions_.changeShortcut();
    });
    shortcutRow_ = new DesignRow(qtText(SheetTexts::shortcutTitle), qtText(shown_->shortcutDetail),
                                 builderOf({keyCap_, change_}), content_);
    column->addWidget(shortcutRow_);
    column->addWidget(new DesignHairline(content_));

    std::vector<DesignChoice<std::string>> choices;
    // Each value is copied into a string of its own, which the popup's choices then hold.
    for (const GeneralSections::ModeChoice& choice : GeneralSections::recordingChoices())
        choices.push_back({qtText(choice.label), std::string(choice.value)});
    // The popup reads its selection from a screen computed afresh from the model, not from shown_
    // or the last click, so it shows the mode the model holds after a choice.
    popup_ = new DesignPopup<std::string>(
        qtText(SheetTexts::recordingTitle),
        {[this] { return DictationRowsScreen::of(model_).modeSelection; },
         [this](const std::string& value) { GeneralSections::chooseRecordingMode(model_, value); }},
        std::move(choices));
    popup_->setObjectName(qtText(SheetTexts::recordingIdentifier));
    column->addWidget(
        new DesignRow(qtText(SheetTexts::recordingTitle), qtText(SheetTexts::recordingDetail), builderOf({popup_}), content_));
    // Cleared first because the former note belonged to the replaced content; otherwise
    // refusalNote() would still return it once the refusal is gone.
    refusal_ = nullptr;
    if (shown_->refusal) {
        refusal_ = new ModalCardNote(qtText(*shown_->refusal), DesignPalette::danger, content_);
        column->addWidget(refusal_);
    }
}

// --- WHILE RECORDING ---------------------------------------------------------

WhileRecordingRows::WhileRecordingRows(SettingsModel& model, QWidget* parent) : QWidget(parent) {
    QVBoxLayout* column = bareSettingsColumn(this);
    // The order is what rows() promises its callers: index 0 is sounds, 1 live preview, 2 quiet
    // other audio. The lambdas hold the model by reference, so it must outlive these rows.
    rows_ = {
        settingsToggle(SheetTexts::soundsTitle, SheetTexts::soundsDetail, SheetTexts::soundsIdentifier, model.sounds,
                       [&model](bool on) { model.setSounds(on); }),
        settingsToggle(SheetTexts::livePreviewTitle, SheetTexts::livePreviewDetail, SheetTexts::livePreviewIdentifier,
                       model.livePreview, [&model](bool on) { model.setLivePreview(on); }),
        settingsToggle(SheetTexts::quietTitle, SheetTexts::quietDetail, SheetTexts::quietIdentifier, model.quietOtherAudio,
                       [&model](bool on) { model.setQuietOtherAudio(on); }),
    };
    // A hairline goes before each row but the first, so three rows get two lines.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (i > 0) column->addWidget(new DesignHairline(this));
        // The toggles are created without a parent; this makes the widget their owner.
        rows_[i]->setParent(this);
        column->addWidget(rows_[i]);
    }
}

// --- STARTUP and UPDATES -----------------------------------------------------

MacSections::MacSections(SettingsModel& model, SettingsActions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
    stack_ = bareSettingsColumn(this);
    tracking_.start(*this, [this] { refresh(); });
}

void MacSections::refresh() {
    MacScreen screen = MacScreen::of(model_, actions_);
    // An equal screen leaves the sections standing; the switches still follow their own bindings.
    if (shown_ && *shown_ == screen) return;
    shown_ = std::move(screen);
    QVBoxLayout* column = bareSettingsColumn(replaceSettingsContent(*stack_, content_, *this));
    column->setSpacing(14);
    // The old pointers lead into replaced content, so the list is emptied before the new sections
    // are added.
    sections_.clear();

    DesignViews loginControls;
    // Stays null unless the screen asks for the button, which is how openLoginItems() reports that
    // no approval is pending.
    openLoginItems_ = nullptr;
    if (shown_->login.opensLoginItems) {
        openLoginItems_ = settingsButton(qtText(SheetTexts::openLoginItems));
        // The button runs the same operation as the switch below; flipLogin works from the model
        // alone.
        connect(openLoginItems_, &QAbstractButton::clicked, this, [this] { MacPage::flipLogin(model_); });
        loginControls.push_back(openLoginItems_);
    }
    // Any state other than off shows the switch as on, including a pending approval. The write
    // side ignores the requested value and leaves the outcome to flipLogin.
    loginSwitch_ = new DesignSwitch(qtText(SheetTexts::loginTitle),
                                    {[this] { return model_.loginState.get() != LoginState::off; },
                                     [this](const bool&) { MacPage::flipLogin(model_); }});
    loginSwitch_->setObjectName(qtText(SheetTexts::loginIdentifier));
    loginControls.push_back(loginSwitch_);
    loginRow_ = new DesignRow(qtText(SheetTexts::loginTitle), qtText(shown_->login.detail), builderOf(loginControls));
    sections_.push_back(
        new DesignSection(qtText(SheetTexts::startupEyebrow), std::nullopt, builderOf({loginRow_}), content_));

    // Reset before the branches below, so a rebuild without update controls leaves null here
    // rather than pointers to former widgets.
    automaticChecks_ = nullptr;
    updatesRow_ = nullptr;
    checkButton_ = nullptr;
    // Needs both the screen's update state and the updater itself, since the controls call it
    // directly.
    if (shown_->updates && actions_.updater) {
        // The lambdas hold a plain reference, which stays valid because actions_ shares ownership
        // of the updater for as long as this widget lives.
        AppUpdating& updater = *actions_.updater;
        automaticChecks_ = new DesignSwitch(qtText(SheetTexts::autoUpdatesTitle),
                                            {[&updater] { return updater.automaticallyChecksForUpdates(); },
                                             [&updater](const bool& on) {
                                                 updater.setAutomaticallyChecksForUpdates(on);
                                             }});
        automaticChecks_->setObjectName(qtText(SheetTexts::autoUpdatesIdentifier));
        // Whether the controls can be used is part of the compared screen, so a change there comes
        // through a rebuild rather than a binding.
        automaticChecks_->setEnabled(shown_->updates->automaticChecksEnabled);
        checkButton_ = settingsButton(qtText(shown_->updates->buttonTitle), qtText(SheetTexts::checkUpdatesIdentifier));
        checkButton_->setEnabled(shown_->updates->buttonEnabled);
        connect(checkButton_, &QAbstractButton::clicked, this,
                [this] { actions_.updater->checkForUpdates(); });
        auto* automatic = new DesignRow(qtText(SheetTexts::autoUpdatesTitle), qtText(SheetTexts::autoUpdatesDetail),
                                        builderOf({automaticChecks_}));
        updatesRow_ = new DesignRow(qtText(SheetTexts::updatesTitle), qtText(shown_->updates->status),
                                    builderOf({checkButton_}));
        sections_.push_back(new DesignSection(qtText(SheetTexts::updatesEyebrow), std::nullopt,
                                              builderOf({automatic, updatesRow_}), content_));
    }
    // The note is a single row without controls: updatesRow_ points to it, while the switch and
    // button pointers are left as they were set above.
    if (shown_->updatesNote) {
        updatesRow_ = new DesignRow(qtText(SheetTexts::updatesTitle), qtText(*shown_->updatesNote), {});
        sections_.push_back(new DesignSection(qtText(SheetTexts::updatesEyebrow), std::nullopt,
                                              builderOf({updatesRow_}), content_));
    }
    // Sections enter the column in list order, so STARTUP comes first and UPDATES, when there is
    // one, follows.
    for (DesignSection* section : sections_) column->addWidget(section);
}

}  // namespace quillbox
