#pragma once

// Today's tape as a card: the header, the tape with its needles, the figures
// and the legend, drawing what StatsTapeCard says. Main thread only.

#include <optional>
#include <vector>

#include <QWidget>

#include "QuillboxApp/Stats/StatsFrameView.hpp"
#include "QuillboxApp/Stats/StatsTape.hpp"

namespace quillbox {

// The tape box: the spacing above it (where a callout may stand), then the
// 72-point drawing area on its rounded paper box. The pointer's x in this
// widget is its x on the tape. One accessibility element, named by the
// spoken summary.
class StatsTapeView final : public QWidget {
public:
    explicit StatsTapeView(StatsTapeCard card, QWidget* parent = nullptr);

    void setCard(StatsTapeCard card);
    const StatsTapeCard& card() const { return card_; }
    std::optional<int> hovered() const { return hovered_; }
    // The drawing area within the widget.
    QRectF area() const;
    // What it draws now, in the area's coordinates.
    StatsDrawing drawing() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    StatsTapeCard card_;
    std::optional<int> hovered_;
};

// The card.
class StatsTapeCardView final : public QWidget {
public:
    explicit StatsTapeCardView(StatsTapeCard card, QWidget* parent = nullptr);

    StatsTapeView& tape() const { return *tape_; }
    StatsCard& card() const { return *card_; }
    // The figures' texts as shown, in order.
    std::vector<QString> figureTexts() const;
    // Which arrangement of the figures and legend the last layout chose: 0 one
    // row, 1 a row over the legend, 2 a column.
    int figuresArrangement() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    class Figures;
    StatsTapeView* tape_ = nullptr;
    Figures* figures_ = nullptr;
    StatsCard* card_ = nullptr;
};

}  // namespace quillbox
