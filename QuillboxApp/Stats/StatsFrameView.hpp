#pragma once

// The frame of the statistics cards: StatsPair, the layout that puts two
// cards side by side from 620 points on and stacks them below, and
// StatsCard, the rounded surface every card is drawn on; and the painter of
// the cards' display lists. Main thread only.

#include <vector>

#include <QLayout>
#include <QPainter>
#include <QWidget>

#include "QuillboxApp/Design/DynamicColor.hpp"
#include "QuillboxApp/Stats/StatsCards.hpp"
#include "QuillboxApp/Stats/StatsDrawing.hpp"

namespace quillbox {

// Side by side at a width of 620 or more, (width − 12) / 2 each and both at
// the taller one's height; stacked, 12 apart, below. Height for width; a
// width not yet known counts as 620.
class StatsPair final : public QLayout {
public:
    explicit StatsPair(QWidget* parent = nullptr);
    ~StatsPair() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    StatsPairGeometry::HeightAt heightAt() const;
    std::vector<QLayoutItem*> items_;
};

// The card: its content inside the padding, on a surface with a 12-point
// continuous corner, a faint border and a small shadow (stronger in the dark
// appearance). It stretches to the height its pair gives it, its content at
// the top. The bottom point holds the shadow.
class StatsCard final : public QWidget {
public:
    // Takes ownership of `content`.
    StatsCard(StatsCardLook::Padding padding, QWidget* content, QWidget* parent = nullptr);

    QWidget& content() const { return *content_; }
    // The card's shape inside the widget.
    QRectF shape() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
};

namespace StatsPainting {

QFont font(const StatsFont& font);
const DynamicColor& colour(StatsInk ink);
// The runs' natural width in their fonts (upper-cased where they say so).
qreal width(const std::vector<StatsRun>& runs);
qreal height(const std::vector<StatsRun>& runs);
// A callout's box for a label with a background; the text's box otherwise.
QRectF labelBox(const StatsLabel& label);
// Paints the items in order, the roles resolved for `widget`'s appearance.
void paint(QPainter& painter, const QWidget& widget, const StatsDrawing& drawing);
// Paints runs one after another from the left end of the line whose top is at `topLeft`.
void paintRuns(QPainter& painter, const QWidget& widget, const std::vector<StatsRun>& runs, QPointF topLeft);

}  // namespace StatsPainting

// A line of styled runs at its natural size, never wrapped.
class StatsRunsText final : public QWidget {
public:
    explicit StatsRunsText(std::vector<StatsRun> runs, QWidget* parent = nullptr);
    const std::vector<StatsRun>& runs() const { return runs_; }
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<StatsRun> runs_;
};

}  // namespace quillbox
