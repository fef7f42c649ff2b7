/*
 * Restores a minimised window first, because show() keeps the minimised state, then requests
 * focus.
 */
#include "QuillboxApp/QtSupport/PresentWindow.hpp"

#include <QWidget>

namespace quillbox {

void presentWindow(QWidget& window) {
    if (window.isMinimized()) window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace quillbox
