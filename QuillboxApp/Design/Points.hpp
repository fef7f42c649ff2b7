#pragma once

#include <QSize>
#include <QSizeF>

namespace quillbox::Points {

// Sizes in the design are points, which are device-independent pixels: Qt's
// logical pixels at any screen scale.
constexpr qreal toLogical(double points) { return points; }
inline QSizeF size(double width, double height) { return {toLogical(width), toLogical(height)}; }
inline QSize roundedSize(double width, double height) { return size(width, height).toSize(); }

}  // namespace quillbox::Points
