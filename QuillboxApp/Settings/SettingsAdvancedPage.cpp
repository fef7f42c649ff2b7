/*
 * Builds the advanced settings sheet from AdvancedScreen, a description computed from the model
 * and the actions. refresh() computes that screen, blanks its switch values and compares it with
 * the one last built; a difference leads to rebuild(), which replaces the whole content widget.
 * Switch rows read and write through bindings to the model, so flipping one needs no new widgets
 * unless something else on the screen changes with it. The lookups by object name and by title
 * search only the current content.
 */
#include "QuillboxApp/Settings/SettingsAdvancedPage.hpp"

#include <QVBoxLayout>

#include "QuillboxApp/Settings/AudioRetentionSection.hpp"
#include "QuillboxApp/Settings/MicrophoneSettingsSection.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"

namespace quillbox {

namespace {

// The screen with every switch off: what decides the page's structure.
AdvancedScreen structureOf(AdvancedScreen screen) {
    // Works on the by-value copy, so the caller's screen keeps its values. With each `on` false,
    // two screens that differ only in switch positions compare equal.
    for (AdvancedSection* section : {&screen.recognition, &screen.toneDetails, &screen.delivery, &screen.filesAndKeys})
        for (AdvancedRow& row : section->rows) row.on = false;
    return screen;
}

// The switch's current value, read afresh (tracked) from the screen.
bool currentValue(const SettingsModel& model, const SettingsActions& actions, const AdvancedControl& control) {
    // Computes the whole screen again, so a binding never answers from the rows the page was built
    // with. A control that no longer has a row reads as off.
    const AdvancedScreen screen = AdvancedScreen::of(model, actions);
    for (const AdvancedSection* section : {&screen.recognition, &screen.toneDetails, &screen.delivery,
                                           &screen.filesAndKeys})
        for (const AdvancedRow& row : section->rows)
            if (row.control == control) return row.on;
    return false;
}

std::optional<QString> optionalText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return qtText(*text);
}

}  // namespace

SettingsAdvancedPage::SettingsAdvancedPage(SettingsModel& model, SettingsActions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // Tracking starts after the layout exists, because refresh() leads to rebuild(), which uses
    // stack_.
    tracking_.start(*this, [this] { refresh(); });
}

void SettingsAdvancedPage::refresh() {
    AdvancedScreen structure = structureOf(AdvancedScreen::of(model_, actions_));
    // built_ is empty on the first pass, so that pass always builds.
    if (built_ && *built_ == structure) return;
    built_ = std::move(structure);
    rebuild(*built_);
}

DesignSection* SettingsAdvancedPage::buildSection(const AdvancedSection& section, QWidget* trailing) {
    DesignViews rows;
    for (const AdvancedRow& row : section.rows) {
        const std::optional<QString> detail = optionalText(row.detail);
        const std::optional<QString> identifier =
            row.identifier.empty() ? std::nullopt : std::optional(qtText(row.identifier));
        switch (row.shape) {
            case AdvancedRow::Shape::toggle: {
                // The lambdas copy row.control: the row belongs to a screen that may be replaced
                // while the widget is still alive.
                auto* view = new ModalToggleRow(
                    qtText(row.title), detail,
                    {[this, control = row.control] { return currentValue(model_, actions_, control); },
                     [this, control = row.control](const bool& on) {
                         AdvancedPage::toggle(model_, actions_, control, on);
                     }},
                    identifier);
                view->setEnabled(row.enabled);
                rows.push_back(view);
                break;
            }
            case AdvancedRow::Shape::button: {
                auto* button = new DesignButton(qtText(row.buttonTitle), {DesignButtonStyle::Kind::secondary});
                button->setObjectName(identifier.value_or(QString()));
                connect(button, &QAbstractButton::clicked, this,
                        [this, control = row.control] { AdvancedPage::press(actions_, control); });
                rows.push_back(new DesignRow(qtText(row.title), detail, builderOf({button})));
                break;
            }
            case AdvancedRow::Shape::plain: rows.push_back(new DesignRow(qtText(row.title), detail, {})); break;
        }
    }
    // A null trailing widget adds nothing; only the recognition section may pass one.
    if (trailing) rows.push_back(trailing);
    return new DesignSection(qtText(section.eyebrow), optionalText(section.footer), builderOf(rows), content_);
}

void SettingsAdvancedPage::rebuild(const AdvancedScreen& screen) {
    if (content_) {
        // Hidden at once so that old and new content don't show together, but deleted later, since
        // a handler of one of its own rows may still be running.
        content_->hide();
        stack_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    stack_->addWidget(content_);
    sections_.clear();

    MicrophonePriorityRows* priority = nullptr;
    if (model_.microphone()) priority = new MicrophonePriorityRows(*model_.microphone());
    sections_.push_back(buildSection(screen.recognition, priority));
    sections_.push_back(buildSection(screen.toneDetails, nullptr));
    sections_.push_back(buildSection(screen.delivery, nullptr));
    auto* storage = new AudioRetentionSection(model_, content_);
    sections_.push_back(&storage->section());
    sections_.push_back(buildSection(screen.filesAndKeys, nullptr));
    // The storage section sits inside its AudioRetentionSection, so that outer widget goes into
    // the column while sections_ keeps the inner one. The cast gives both branches one type.
    for (DesignSection* section : sections_)
        column->addWidget(section == &storage->section() ? static_cast<QWidget*>(storage) : section);
}

QWidget* SettingsAdvancedPage::control(const QString& identifier) const {
    if (!content_) return nullptr;
    // A child that isn't itself hidden counts, even while the page is off screen.
    for (QWidget* child : content_->findChildren<QWidget*>(identifier))
        if (!child->isHidden() || child->isVisibleTo(content_)) return child;
    return nullptr;
}

ModalToggleRow* SettingsAdvancedPage::toggleRow(const QString& title) const {
    if (!content_) return nullptr;
    // The row has no meta-object of its own: findChildren<ModalToggleRow*> would match every widget.
    for (QWidget* child : content_->findChildren<QWidget*>())
        if (auto* row = dynamic_cast<ModalToggleRow*>(child); row && row->row().title().text() == title) return row;
    return nullptr;
}

}  // namespace quillbox
