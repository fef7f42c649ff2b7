#pragma once

// The sheet that previews a CSV file of saved spellings before anything is
// written: what the file would add, which rows are already saved, repeated
// or wrong, and the button that imports the new spellings. Everything it
// shows is the SpellingEditor's import (SpellingPageTexts::ImportSheet);
// it calls only applyImport() and clearImport().
//
// Main thread only. A window-modal dialog; Escape, Cancel and the close
// button end the import without writing.

#include <optional>
#include <vector>

#include <QDialog>

#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Editors/SpellingEditor.hpp"
#include "QuillboxApp/Editors/SpellingPageTexts.hpp"

class QVBoxLayout;

namespace quillbox {

namespace EditorWidgets {
class SymbolLabel;
}

class SpellingImportView final : public QDialog {
public:
    static constexpr int sheetWidth = 620;
    static constexpr int tableHeight = 300;

    explicit SpellingImportView(SpellingEditor& editor, QWidget* parent = nullptr);

    const SpellingPageTexts::ImportSheet& shown() const { return shown_; }
    DesignButton& importButton() const { return *import_; }
    DesignButton& cancelButton() const { return *cancel_; }
    DesignCloseButton& closeButton() const { return *closeButton_; }
    bool showsTable() const;
    QString errorText() const;
    QString footerText() const;

    void cancelImport();
    void confirmImport();
    void reject() override { cancelImport(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void rebuildTable();
    void fit();

    SpellingEditor& editor_;
    SpellingPageTexts::ImportSheet shown_;
    bool built_ = false;
    QVBoxLayout* stack_ = nullptr;
    DesignEyebrow* caption_ = nullptr;
    DesignCloseButton* closeButton_ = nullptr;
    QWidget* table_ = nullptr;
    EditorWidgets::SymbolLabel* error_ = nullptr;
    DesignText* footer_ = nullptr;
    DesignButton* cancel_ = nullptr;
    DesignButton* import_ = nullptr;
    TrackedRefresh tracking_;
};

}  // namespace quillbox
