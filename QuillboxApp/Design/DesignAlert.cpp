/*
 * Finds a picture for message boxes, trying the window icon first and a file in the resource
 * folder second, and shows no icon when both fail.
 */
#include "QuillboxApp/Design/DesignAlert.hpp"

#include <QApplication>
#include <QIcon>

#include "QuillboxApp/Support/ResourceFolder.hpp"

namespace quillbox {

QPixmap alertIcon() {
    if (const QIcon window = QApplication::windowIcon(); !window.isNull()) return window.pixmap(64, 64);
    const QPixmap icon(QString::fromStdString((applicationResources() / "Settings" / "quillbox.png").string()));
    // Returned before scaling, since Qt warns about scaling a null pixmap.
    if (icon.isNull()) return icon;
    return icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void useApplicationIcon(QMessageBox& alert) {
    if (const QPixmap icon = alertIcon(); !icon.isNull()) alert.setIconPixmap(icon);
    else alert.setIcon(QMessageBox::NoIcon);
}

}  // namespace quillbox
