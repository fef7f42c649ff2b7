#pragma once

// The question asked before an unsaved spelling or phrase is thrown away:
// a window-modal alert with "Keep Editing" first and "Discard" second.

#include <memory>
#include <string_view>

#include "QuillboxApp/Settings/SettingsModel.hpp"

class QMessageBox;
class QWidget;

namespace quillbox {

struct DiscardQuestion {
    std::string_view message;      // names what would be lost
    std::string_view informative;  // says why it would be lost
};
DiscardQuestion discardQuestion(SettingsModel::DraftExit exit, SettingsModel::DraftKind kind);

// The alert, not yet shown. Escape and closing it keep the draft.
std::unique_ptr<QMessageBox> makeDiscardAlert(SettingsModel::DraftExit exit, SettingsModel::DraftKind kind,
                                              QWidget* parent = nullptr);

// Runs the alert modally; true only when "Discard" ended it.
bool confirmDiscardAlert(SettingsModel::DraftExit exit, SettingsModel::DraftKind kind, QWidget* parent = nullptr);

}  // namespace quillbox
