#pragma once

// The two pages that host the editors: the whole Dictionary page (its own
// header over the saved-spellings editor) and the phrase editor of the
// Transforms page. A page whose editor model is missing shows a short notice
// in its place and never builds the editor.

#include <memory>

#include <QWidget>

#include "QuillboxApp/Design/DesignContainers.hpp"

namespace quillbox {

class CleanupModelManaging;
class CleanupSelection;
class PhraseEditorView;
class SettingsModel;
class SpellingEditorView;

class SavedSpellingsPage final : public QWidget {
public:
    explicit SavedSpellingsPage(SettingsModel& model, QWidget* parent = nullptr);

    DesignPage& page() const { return *page_; }
    // The editor, or nullptr when the notice shows.
    SpellingEditorView* editor() const { return editor_; }
    // The notice's section, or nullptr when the editor shows.
    DesignSection* notice() const { return notice_; }

private:
    DesignPage* page_ = nullptr;
    SpellingEditorView* editor_ = nullptr;
    DesignSection* notice_ = nullptr;
};

class PhrasesPage final : public QWidget {
public:
    PhrasesPage(SettingsModel& model, const std::shared_ptr<CleanupModelManaging>& cleaner, QWidget* parent = nullptr);

    // The editor, or nullptr when the notice shows.
    PhraseEditorView* editor() const { return editor_; }
    DesignText* notice() const { return notice_; }
    // What the editor was given to transform selected text with.
    const std::shared_ptr<CleanupSelection>& transformModel() const { return transformModel_; }

private:
    PhraseEditorView* editor_ = nullptr;
    DesignText* notice_ = nullptr;
    std::shared_ptr<CleanupSelection> transformModel_;
};

}  // namespace quillbox
