#pragma once

// The saved-spellings page of the settings window: a searchable list of the
// saved words with their heard forms and a favour star, the buttons that
// import a CSV file and add a word, and a note on the cleanup levels that
// apply saved spellings. Adding and editing happen in the word sheet,
// importing in the import sheet; the page keeps only the search text and
// draws the SpellingEditor.
//
// Main thread only. The sheets are window-modal dialogs over the page's
// window and follow the editor's `isEditing` and `showingImport`.

#include <functional>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Editors/SpellingEditor.hpp"

class QLineEdit;
class QVBoxLayout;

namespace quillbox {

class SpellingImportView;
class SpellingSuggestionsModel;
class SpellingSuggestionsSection;
class SpellingWordSheet;
namespace EditorWidgets {
class SymbolLabel;
}

// One saved word: its favour star, and the written form with its heard
// forms as a button that opens the word.
class SpellingWordRow final : public QWidget {
public:
    // `favouring`: whether the star can favour the word (else it is disabled).
    SpellingWordRow(SpellingWord word, bool favouring, std::function<void()> star, std::function<void()> open,
                    QWidget* parent = nullptr);

    const SpellingWord& word() const { return word_; }
    QAbstractButton& starButton() const { return *star_; }
    bool favouring() const { return favouring_; }
    QAbstractButton& wordButton() const { return *open_; }
    // The warning symbol's tooltip; empty when the word has none.
    QString warningTip() const;

private:
    class StarButton;
    class WordButton;
    SpellingWord word_;
    bool favouring_ = true;
    QAbstractButton* star_ = nullptr;
    QAbstractButton* open_ = nullptr;
    QWidget* warning_ = nullptr;
};

class SpellingEditorView final : public QWidget {
public:
    static constexpr const char* openPanelMessage =
        "Choose a UTF-8 CSV to preview. Nothing is imported until you confirm.";

    // Without a suggestions model the page shows no suggestions section.
    explicit SpellingEditorView(SpellingEditor& editor, SpellingSuggestionsModel* suggestions = nullptr,
                                bool expandFirstSuggestion = false, QWidget* parent = nullptr);
    ~SpellingEditorView() override;

    // Asks for the CSV file to preview; a window-modal open dialog unless a
    // test puts its own answer in. None when the user cancels.
    std::function<std::optional<std::filesystem::path>()> chooseFile;

    QLineEdit& searchField() const { return *search_; }
    DesignButton& importButton() const { return *importCSV_; }
    DesignButton& newWordButton() const { return *newWord_; }
    DesignButton& reloadButton() const { return *reload_; }
    const std::vector<SpellingWordRow*>& rows() const { return rows_; }
    // The empty-state text of the list; empty when rows show.
    QString emptyText() const;
    QString importMessageText() const;
    QString errorText() const;

    SpellingSuggestionsSection* suggestionsSection() const { return suggestions_; }
    SpellingWordSheet* wordSheet() const { return wordSheet_; }
    SpellingImportView* importSheet() const { return importSheet_; }

    // What the buttons do.
    void openWord(const SpellingWord& word);
    void openNew();
    void chooseImport();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void rebuildList(const std::vector<SpellingWord>& words);
    void followSheets();
    void endEditing();
    bool locked() const;

    SpellingEditor& editor_;
    SpellingSuggestionsSection* suggestions_ = nullptr;
    QVBoxLayout* library_ = nullptr;
    QLineEdit* search_ = nullptr;
    DesignButton* importCSV_ = nullptr;
    DesignButton* newWord_ = nullptr;
    DesignButton* reload_ = nullptr;
    EditorWidgets::SymbolLabel* importMessage_ = nullptr;
    EditorWidgets::SymbolLabel* error_ = nullptr;
    DesignCard* card_ = nullptr;
    DesignText* empty_ = nullptr;
    std::vector<SpellingWordRow*> rows_;
    std::optional<std::vector<SpellingWord>> shownWords_;
    SpellingWordSheet* wordSheet_ = nullptr;
    SpellingImportView* importSheet_ = nullptr;
    TrackedRefresh tracking_;
};

}  // namespace quillbox
