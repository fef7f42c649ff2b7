/*
 * Builds the microphone rows of the settings sheet and keeps them in step with the model. Each of
 * the two widgets computes a plain screen value under tracking, stops if it equals the one shown,
 * and otherwise replaces its whole content. Clicks only call the model; the rows change when the
 * model's published values lead back into refresh(). The member pointers to controls therefore
 * refer to the latest content and are set again at each rebuild.
 */
#include "QuillboxApp/Settings/MicrophoneSettingsSection.hpp"

#include <QVBoxLayout>

#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Settings/SettingsPageTexts.hpp"

namespace quillbox {

namespace Texts = SettingsPageTexts;

namespace {

DesignButton* secondaryButton(std::string_view title, std::string_view identifier) {
    return settingsButton(qtText(title), qtText(identifier));
}

}  // namespace

// --- The General sheet's row -------------------------------------------------

MicrophoneSettingsSection::MicrophoneSettingsSection(MicrophoneSettingsModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    // refresh() dereferences stack_, so it has to be set before tracking can call refresh().
    stack_ = bareSettingsColumn(this);
    tracking_.start(*this, [this] { refresh(); });
}

void MicrophoneSettingsSection::refresh() {
    MicrophoneSectionScreen screen = MicrophoneSectionScreen::of(model_);
    // An equal screen keeps the present widgets, so the references handed out by the accessors
    // stay good and an open control is not torn down.
    if (shown_ && *shown_ == screen) return;
    shown_ = std::move(screen);
    // Comes before any row is made, since content_ is the parent given to the rows below.
    QVBoxLayout* column = bareSettingsColumn(replaceSettingsContent(*stack_, content_, *this));

    std::vector<DesignChoice<MicrophoneChoice>> entries;
    for (const MicrophoneEntry& entry : shown_->entries) entries.push_back({qtText(entry.label), entry.value});
    // The pop-up reads the choice from the model when asked, not from the screen, and a pick goes
    // through MicrophoneSection::pick, where choosing the current entry again writes nothing.
    popup_ = new DesignPopup<MicrophoneChoice>(
        qtText(Texts::microphoneTitle),
        {[this] { return model_.choice.get(); },
         [this](const MicrophoneChoice& value) { MicrophoneSection::pick(model_, value); }},
        std::move(entries));
    popup_->setObjectName(qtText(Texts::microphoneIdentifier));
    refresh_ = secondaryButton(Texts::refreshInputs, Texts::refreshIdentifier);
    // Reads the records and inputs again without calling onChanged, as nothing stored has changed.
    connect(refresh_, &QAbstractButton::clicked, this, [this] { model_.refresh(); });
    row_ = new DesignRow(qtText(Texts::microphoneTitle), qtText(shown_->status), builderOf({popup_, refresh_}),
                         content_);
    column->addWidget(row_);
    // The earlier note belonged to the replaced content; without this reset errorNote() would
    // return it after the error has gone.
    error_ = nullptr;
    if (shown_->error) {
        error_ = new ModalCardNote(qtText(*shown_->error), DesignPalette::danger, content_);
        column->addWidget(error_);
    }
}

// --- The advanced sheet's priority rows --------------------------------------

MicrophonePriorityRows::MicrophonePriorityRows(MicrophoneSettingsModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    stack_ = bareSettingsColumn(this);
    tracking_.start(*this, [this] { refresh(); });
}

void MicrophonePriorityRows::refresh() {
    MicrophonePriorityScreen screen = MicrophonePriorityScreen::of(model_);
    if (shown_ && *shown_ == screen) return;
    shown_ = std::move(screen);
    rebuild(*shown_);
}

void MicrophonePriorityRows::rebuild(const MicrophonePriorityScreen& screen) {
    QVBoxLayout* column = bareSettingsColumn(replaceSettingsContent(*stack_, content_, *this));
    // All pointers are cleared up front because the short form below returns early and sets only
    // useList_; the accessors then give nullptr or empty lists for the rest.
    useList_ = nullptr;
    add_ = nullptr;
    fallback_ = nullptr;
    entries_.clear();
    notes_.clear();
    const auto addRow = [&](QWidget* row) {
        // Lines go between rows only: the first row finds an empty column and gets none, so three
        // rows have two lines. Notes are added to the column directly and get no line.
        if (column->count() > 0) column->addWidget(new DesignHairline(content_));
        column->addWidget(row);
    };

    if (!screen.listShown) {
        useList_ = secondaryButton(Texts::usePriorityList, Texts::usePriorityIdentifier);
        // select() seeds an empty list before enabling it; the changed choice then brings this
        // widget back with the full rows.
        connect(useList_, &QAbstractButton::clicked, this, [this] { model_.select(MicrophoneChoice::priorityList()); });
        addRow(new DesignRow(qtText(Texts::priorityTitle), qtText(Texts::priorityDetail), builderOf({useList_}),
                             content_));
        return;
    }

    addRow(new DesignRow(qtText(Texts::priorityTitle), qtText(Texts::priorityDetail), {}, content_));
    for (const MicrophonePriorityRow& entry : screen.rows) {
        MicrophonePriorityEntryViews views;
        views.up = new DesignSymbolButton("arrow.up", qtText(entry.moveUpLabel));
        views.down = new DesignSymbolButton("arrow.down", qtText(entry.moveDownLabel));
        views.remove = new DesignSymbolButton("minus.circle", qtText(entry.removeLabel));
        views.up->setEnabled(entry.canMoveUp);
        views.down->setEnabled(entry.canMoveDown);
        views.remove->setEnabled(entry.canRemove);
        // The handlers need their own copy: `entry` lies in shown_, which the next differing
        // screen overwrites.
        const std::string uid = entry.uid;
        // -1 goes towards the front of the list, which is the higher rank.
        connect(views.up, &QAbstractButton::clicked, this, [this, uid] { model_.movePriority(uid, -1); });
        connect(views.down, &QAbstractButton::clicked, this, [this, uid] { model_.movePriority(uid, 1); });
        connect(views.remove, &QAbstractButton::clicked, this, [this, uid] { model_.removeFromPriority(uid); });
        views.row = new DesignRow(qtText(entry.title), std::nullopt, builderOf({views.up, views.down, views.remove}),
                                  content_);
        // The uid rather than the title, since two devices may share a name and the title changes
        // when one is disconnected.
        views.row->setObjectName(qtText(entry.uid));
        addRow(views.row);
        entries_.push_back(views);
    }

    add_ = new DesignButton(qtText(Texts::addMicrophone), {DesignButtonStyle::Kind::secondary});
    add_->setAccessibleName(qtText(Texts::addMicrophoneLabel));
    add_->setEnabled(screen.addEnabled);
    connect(add_, &QAbstractButton::clicked, this, [this] {
        // Held in a member because popup() returns at once; a local menu would be destroyed as
        // soon as it opened. Storing a new one destroys the menu of the previous click.
        menu_ = buildAddMenu();
        menu_->popup(add_->mapToGlobal(QPoint(0, add_->height())));
    });
    addRow(new DesignRow(qtText(Texts::addMicrophone), std::nullopt, builderOf({add_}), content_));

    fallback_ = new ModalToggleRow(
        qtText(Texts::fallbackTitle), std::nullopt,
        {[this] { return model_.priority.get() && model_.priority.get()->fallbackToDefault; },
         [this](const bool& on) { model_.setFallbackToDefault(on); }},
        std::nullopt, content_);
    fallback_->setEnabled(screen.fallbackEnabled);
    addRow(fallback_);
    for (const std::string& note : screen.notes) {
        notes_.push_back(new ModalCardNote(qtText(note), DesignPalette::textSecondary, content_));
        column->addWidget(notes_.back());
    }
}

std::unique_ptr<QMenu> MicrophonePriorityRows::buildAddMenu() {
    auto menu = std::make_unique<QMenu>();
    for (const PreferredMicrophone& item : shown_->addItems) {
        // The name is shown as it is: an ampersand makes no shortcut.
        QAction* action = menu->addAction(qtText(item.name).replace('&', "&&"));
        // Copied because choosing the item can change the list and so replace shown_, where `item`
        // lies, while the handler is still running.
        const std::string uid = item.uid;
        QObject::connect(action, &QAction::triggered, this, [this, uid] { model_.addToPriority(uid); });
    }
    return menu;
}

}  // namespace quillbox
