#pragma once

// The hero card of the statistics page and its flip counter, drawing what
// StatsHeroCard and FlipCounter say. Main thread only.

#include <optional>
#include <vector>

#include <QWidget>

#include "QuillboxApp/Design/DesignAnimation.hpp"
#include "QuillboxApp/Design/DesignText.hpp"
#include "QuillboxApp/Stats/StatsCards.hpp"
#include "QuillboxApp/Stats/StatsFrameView.hpp"

namespace quillbox {

// The words in all on flip tiles. A new value rolls the tiles whose cell
// changed (the old digit up and out, the new one in from below) in 0.3 s
// with an ease-out, or replaces them at once when the appearance asks for
// reduced motion.
class FlipCounterView final : public QWidget {
public:
    explicit FlipCounterView(std::int64_t value, QWidget* parent = nullptr);

    void setValue(std::int64_t value);
    const FlipCounter& counter() const { return counter_; }
    // 0 when a roll starts, 1 when it has ended (or none runs).
    double rollProgress() const { return roll_.value(); }
    DesignAnimation& rollMotion() { return roll_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FlipCounter counter_;
    std::optional<FlipCounter> before_;
    std::vector<std::size_t> rolling_;
    DesignAnimation roll_;
};

// The card: the figures block beside the time block when both fit, else
// the time block below it.
class StatsHeroCardView final : public QWidget {
public:
    explicit StatsHeroCardView(const StatsReport& report, QWidget* parent = nullptr);

    void setReport(const StatsReport& report);
    StatsCard& card() const { return *card_; }
    FlipCounterView& counter() const { return *counter_; }
    QWidget& figuresBlock() const { return *figures_; }
    QWidget& timeBlock() const { return *time_; }
    const std::vector<DesignText*>& tileValues() const { return tileValues_; }
    // The time block's two lines and the talking line's tooltip.
    QString timeSavedText() const;
    QString talkingText() const;
    QString talkingToolTip() const;
    // The arrangement of the last layout.
    StatsHeroCard::Arrangement arrangement() const { return arrangement_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    class Content;
    void fill(const StatsHeroCard& card);

    StatsCard* card_ = nullptr;
    Content* content_ = nullptr;
    QWidget* figures_ = nullptr;
    QWidget* time_ = nullptr;
    FlipCounterView* counter_ = nullptr;
    std::vector<DesignText*> tileValues_;
    StatsHeroCard::Arrangement arrangement_ = StatsHeroCard::Arrangement::wide;
};

}  // namespace quillbox
