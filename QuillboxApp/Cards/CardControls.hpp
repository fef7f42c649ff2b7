#pragma once

// The clickable parts of a card: our own small widgets drawn in the card's
// palette and scaled with the pill. They act on the first click although
// the card's window never takes focus. A press that leaves the control is
// lost for good: coming back does not press it again.

#include <functional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include "QuillboxApp/Cards/CardPalette.hpp"

namespace quillbox {

class CardControlView : public QWidget {
public:
    explicit CardControlView(QWidget* parent = nullptr);

    std::function<void()> onClick;

    bool isHovered() const { return hovered_; }
    bool isPressed() const { return pressed_; }
    bool isActive() const { return active_; }
    void setActive(bool active) { active_ = active; }
    const CardPalette& palette() const { return palette_; }
    void setPalette(const CardPalette& palette) { palette_ = palette; }
    double k() const { return k_; }
    void setK(double k) { k_ = k; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // The tint's alpha for the state now.
    double tintAlpha(const CardTint& tint) const;

private:
    bool hovered_ = false;
    bool pressed_ = false;
    bool active_ = true;
    CardPalette palette_ = CardPalette::classic();
    double k_ = 1;
};

// The round close control with its cross.
class CardDismissView final : public CardControlView {
public:
    using CardControlView::CardControlView;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One run of a label: text in one font and colour.
struct CardLabelRun {
    QString text;
    QFont font;
    QColor colour;
};
using CardLabel = std::vector<CardLabelRun>;

// The label's natural width.
double labelWidth(const CardLabel& label);
QString labelText(const CardLabel& label);

class CardButtonView final : public CardControlView {
public:
    using CardControlView::CardControlView;

    const CardLabel& label() const { return label_; }
    void setLabel(CardLabel label) { label_ = std::move(label); }
    bool isPrimary() const { return primary_; }
    void setPrimary(bool primary) { primary_ = primary; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CardLabel label_;
    bool primary_ = true;
};

// The squircle-like shape of the squircle looks: corners of radius
// min(half the width, half the height, radius) easing into the sides.
QPainterPath cardSquircle(const QRectF& rect, double radius);

}  // namespace quillbox
