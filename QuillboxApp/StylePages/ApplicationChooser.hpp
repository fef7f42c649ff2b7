#pragma once

// The application picker of the Style page on Linux: a non-modal file
// dialog over the desktop entries, offering one ".desktop" file at a time.
// Main thread.

#include <QPointer>
#include <QWidget>

#include "QuillboxApp/Settings/SettingsModel.hpp"

class QFileDialog;

namespace quillbox {

// Opens the dialog over `parent` (none: a window of its own) with the
// request's title, accept label and start folder, and returns at once; on
// close `done` gets the picked file, or none when it was cancelled. The
// dialog deletes itself after answering.
QFileDialog* showApplicationChooser(QWidget* parent, const ApplicationChooserRequest& request,
                                    std::function<void(std::optional<std::filesystem::path>)> done);

// The chooser for SettingsModel::Parts; it forgets a parent that is gone.
ApplicationChooser applicationChooser(QPointer<QWidget> parent);

}  // namespace quillbox
