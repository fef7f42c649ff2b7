#pragma once

// The suggestions block of the saved-spellings page: one row per suggestion
// of the SpellingSuggestionsModel with the buttons that add, remove or
// dismiss it, the weaker guesses behind a disclosure, the undo banner and
// the model's last error. It reads the model and calls its operations; while
// the page's editor holds a draft or failed to load, Add, Remove and Undo
// are disabled (dismissing and the examples are not).
//
// Main thread only.

#include <map>
#include <string>
#include <vector>

#include <QWidget>

#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Editors/SpellingEditor.hpp"
#include "QuillboxApp/Editors/SpellingSuggestionsModel.hpp"

class QBoxLayout;
class QVBoxLayout;

namespace quillbox {

namespace EditorWidgets {
class SymbolButton;
class SymbolLabel;
class TextButton;
}  // namespace EditorWidgets

class SpellingSuggestionRow final : public QWidget {
public:
    SpellingSuggestionRow(SpellingSuggestion suggestion, SpellingSuggestionsModel& model, bool busy, bool expanded,
                          std::function<void(bool)> onExpanded, QWidget* parent = nullptr);

    const SpellingSuggestion& suggestion() const { return suggestion_; }
    bool expanded() const { return expanded_; }
    // The examples toggle; nullptr when the suggestion has no evidence.
    EditorWidgets::TextButton* examplesButton() const { return examplesButton_; }
    DesignButton& mainButton() const { return *main_; }
    EditorWidgets::SymbolButton& dismissButton() const { return *dismiss_; }
    // The example lines shown, as plain text; empty while collapsed.
    std::vector<QString> exampleTexts() const;
    bool stacked() const { return stacked_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setExpanded(bool expanded);
    void restack();

    SpellingSuggestion suggestion_;
    bool expanded_;
    std::function<void(bool)> onExpanded_;
    QBoxLayout* mainLine_ = nullptr;
    QWidget* title_ = nullptr;
    QWidget* buttons_ = nullptr;
    QWidget* examples_ = nullptr;
    EditorWidgets::TextButton* examplesButton_ = nullptr;
    DesignButton* main_ = nullptr;
    EditorWidgets::SymbolButton* dismiss_ = nullptr;
    bool stacked_ = false;
};

class SpellingSuggestionsSection final : public QWidget {
public:
    SpellingSuggestionsSection(SpellingSuggestionsModel& model, SpellingEditor& editor, bool expandFirst,
                               QWidget* parent = nullptr);

    QString eyebrowText() const;
    // The empty text of the card; empty while suggestions show.
    QString emptyText() const;
    const std::vector<SpellingSuggestionRow*>& rows() const { return rows_; }
    // The weaker-guesses disclosure; nullptr when there are none.
    EditorWidgets::TextButton* maybeButton() const { return maybe_; }
    bool showsMaybe() const { return showMaybe_; }
    void setShowMaybe(bool show);
    QString undoText() const;
    DesignButton& undoButton() const { return *undoButton_; }
    QString errorText() const;

private:
    void refresh();
    void rebuild();

    SpellingSuggestionsModel& model_;
    SpellingEditor& editor_;
    bool expandFirst_;
    bool showMaybe_ = false;
    std::map<std::string, bool> expanded_;  // by suggestion id, once a row was built
    QVBoxLayout* stack_ = nullptr;
    DesignEyebrow* eyebrow_ = nullptr;
    DesignCard* card_ = nullptr;
    DesignText* empty_ = nullptr;
    EditorWidgets::TextButton* maybe_ = nullptr;
    std::vector<SpellingSuggestionRow*> rows_;
    QWidget* undoBanner_ = nullptr;
    EditorWidgets::SymbolLabel* undoLabel_ = nullptr;
    DesignButton* undoButton_ = nullptr;
    EditorWidgets::SymbolLabel* error_ = nullptr;
    std::vector<SpellingSuggestion> shownSuggestions_;
    bool shownBusy_ = false;
    bool built_ = false;
    TrackedRefresh tracking_;
};

}  // namespace quillbox
