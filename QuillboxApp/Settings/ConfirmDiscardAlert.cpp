/*
 * Words, builds and runs the alert that guards an unsaved draft. discardQuestion() picks the two
 * sentences, makeDiscardAlert() puts them into a message box, and confirmDiscardAlert() runs that
 * box and turns the clicked button into a yes or no. The last two are tied together by the Discard
 * button's object name.
 */
#include "QuillboxApp/Settings/ConfirmDiscardAlert.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include "QuillboxApp/Design/DesignAlert.hpp"
#include "QuillboxApp/Settings/SettingsTexts.hpp"

namespace quillbox {

namespace {

// The size is passed along because a string_view need not end in a null character.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

DiscardQuestion discardQuestion(SettingsModel::DraftExit exit, SettingsModel::DraftKind kind) {
    using Exit = SettingsModel::DraftExit;
    const std::string_view message = kind == SettingsModel::DraftKind::spelling ? SettingsTexts::discardSpelling
                                                                                : SettingsTexts::discardPhrase;
    switch (exit) {
        case Exit::leaving: return {message, SettingsTexts::discardWhenLeaving};
        case Exit::closing: return {message, SettingsTexts::discardWhenClosing};
        // Quitting leaves the switch for the final return, so the function returns a question on
        // every path.
        case Exit::quitting: break;
    }
    return {message, SettingsTexts::discardWhenQuitting};
}

std::unique_ptr<QMessageBox> makeDiscardAlert(SettingsModel::DraftExit exit, SettingsModel::DraftKind kind,
                                              QWidget* parent) {
    const DiscardQuestion question = discardQuestion(exit, kind);
    auto alert = std::make_unique<QMessageBox>(parent);
    useApplicationIcon(*alert);
    alert->setWindowTitle("Quillbox");
    alert->setTextFormat(Qt::PlainText);
    alert->setText(qt(question.message));
    alert->setInformativeText(qt(question.informative));
    // With a parent only that window is blocked; without one, exec() makes the alert block the
    // whole application.
    if (parent) alert->setWindowModality(Qt::WindowModal);
    QPushButton* keep = alert->addButton(qt(SettingsTexts::keepEditing), QMessageBox::RejectRole);
    QPushButton* discard = alert->addButton(qt(SettingsTexts::discard), QMessageBox::DestructiveRole);
    discard->setObjectName("settings-discard-draft");
    keep->setObjectName("settings-keep-editing");
    // Return and Escape both land on the button that loses nothing, so discarding takes a
    // deliberate choice.
    alert->setDefaultButton(keep);
    alert->setEscapeButton(keep);
    return alert;
}

bool confirmDiscardAlert(SettingsModel::DraftExit exit, SettingsModel::DraftKind kind, QWidget* parent) {
    const std::unique_ptr<QMessageBox> alert = makeDiscardAlert(exit, kind, parent);
    alert->exec();
    const QAbstractButton* clicked = alert->clickedButton();
    // The name must match the one set in makeDiscardAlert(), or a click on Discard would read as
    // keeping the draft. No clicked button also counts as keeping it.
    return clicked && clicked->objectName() == "settings-discard-draft";
}

}  // namespace quillbox
