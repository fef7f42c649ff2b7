#pragma once

// What every alert of the application shares: the application's own icon
// beside its text, never the toolkit's stock warning or question sign.

#include <QMessageBox>
#include <QPixmap>

namespace quillbox {

// The application's icon as the alerts show it (its window icon, else the
// picture beside the program); null when there is neither.
QPixmap alertIcon();

// Puts the application's icon in the alert's icon place; leaves the place
// empty when there is no icon.
void useApplicationIcon(QMessageBox& alert);

}  // namespace quillbox
