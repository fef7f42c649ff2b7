#pragma once

// The application's own scroll bars: a slim rounded thumb in the design
// palette's colours over a clear track, with no step arrows, in light and
// dark alike (the toolkit's stock bars keep its own light colours in a dark
// window). The colours are read from the widget's appearance at paint time.

#include <QAbstractScrollArea>
#include <QProxyStyle>

namespace quillbox {

class DesignScrollBarStyle final : public QProxyStyle {
public:
    // The bar's thickness, in points.
    static constexpr int thickness = 10;

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

namespace DesignScrollBars {

// Gives both of the area's scroll bars the design's look; each bar owns its
// style.
void apply(QAbstractScrollArea& area);

}  // namespace DesignScrollBars

}  // namespace quillbox
