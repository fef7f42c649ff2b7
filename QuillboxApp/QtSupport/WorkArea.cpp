#include "QuillboxApp/QtSupport/WorkArea.hpp"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace quillbox {

namespace {

// The frame margins a window was last placed with: a window placed before
// the window manager framed it is placed again once it has its frame.
constexpr const char* placedMarginsProperty = "quillboxWorkAreaMargins";
// A placement is on its way.
constexpr const char* pendingProperty = "quillboxWorkAreaPending";

QMargins frameMargins(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

}  // namespace

QRect keptInside(const QRect& frame, const QRect& area) {
    if (!area.isValid()) return frame;
    const int width = std::min(frame.width(), area.width());
    const int height = std::min(frame.height(), area.height());
    const int x = std::clamp(frame.x(), area.left(), area.left() + area.width() - width);
    const int y = std::clamp(frame.y(), area.top(), area.top() + area.height() - height);
    return {x, y, width, height};
}

bool keptInWorkArea(const QWidget& window) {
    if (!window.isWindow()) return false;
    const Qt::WindowFlags flags = window.windowFlags();
    if (flags & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)) return false;
    switch (window.windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

void keepInWorkArea(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QMargins margins = frameMargins(window);
    window.setProperty(placedMarginsProperty, QVariant::fromValue(margins));
    QRect frame = window.frameGeometry();
    QRect kept = keptInside(frame, area);
    if (kept.size() != frame.size()) {
        window.resize(kept.size().shrunkBy(margins));
        // The minimum size may have kept it larger than asked.
        frame.setSize(window.frameGeometry().size());
        kept = keptInside(frame, area);
    }
    if (kept.topLeft() != frame.topLeft()) window.move(kept.topLeft());
}

WorkAreaKeeper::WorkAreaKeeper() { qApp->installEventFilter(this); }

WorkAreaKeeper::~WorkAreaKeeper() {
    if (qApp) qApp->removeEventFilter(this);
}

bool WorkAreaKeeper::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Resize && type != QEvent::Move) return false;
    if (!watched->isWidgetType()) return false;
    auto& window = static_cast<QWidget&>(*watched);
    if (!keptInWorkArea(window) || !window.isVisible()) return false;
    if (type == QEvent::Move) {
        // A move is the user's (or the window manager's) choice, except the
        // one that comes with the frame.
        const QVariant placed = window.property(placedMarginsProperty);
        if (placed.isValid() && placed.value<QMargins>() == frameMargins(window)) return false;
    }
    // Placed once the event is done with, where the toolkit has put it (a
    // dialog over its parent, say); several events in a row place it once.
    if (window.property(pendingProperty).toBool()) return false;
    window.setProperty(pendingProperty, true);
    QTimer::singleShot(0, &window, [guarded = QPointer<QWidget>(&window)] {
        if (!guarded) return;
        guarded->setProperty(pendingProperty, false);
        if (guarded->isVisible()) keepInWorkArea(*guarded);
    });
    return false;
}

}  // namespace quillbox
