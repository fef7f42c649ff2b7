/*
 * Connects the Glass skin to Qt's screens, the windowing layer, the appearance settings and the
 * shared backdrop cache. The environment's closures read the current state at each call instead of
 * storing it. They hold the screens, windowing and appearance by reference or pointer, so those
 * objects must outlive the environment.
 */
#include "QuillboxApp/Pill/GlassPillLive.hpp"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace quillbox {

Observation observeQtScreens(std::function<void()> changed) {
    // The receiver of every connection below: deleting it disconnects them all at once. It has no
    // parent, so the returned Observation is what frees it.
    auto* context = new QObject;
    auto notify = [changed = std::move(changed)] { changed(); };
    const auto watch = [context, notify](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, context, notify);
        QObject::connect(screen, &QScreen::availableGeometryChanged, context, notify);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    // A screen plugged in later needs its own geometry connections before the change is reported.
    QObject::connect(qApp, &QGuiApplication::screenAdded, context, [watch, notify](QScreen* screen) {
        watch(screen);
        notify();
    });
    QObject::connect(qApp, &QGuiApplication::screenRemoved, context, notify);
    return Observation([held = QPointer<QObject>(context)] { delete held.data(); });
}

std::vector<GlassScreen> glassScreens(const Screens& screens) {
    std::vector<GlassScreen> result;
    // Counts from 0 in display order; the cache indexes its maps by this number.
    int number = 0;
    for (const DisplayInfo& display : screens.displays()) {
        const ScreenArea& f = display.frame;
        const ScreenArea& v = display.visibleFrame;
        result.push_back({number++, {f.x, f.y, f.width, f.height}, {v.x, v.y, v.width, v.height},
                          display.devicePixelRatio});
    }
    return result;
}

GlassPillEnvironment liveGlassEnvironment(const Screens& screens, const OverlayWindowing* windowing,
                                          Appearance& appearance) {
    GlassPillEnvironment environment;
    environment.materialAvailable = [windowing] { return windowing != nullptr && windowing->hasCompositor(); };
    environment.reduceTransparency = [&appearance] { return appearance.current().reduceTransparency; };
    environment.backdrop = [&screens](const GlassPillView& view) -> std::optional<GlassPillPolicy::Backdrop> {
        const auto cache = GlassBackdropCache::shared();
        const QWidget* window = view.window();
        if (!cache || window == nullptr || !view.isVisible()) return std::nullopt;
        const double scale = window->devicePixelRatioF();
        PillRect body = GlassPillView::bodyRect(view.classic().pillScale(), view.width(), scale);
        // From the view's y-up points to the desktop's y-up points.
        const QPoint topLeft = view.mapToGlobal(QPoint(0, 0));
        body.x += topLeft.x();
        // Qt measures down from the top, the body up from the view's bottom edge. With a flip
        // origin of 1080, a view top at 900 and a height of 100, the bottom edge is at 80, so a
        // body y of 20 becomes 100.
        body.y += screens.flipOrigin() - (topLeft.y() + view.height());
        for (const GlassScreen& screen : glassScreens(screens)) {
            // The centre settles on one screen when the body straddles two.
            if (!screen.frame.contains(body.center())) continue;
            const GlassBackdropCache::Lookup found = cache->backdrop(screen, body);
            // Pending and known-without-backdrop both become none here, which decide treats as
            // smoked glass.
            return found ? *found : std::nullopt;
        }
        return std::nullopt;
    };
    environment.prewarm = [] {
        if (const auto cache = GlassBackdropCache::shared()) cache->prewarm();
    };
    environment.observeTransparency = [&appearance](std::function<void()> changed) {
        return appearance.observe(MainQueue::shared(), [changed = std::move(changed)](const AppearanceSettings&) {
            changed();
        });
    };
    return environment;
}

}  // namespace quillbox
