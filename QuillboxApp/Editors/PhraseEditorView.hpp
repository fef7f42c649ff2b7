#pragma once

// The saved-phrases page of the settings window ("transforms" in its texts):
// the phrases as rows that open the add/edit sheet, and, read only, the five
// transforms of the menu bar's Transform Selection with badges that say
// whether the thorough cleanup model is ready. The page and its sheet only
// draw the PhraseEditor and call its operations.
//
// Main thread only. The sheet is a window-modal dialog over the page's
// window; Ctrl+Return saves and Escape cancels. Every way the sheet closes
// puts the saved phrase back into the form (PhraseEditor::discardDraft()).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QDialog>
#include <QWidget>

#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Dictation/CleanupSelection.hpp"
#include "QuillboxApp/Editors/PhraseEditor.hpp"
#include "QuillboxApp/Editors/PhrasePageTexts.hpp"

class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace quillbox {

// One saved phrase: its trigger chip, the preview of its expansion (both
// fading out over their last 24 points), its kind tag and a chevron.
class PhraseRow final : public QAbstractButton, public DesignAccessibleElement {
public:
    static constexpr int height = 42;
    static constexpr qreal triggerCellWidth = 150;
    static constexpr qreal fadeWidth = 24;

    PhraseRow(Snippet phrase, std::function<void()> action, QWidget* parent = nullptr);

    const Snippet& phrase() const { return phrase_; }
    const std::string& tag() const { return tag_; }
    const PhrasePageTexts::Preview& preview() const { return preview_; }

    QSize sizeHint() const override { return {480, height}; }
    QSize minimumSizeHint() const override { return {320, height}; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText(QAccessible::Text kind) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Snippet phrase_;
    std::string tag_;
    PhrasePageTexts::Preview preview_;
};

// A transform of the menu bar: title, detail and badge.
class TransformRow final : public QWidget {
public:
    TransformRow(const PhrasePageTexts::MenuTransform& transform, QWidget* parent = nullptr);

    const PhrasePageTexts::Badge& badge() const { return badge_; }
    void setBadge(PhrasePageTexts::Badge badge);

private:
    class BadgeView;
    BadgeView* badgeView_ = nullptr;
    PhrasePageTexts::Badge badge_;
};

// The add/edit sheet.
class PhraseFormSheet final : public QDialog {
public:
    static constexpr int sheetWidth = 520;
    static constexpr const char* saveHint = "Ctrl+\u21A9 saves \u00B7 esc cancels";

    // `close` ends the sheet after a save or delete that succeeded.
    PhraseFormSheet(PhraseEditor& editor, std::function<void()> close, QWidget* parent = nullptr);

    // Asks before deleting; a message box unless a test puts its own answer in.
    std::function<bool()> confirmDelete;

    QLineEdit& triggerField() const { return *trigger_; }
    QPlainTextEdit& expansionEditor() const { return *expansion_; }
    DesignButton& button(const char* name) const;
    DesignCloseButton& closeButton() const { return *closeButton_; }
    QString tagText() const;
    bool showsUnsavedChanges() const;
    // The error shown in the sheet; empty when none is.
    QString errorText() const;

    // The sheet's own controls, as the buttons call them.
    void saveDraft();
    void deleteEntry();
    void appendToken(const char* token);

    void reject() override;

protected:
    // The caret starts in "When you say", whichever entry the sheet shows.
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void fit();

    PhraseEditor& editor_;
    std::function<void()> close_;
    DesignText* tag_ = nullptr;
    DesignText* unsaved_ = nullptr;
    DesignCloseButton* closeButton_ = nullptr;
    QLineEdit* trigger_ = nullptr;
    QPlainTextEdit* expansion_ = nullptr;
    QWidget* errorRow_ = nullptr;
    DesignText* error_ = nullptr;
    std::vector<DesignButton*> buttons_;
    bool writing_ = false;
    TrackedRefresh tracking_;
};

// The page.
class PhraseEditorView final : public QWidget {
public:
    // Without a cleanup selection the model transforms say "NEEDS THOROUGH".
    PhraseEditorView(PhraseEditor& editor, std::shared_ptr<CleanupSelection> transformModel,
                     QWidget* parent = nullptr);
    ~PhraseEditorView() override;

    const std::vector<PhraseRow*>& phraseRows() const { return phraseRows_; }
    const std::vector<TransformRow*>& transformRows() const { return transformRows_; }
    QAbstractButton& newTransformButton() const { return *newTransform_; }
    // Whether the load-error banner shows, and its text.
    bool showsLoadError() const;
    QString loadErrorText() const;
    DesignButton& reloadButton() const { return *reload_; }
    // Whether the empty-state text shows.
    bool showsEmptyState() const;
    QString transformsFooter() const;

    bool sheetOpen() const { return sheetOpen_; }
    // The sheet while it is open; nullptr otherwise.
    PhraseFormSheet* sheet() const { return sheet_; }
    // What a phrase row and "New transform" do.
    void openPhrase(const Snippet& phrase);
    void openNew();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class NewTransformButton;
    void refresh();
    void rebuildPhrases(const std::vector<Snippet>& phrases);
    void refreshTransforms();
    std::optional<PhrasePageTexts::ThoroughModel> thorough() const;
    void openSheet();

    PhraseEditor& editor_;
    std::shared_ptr<CleanupSelection> transformModel_;
    QVBoxLayout* stack_ = nullptr;
    QWidget* banner_ = nullptr;
    DesignText* bannerText_ = nullptr;
    DesignButton* reload_ = nullptr;
    DesignSection* phrases_ = nullptr;
    DesignSection* transforms_ = nullptr;
    std::vector<PhraseRow*> phraseRows_;
    std::vector<TransformRow*> transformRows_;
    QAbstractButton* newTransform_ = nullptr;
    DesignText* emptyState_ = nullptr;
    std::optional<std::vector<Snippet>> shownPhrases_;
    bool sheetOpen_ = false;
    PhraseFormSheet* sheet_ = nullptr;
    Observation hostChanges_;
    TrackedRefresh tracking_;
};

}  // namespace quillbox
