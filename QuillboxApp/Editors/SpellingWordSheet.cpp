/*
 * Builds the dialog that adds or edits one spelling and ties it to an editor object that holds the
 * form's state. Typing, chips and the switch write to the editor; refresh copies the editor's
 * state back into the widgets and decides which buttons and messages appear. Saving and deleting
 * are also left to the editor, and the sheet closes after them only once isEditing has turned
 * false. The two text fields pass their key and focus events through eventFilter, which gives
 * Return its meaning in each field.
 */
#include "QuillboxApp/Editors/SpellingWordSheet.hpp"


#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Editors/EditorWidgets.hpp"
#include "QuillboxApp/Editors/HeardFlowLayout.hpp"
#include "QuillboxApp/QtSupport/WindowCloseKeys.hpp"
#include "Support/Text/Normalization.hpp"

namespace quillbox {

using namespace EditorWidgets;
namespace Names = DesignPaletteNames;

namespace {

// The favour switch's box: the field fill with a hairline border.
class SpellingFavourBox final : public QWidget {
public:
    explicit SpellingFavourBox(QWidget* parent) : QWidget(parent) {}

protected:
    // The fill goes first so that the hairline, drawn inside the same rounded rectangle, stays on
    // top of it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        DesignDrawing::fillRounded(painter, rect(), 10, colourOf(*this, Names::fieldFill));
        DesignDrawing::strokeInside(painter, rect(), 10, colourOf(*this, DesignPalette::hairline));
    }
};

}  // namespace

