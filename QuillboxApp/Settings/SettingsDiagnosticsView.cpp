/*
 * Builds the Health page from a plain HealthScreen value and rebuilds it when that value changes.
 * Changes arrive two ways, through tracked property reads and through the cleaner's state calls,
 * and both end in refresh(), which compares the new screen with the shown one before touching
 * widgets. A button's click goes to HealthPage with the control it was built for.
 */
#include "QuillboxApp/Settings/SettingsDiagnosticsView.hpp"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "QuillboxApp/Design/DesignAccessible.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Dictation/SmartCleaning.hpp"
#include "QuillboxApp/Settings/SettingsRows.hpp"
#include "Support/Async/Executor.hpp"

namespace quillbox {

SettingsDiagnosticsView::SettingsDiagnosticsView(SettingsDiagnostics& state, SettingsModel& model,
                                                 SettingsActions actions, QWidget* parent)
    : QWidget(parent), state_(state), model_(model), actions_(std::move(actions)) {
    stack_ = bareSettingsColumn(this);
    if (actions_.cleaner) {
        // The cleaner's state is no observable property: its changes come as calls.
        QPointer<SettingsDiagnosticsView> guarded(this);
        // The guarded pointer turns null when the page is destroyed, so a late call does nothing.
        // The zero timer puts the refresh off to a later turn of the event loop, so widgets aren't
        // rebuilt inside the cleaner's own call.
        cleanerChanges_ = actions_.cleaner->observeState(MainQueue::shared(), [guarded](const CleanerState&) {
            if (guarded) QTimer::singleShot(0, guarded, [guarded] { guarded->refresh(); });
        });
    }
    tracking_.start(*this, [this] { refresh(); });
}

void SettingsDiagnosticsView::refresh() {
    HealthScreen screen = HealthScreen::of(state_, model_, actions_);
    // An equal screen keeps the present widgets, and with them the pointers that sections() and
    // button() hand out.
    if (shown_ && *shown_ == screen) return;
    shown_ = std::move(screen);
    QVBoxLayout* column = bareSettingsColumn(replaceSettingsContent(*stack_, content_, *this));
    column->setSpacing(14);
    // Both lists point into the content just replaced; left filled, button() could return a button
    // of the former page.
    sections_.clear();
    buttons_.clear();
    for (const HealthSection& section : shown_->sections) {
        DesignViews items;
        for (const HealthItem& item : section.items) {
            if (item.note) {
                // A note takes the whole item: its title, detail and control are not looked at.
                items.push_back(new ModalCardNote(qtText(*item.note), DesignPaletteNames::secondary));
                continue;
            }
            DesignViews controls;
            if (item.control != HealthControl::none) {
                DesignButton* button = settingsButton(qtText(item.buttonTitle), qtText(item.identifier));
                // The control is captured by value because item refers into shown_, which a later
                // refresh overwrites while the connection may still exist.
                connect(button, &QAbstractButton::clicked, this, [this, control = item.control] {
                    if (control == HealthControl::setUp) startSetup();
                    else HealthPage::press(control, model_, actions_);
                });
                buttons_.push_back(button);
                controls.push_back(button);
            }
            std::optional<QString> detail;
            if (item.detail) detail = qtText(*item.detail);
            items.push_back(new DesignRow(qtText(item.title), detail, builderOf(controls)));
        }
        sections_.push_back(new DesignSection(qtText(section.eyebrow), std::nullopt, builderOf(items), content_));
        column->addWidget(sections_.back());
    }
}

DesignButton* SettingsDiagnosticsView::button(const QString& title) const {
    // Compares the literal text, and the first match in page order wins when two buttons share a
    // title.
    for (DesignButton* button : buttons_)
        if (literalText(*button) == title) return button;
    return nullptr;
}

void SettingsDiagnosticsView::startSetup() { HealthPage::startSetup(model_, actions_); }

}  // namespace quillbox
