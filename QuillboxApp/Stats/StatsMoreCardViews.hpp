#pragma once

// The speed, streak, day and high-score cards, drawing what their view
// models say. Main thread only.

#include <functional>
#include <vector>

#include <QWidget>

#include "QuillboxApp/Stats/StatsDay.hpp"
#include "QuillboxApp/Stats/StatsFrameView.hpp"
#include "QuillboxApp/Stats/StatsSpeed.hpp"
#include "QuillboxApp/Stats/StatsStreak.hpp"

namespace quillbox {

// A display list drawn at the widget's size: the full width, and the
// height its rule gives for that width. One accessibility element, named
// by `name`.
class StatsDrawingView final : public QWidget {
public:
    using Draw = std::function<StatsDrawing(double width, double height)>;
    using HeightFor = std::function<int(int width)>;

    StatsDrawingView(Draw draw, HeightFor heightFor, const QString& name, QWidget* parent = nullptr);

    StatsDrawing drawing() const { return draw_(width(), height()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor_(width); }
    QSize sizeHint() const override { return {200, heightFor_(200)}; }
    QSize minimumSizeHint() const override { return {50, heightFor_(50)}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Draw draw_;
    HeightFor heightFor_;
};

// The flame in its 20-point frame, in the warning colour.
class FlameView final : public QWidget {
public:
    explicit FlameView(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A card's widget: the card fills it and gives its height.
class StatsCardWidget : public QWidget {
public:
    using QWidget::QWidget;

    StatsCard& card() const { return *card_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return card_->heightForWidth(width); }
    QSize sizeHint() const override { return card_->sizeHint(); }

protected:
    StatsCard* card_ = nullptr;
};

class StatsSpeedCardView final : public StatsCardWidget {
public:
    explicit StatsSpeedCardView(StatsSpeedCard card, QWidget* parent = nullptr);

    StatsDrawingView& meter() const { return *meter_; }
    QString readoutText() const;
    // The legend items' names as assistive technologies hear them.
    std::vector<QString> legendNames() const;
    QString typistLine() const;

private:
    StatsDrawingView* meter_ = nullptr;
    QWidget* readout_ = nullptr;
    std::vector<QWidget*> legend_;
    QWidget* typist_ = nullptr;
};

class StatsStreakCardView final : public StatsCardWidget {
public:
    explicit StatsStreakCardView(StatsStreakCard card, QWidget* parent = nullptr);

    StatsDrawingView& dots() const { return *dots_; }
    QString figuresText() const;

private:
    StatsDrawingView* dots_ = nullptr;
    std::vector<QWidget*> figures_;
};

class StatsDayCardView final : public StatsCardWidget {
public:
    explicit StatsDayCardView(StatsDayCard card, QWidget* parent = nullptr);

    StatsDrawingView& chart() const { return *chart_; }
    QString headline() const;

private:
    StatsDrawingView* chart_ = nullptr;
    QWidget* headline_ = nullptr;
};

class StatsHighScoresCardView final : public StatsCardWidget {
public:
    explicit StatsHighScoresCardView(StatsHighScoresCard card, QWidget* parent = nullptr);

    // One per record, each one accessibility element named by its row text.
    const std::vector<QWidget*>& rows() const { return rows_; }

private:
    std::vector<QWidget*> rows_;
};

}  // namespace quillbox