SpellingWordSheet::SpellingWordSheet(SpellingEditor& editor, QWidget* parent) : QDialog(parent), editor_(editor) {
    using Weight = DesignFont::Weight;
    using Kind = DesignButtonStyle::Kind;
    frameAsSheet(*this);
    setWindowTitle("Save a spelling");
    // Escape rejects it, as any dialog; Ctrl+W closes it as its × does.
    closeOnKeys(*this, CloseKeys::controlW);
    // The width is fixed; the height follows the content through fit, which refresh calls at its
    // end.
    setFixedWidth(sheetWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 22, 24, 20);
    stack->setSpacing(16);

    auto* header = row(8);
    eyebrow_ = new DesignEyebrow({}, this);
    header->addWidget(eyebrow_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    closeButton_ = new DesignCloseButton("Close without saving", [this] { cancel(); }, this);
    closeButton_->setObjectName("spelling-close");
    header->addWidget(closeButton_, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    DesignText::Style titleStyle{DesignFont::serif(24), Names::ink};
    titleStyle.heading = true;
    title_ = new DesignText({}, titleStyle, this);
    stack->addWidget(title_);

    auto* writtenGroup = new QVBoxLayout;
    writtenGroup->setSpacing(6);
    writtenGroup->addWidget(new DesignText("Written", labelStyle(), this));
    writtenFrame_ = new FieldFrame(this);
    writtenFrame_->setFixedHeight(34);
    auto* writtenInside = new QHBoxLayout(writtenFrame_);
    writtenInside->setContentsMargins(12, 0, 12, 0);
    written_ = new QLineEdit(writtenFrame_);
    plainInput(*written_, DesignFont::sans(Weight::regular, 14));
    written_->setPlaceholderText("For example, Quillbox");
    written_->setObjectName("spelling-written");
    written_->setAccessibleName("Written");
    writtenInside->addWidget(written_);
    writtenGroup->addWidget(writtenFrame_);
    stack->addLayout(writtenGroup);
    // textEdited fires for the user's edits and not for setText, so refresh can write to the field
    // without the text coming back here as a new edit.
    connect(written_, &QLineEdit::textEdited, this, [this](const QString& text) { editor_.setWritten(text.toStdString()); });

    auto* heardGroup = new QVBoxLayout;
    heardGroup->setSpacing(6);
    heardGroup->addWidget(new DesignText("Heard as", labelStyle(), this));
    heardFrame_ = new FieldFrame(this);
    heardFrame_->setMinimumHeight(40);
    flow_ = new HeardFlowLayout(6, heardFrame_);
    flow_->setContentsMargins(8, 8, 8, 8);
    heard_ = new QLineEdit(heardFrame_);
    plainInput(*heard_, DesignFont::sans(Weight::regular, 13));
    // The 8 makes up for the two text margins of 4 set on the next line.
    heard_->setFixedWidth(160 + 8);
    heard_->setTextMargins(4, 0, 4, 0);
    heard_->setFixedHeight(24);
    heard_->setObjectName("spelling-heard");
    heard_->setAccessibleName("Heard as");
    // The input shares the flow with the chips and stands after the last of them; rebuildChips
    // restores that order.
    flow_->addWidget(heard_);
    heardGroup->addWidget(heardFrame_);
    heardGroup->addWidget(new DesignText("What Quillbox hears when you say it. Matches whole words and phrases, "
                                         "regardless of capitalization. Leave it empty to fix the written form only.",
                                         noteStyle(), this));
    stack->addLayout(heardGroup);
    connect(heard_, &QLineEdit::textEdited, this, [this](const QString& text) { editor_.setHeardInput(text.toStdString()); });

    auto* favourBox = new SpellingFavourBox(this);
    auto* favourRow = new QHBoxLayout(favourBox);
    favourRow->setContentsMargins(12, 10, 12, 10);
    favourRow->setSpacing(16);
    auto* favourTexts = new QVBoxLayout;
    favourTexts->setSpacing(2);
    favourTexts->addWidget(new DesignText(favourTitle, {DesignFont::sans(Weight::medium, 13), Names::ink}, favourBox));
    // Availability is read once, here and for the switch's enabled state; refresh does not revisit
    // it, so a later change would not show in an open sheet.
    favourDetail_ = new DesignText(editor_.favouringAvailable ? favourDetail : favourUnavailableDetail,
                                   {DesignFont::sans(Weight::regular, 11.5), Names::paletteCaptionText, true}, favourBox);
    favourTexts->addWidget(favourDetail_);
    favourRow->addLayout(favourTexts, 1);
    // The binding connects the switch to the editor's starred value, which is why no handler is
    // attached to it.
    favour_ = new DesignSwitch(favourTitle, Binding<bool>::to(editor_.starred), {false}, favourBox);
    favour_->setObjectName("spelling-favour");
    favour_->setEnabled(editor_.favouringAvailable);
    favourRow->addWidget(favour_, 0, Qt::AlignVCenter);
    stack->addWidget(favourBox);

    warning_ = new SymbolLabel(this, "exclamationmark.triangle", DesignPalette::warning);
    warning_->setObjectName("spelling-everyday-warning");
    stack->addWidget(warning_);
    problem_ = new SymbolLabel(this);
    stack->addWidget(problem_);

    auto* actions = row(8);
    // Creates a button, places it in the action row and lists it in buttons_, where button() looks
    // it up by object name. The names are therefore used by refresh and must match there.
    auto addButton = [this, actions](const char* label, const char* name, Kind kind, std::function<void()> action) {
        auto* button = new DesignButton(label, {kind}, this);
        button->setObjectName(name);
        // Focus by Tab alone means that a click on a button does not take the focus from the field
        // being typed in.
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        actions->addWidget(button, 0, Qt::AlignVCenter);
        buttons_.push_back(button);
        return button;
    };
    addButton("Delete", "spelling-delete", Kind::secondary, [this] { deleteWord(); })->setAccessibleName("Delete this word");
    // The hint and the Delete button share this end of the row: refresh shows the hint for a new
    // word and Delete for an existing one.
    hint_ = new DesignText(saveHint, {DesignFont::mono(10), Names::inkMuted, true, true, 0.8}, this);
    actions->addWidget(hint_, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    actions->addSpacing(8);
    addButton("Cancel", "spelling-cancel", Kind::secondary, [this] { cancel(); });
    addButton("Save", "spelling-save", Kind::primary, [this] { saveWord(); })->setAccessibleName("Save spelling");
    stack->addLayout(actions);

    // Lets eventFilter see Return and the focus changes before the fields handle them.
    written_->installEventFilter(this);
    heard_->installEventFilter(this);

    // deleteWord asks through this function, and both an empty function and a false answer leave
    // the word in place.
    confirmDelete = [this] {
        return confirmDestructive(this, "Delete this spelling?", "Your other saved spellings will stay in the library.",
                                  "Delete Spelling");
    };

    // Comes last because refresh touches nearly every widget made above and looks up the buttons
    // by name.
    tracking_.start(*this, [this] { refresh(); });
}

DesignButton& SpellingWordSheet::button(const char* name) const { return namedButton(buttons_, name); }

QString SpellingWordSheet::eyebrowText() const { return eyebrow_->shownText(); }
QString SpellingWordSheet::titleText() const { return title_->text(); }
// Tests the label's own hidden flag, so the text can be read even while the dialog is not on
// screen.
QString SpellingWordSheet::warningText() const { return warning_->isHidden() ? QString() : warning_->text().text(); }
QString SpellingWordSheet::problemText() const { return problem_->isHidden() ? QString() : problem_->text().text(); }
bool SpellingWordSheet::showsSaveHint() const { return !hint_->isHidden(); }

std::optional<SpellingWordSheet::Field> SpellingWordSheet::focusedField() const {
    if (written_->hasFocus()) return Field::written;
    if (heard_->hasFocus()) return Field::heard;
    return std::nullopt;
}

// Replaces all chips with one per form, in the given order, and records the forms so that refresh
// can tell when they next differ.
void SpellingWordSheet::rebuildChips(const std::vector<std::string>& forms) {
    shownForms_ = forms;
    for (HeardSheetChip* chip : chips_) {
        flow_->removeWidget(chip);
        // Deferred because the removal may have been started by a click on one of these chips,
        // which is still running its handler.
        chip->deleteLater();
    }
    chips_.clear();
    // Taken out and added again after the loop, so the input ends up behind the new chips instead
    // of in front of them.
    flow_->removeWidget(heard_);
    for (const std::string& form : forms) {
        // The callback keeps its own copy of the form and removes by text, so it does not depend
        // on the chip's position or on the list passed in.
        auto* chip = new HeardSheetChip(q(form), [this, form] { editor_.removeHeard(form); }, heardFrame_);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        chip->show();
        flow_->addWidget(chip);
        chips_.push_back(chip);
    }
    flow_->addWidget(heard_);
    // Place the new chips now: the frame keeps its size, so no resize would.
    flow_->invalidate();
    flow_->activate();
}

// Brings the whole sheet in line with the editor. A non-empty original means an existing word is
// being edited; an empty one means a new word.
void SpellingWordSheet::refresh() {
    const bool editing = !editor_.original.get().empty();
    const bool draft = editor_.hasUnsavedChanges();
    const bool loadFailed = editor_.loadFailed.get();
    eyebrow_->setText(editing ? "Edit word" : "New word");
    title_->setText(editing ? "Change a spelling." : "Save a spelling.");
    setWindowTitle(editing ? "Change a spelling" : "Save a spelling");

    const std::string written = editor_.written.get();
    // The field's text is composed before comparing, so an "e" followed by a combining accent
    // equals a single "é" in the editor. Without that, the text would be replaced while the user
    // types and the cursor would jump to the end.
    if (text::nfc(written_->text().toStdString()) != written) written_->setText(q(written));
    const std::string input = editor_.heardInput.get();
    if (text::nfc(heard_->text().toStdString()) != input) heard_->setText(q(input));
    const std::vector<std::string> forms = editor_.heardForms.get();
    if (forms != shownForms_ || chips_.size() != forms.size()) rebuildChips(forms);
    heard_->setPlaceholderText(forms.empty() ? "For example, quill box" : "Another, then Return");

    const std::optional<std::string> warning = editor_.everydayWarning();
    warning_->setVisible(warning.has_value());
    warning_->text().setText(warning ? q(*warning) : QString());
    // An error from the editor takes precedence; the validation message fills the same label when
    // there is none.
    std::optional<std::string> problem = editor_.error.get();
    if (!problem) problem = editor_.validationMessage();
    problem_->setVisible(problem.has_value());
    problem_->text().setText(problem ? q(*problem) : QString());

    DesignButton& remove = button("spelling-delete");
    remove.setVisible(editing);
    // Delete needs a form without edits and Save needs one with edits, so the two are not enabled
    // together. deleteWord and saveWord test the same conditions again.
    remove.setEnabled(!draft && !loadFailed);
    hint_->setVisible(!editing);
    button("spelling-save").setEnabled(!loadFailed && draft && !editor_.validationMessage());
    // Runs after the texts and visibilities are set, since a warning that appears or a hint that
    // goes changes the height needed.
    fit();
    update();
}

void SpellingWordSheet::fit() { fitToWidth(*this, sheetWidth); }

// Puts the original back into the form before closing, so the abandoned edits do not remain in the
// editor. A load failure keeps its error, because closing the sheet does not resolve it.
void SpellingWordSheet::cancel() {
    editor_.fillForm(editor_.original.get(), false);
    if (!editor_.loadFailed.get()) editor_.error.set(std::nullopt);
    QDialog::reject();
}

void SpellingWordSheet::saveWord() {
    // Ctrl+Return arrives here without passing through the Save button, so its disabled state
    // alone would not stop a save.
    if (editor_.loadFailed.get() || !editor_.hasUnsavedChanges() || editor_.validationMessage()) return;
    // Takes in a heard form that was typed but not yet confirmed with Return, so it is part of
    // what save handles.
    editor_.addHeard();
    editor_.save();
    // While isEditing is still true after save, the sheet stays open with the user's input.
    if (!editor_.isEditing.get()) accept();
}

void SpellingWordSheet::deleteWord() {
    // Checked before the question is asked, so no one confirms a deletion that could not go ahead.
    if (editor_.hasUnsavedChanges() || editor_.loadFailed.get() || editor_.original.get().empty()) return;
    if (!confirmDelete || !confirmDelete()) return;
    editor_.delete_();
    if (!editor_.isEditing.get()) accept();
}

// Handles focus changes and Return for the two fields; other events go on to QDialog.
bool SpellingWordSheet::eventFilter(QObject* watched, QEvent* event) {
    // Both frames are set from the actual focus, so moving from one field to the other turns one
    // off and the other on, whichever event arrives first.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        writtenFrame_->setFocused(written_->hasFocus());
        heardFrame_->setFocused(heard_->hasFocus());
    }
    if (event->type() != QEvent::KeyPress || (watched != written_ && watched != heard_)) return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Key_Return is the main key and Key_Enter the one on the keypad.
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return QDialog::eventFilter(watched, event);
    // Tested first so that Ctrl+Return saves from either field. Plain Return moves from the
    // written form to the heard input, and there adds the form and keeps the focus for another
    // one.
    if (key->modifiers() & Qt::ControlModifier) {
        saveWord();
    } else if (watched == written_) {
        heard_->setFocus(Qt::TabFocusReason);
    } else {
        editor_.addHeard();
        heard_->setFocus(Qt::OtherFocusReason);
    }
    // Consumes the key; passed on, it would reach the dialog, where Return can press a default
    // button.
    return true;
}

void SpellingWordSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    written_->setFocus(Qt::OtherFocusReason);
    // Set directly because the focus event may not come until the window becomes active, and the
    // frame should look focused from the start.
    writtenFrame_->setFocused(true);
}

void SpellingWordSheet::paintEvent(QPaintEvent*) {
    followAppearance(*this, {written_, heard_});
    paintSheet(*this);
}

}  // namespace quillbox
