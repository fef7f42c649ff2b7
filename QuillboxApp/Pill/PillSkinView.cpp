/*
 * Paints a skin and its children, without the window background, through a given painter.
 */
#include "QuillboxApp/Pill/PillSkinView.hpp"

#include <QPainter>

namespace quillbox {

void PillSkinView::renderIn(QPainter& painter) { render(&painter, QPoint(), QRegion(), QWidget::DrawChildren); }

}  // namespace quillbox
