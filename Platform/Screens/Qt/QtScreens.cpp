/*
 * Reports Qt's screens, cursor and left button with y pointing up. Screen rects and the cursor
 * position are both turned over by subtracting their y-down coordinates from flipOrigin().
 */
#include "Platform/Screens/Qt/QtScreens.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace quillbox {

namespace {

// The result's y is the rect's bottom edge: with origin 1080, a rect at y 100 of height 200 gets
// 1080 - 300 = 780.
ScreenArea flipped(const QRect& rect, double origin) {
    return {static_cast<double>(rect.x()), origin - (rect.y() + rect.height()), static_cast<double>(rect.width()),
            static_cast<double>(rect.height())};
}

}  // namespace

// Without a primary screen the origin is 0, which merely negates y.
double QtScreens::flipOrigin() const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary == nullptr ? 0 : primary->geometry().y() + primary->geometry().height();
}

std::vector<DisplayInfo> QtScreens::displays() const {
    std::vector<DisplayInfo> result;
    const double origin = flipOrigin();
    for (const QScreen* screen : QGuiApplication::screens()) {
        result.push_back({flipped(screen->geometry(), origin), flipped(screen->availableGeometry(), origin),
                          screen->devicePixelRatio()});
    }
    return result;
}

ScreenLocation QtScreens::pointer() const {
    const QPoint at = QCursor::pos();
    return {static_cast<double>(at.x()), flipOrigin() - at.y()};
}

bool QtScreens::primaryButtonDown() const { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); }

}  // namespace quillbox
