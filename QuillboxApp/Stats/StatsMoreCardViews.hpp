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

class StatsSpeedCardView final : public QWidget {
public:
    explicit StatsSpeedCardView(StatsSpeedCard card, QWidget* parent = nullptr);

    StatsCard& card() const { return *card_; }
    StatsDrawingView& meter() const { return *meter_; }
    QString readoutText() const;
    // The legend items' names as assistive technologies hear them.
    std::vector<QString> legendNames() const;
    QString typistLine() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    StatsCard* card_ = nullptr;
    StatsDrawingView* meter_ = nullptr;
    QWidget* readout_ = nullptr;
    std::vector<QWidget*> legend_;
    QWidget* typist_ = nullptr;
};

class StatsStreakCardView final : public QWidget {
public:
    explicit StatsStreakCardView(StatsStreakCard card, QWidget* parent = nullptr);

    StatsCard& card() const { return *card_; }
    StatsDrawingView& dots() const { return *dots_; }
    QString figuresText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    StatsCard* card_ = nullptr;
    StatsDrawingView* dots_ = nullptr;
    std::vector<QWidget*> figures_;
};

class StatsDayCardView final : public QWidget {
public:
    explicit StatsDayCardView(StatsDayCard card, QWidget* parent = nullptr);

    StatsCard& card() const { return *card_; }
    StatsDrawingView& chart() const { return *chart_; }
    QString headline() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    StatsCard* card_ = nullptr;
    StatsDrawingView* chart_ = nullptr;
    QWidget* headline_ = nullptr;
};

class StatsHighScoresCardView final : public QWidget {
public:
    explicit StatsHighScoresCardView(StatsHighScoresCard card, QWidget* parent = nullptr);

    StatsCard& card() const { return *card_; }
    // One per record, each one accessibility element named by its row text.
    const std::vector<QWidget*>& rows() const { return rows_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    StatsCard* card_ = nullptr;
    std::vector<QWidget*> rows_;
};

}  // namespace quillbox
