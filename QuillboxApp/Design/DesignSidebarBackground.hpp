#pragma once

#include <QWidget>

#include "Platform/Appearance/Appearance.hpp"

namespace quillbox {

// The tinted gradient behind sidebars: when `solid`, an opaque base under a
// translucent gradient; otherwise only the gradient, so whatever lies behind
// the view shows through. Repaints when the appearance changes.
class DesignSidebarBackground final : public QWidget {
public:
    DesignSidebarBackground(Appearance& appearance, bool solid, QWidget* parent = nullptr);

    bool solid() const { return solid_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Appearance& appearance_;
    bool solid_;
    Observation appearanceChanges_;
};

// The material of a translucent window: the sidebar's base colour at 78%,
// through which the desktop shows (the desktop draws no blur under it). Its
// window needs a translucent background and a compositing manager.
class DesignGlass final : public QWidget {
public:
    static constexpr float opacity = 0.78f;

    explicit DesignGlass(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quillbox
