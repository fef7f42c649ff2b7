#pragma once

// The sheet in which one saved spelling is added or changed: the written
// form, its heard forms as chips that flow into rows, and the switch that
// favours the word while recognising. Its fields are the SpellingEditor's
// form; it keeps only which field has the focus.
//
// Main thread only. A window-modal dialog; Ctrl+Return turns pending heard
// text into a chip and saves, Escape cancels. Every way it closes without
// saving puts the saved values back (cancel()).

#include <functional>
#include <vector>

#include <QDialog>

#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Editors/SpellingEditor.hpp"

class QLineEdit;

namespace quillbox {

class HeardFlowLayout;
class HeardSheetChip;
namespace EditorWidgets {
class FieldFrame;
class SymbolLabel;
}  // namespace EditorWidgets

class SpellingWordSheet final : public QDialog {
public:
    static constexpr int sheetWidth = 500;
    static constexpr const char* saveHint = "Ctrl+\u21A9 saves \u00B7 esc cancels";
    static constexpr const char* favourTitle = "Favor while recognizing";
    static constexpr const char* favourDetail =
        "Puts this word first in the speech model, so it's right before cleanup. Needs Boost saved words, under "
        "Advanced.";
    // Where the editor cannot favour words: the switch is disabled.
    static constexpr const char* favourUnavailableDetail =
        "Puts this word first in the speech model. Not available on Linux: it needs Boost saved words.";

    enum class Field { written, heard };

    explicit SpellingWordSheet(SpellingEditor& editor, QWidget* parent = nullptr);

    // Asks before deleting; a message box unless a test puts its own answer in.
    std::function<bool()> confirmDelete;

    QLineEdit& writtenField() const { return *written_; }
    QLineEdit& heardField() const { return *heard_; }
    DesignButton& button(const char* name) const;
    DesignCloseButton& closeButton() const { return *closeButton_; }
    DesignSwitch& favourSwitch() const { return *favour_; }
    const DesignText& favourDetailText() const { return *favourDetail_; }
    const std::vector<HeardSheetChip*>& chips() const { return chips_; }
    QString eyebrowText() const;
    QString titleText() const;
    // The lines shown; empty when hidden.
    QString warningText() const;
    QString problemText() const;
    bool showsSaveHint() const;
    std::optional<Field> focusedField() const;

    // What the buttons and keys do.
    void cancel();
    void saveWord();
    void deleteWord();

    void reject() override { cancel(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildChips(const std::vector<std::string>& forms);
    void fit();

    SpellingEditor& editor_;
    DesignEyebrow* eyebrow_ = nullptr;
    DesignText* title_ = nullptr;
    DesignCloseButton* closeButton_ = nullptr;
    EditorWidgets::FieldFrame* writtenFrame_ = nullptr;
    EditorWidgets::FieldFrame* heardFrame_ = nullptr;
    QLineEdit* written_ = nullptr;
    QLineEdit* heard_ = nullptr;
    HeardFlowLayout* flow_ = nullptr;
    std::vector<HeardSheetChip*> chips_;
    std::vector<std::string> shownForms_;
    DesignSwitch* favour_ = nullptr;
    DesignText* favourDetail_ = nullptr;
    EditorWidgets::SymbolLabel* warning_ = nullptr;
    EditorWidgets::SymbolLabel* problem_ = nullptr;
    DesignText* hint_ = nullptr;
    std::vector<DesignButton*> buttons_;
    TrackedRefresh tracking_;
};

}  // namespace quillbox
