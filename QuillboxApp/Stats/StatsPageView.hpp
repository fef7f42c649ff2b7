#pragma once

// The statistics page of the settings window: StatsHostPage shows the
// empty state or StatsPage, the cards in their order with the footnote,
// for the model's snapshot, and draws them again once a minute while it is
// shown so that what depends on the time of day follows the clock. Main
// thread only; activating the model is the window's job.

#include <functional>
#include <optional>

#include <QTimer>
#include <QWidget>

#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignText.hpp"
#include "QuillboxApp/Stats/StatsModel.hpp"
#include "QuillboxApp/Stats/StatsPage.hpp"
#include "Support/Time/Time.hpp"

class QVBoxLayout;

namespace quillbox {

class StatsHeroCardView;
class StatsTapeCardView;
class StatsSpeedCardView;
class StatsStreakCardView;
class StatsDayCardView;
class StatsHighScoresCardView;

// The filled page for one snapshot at the minute `now` in `timeZone`.
class StatsPage final : public QWidget {
public:
    StatsPage(const StatsSnapshot& snapshot, Instant now, const TimeZone& timeZone, QWidget* parent = nullptr);

    StatsHeroCardView& hero() const { return *hero_; }
    StatsTapeCardView& tape() const { return *tape_; }
    StatsSpeedCardView& speed() const { return *speed_; }
    StatsStreakCardView& streak() const { return *streak_; }
    StatsDayCardView& day() const { return *day_; }
    StatsHighScoresCardView& highScores() const { return *highScores_; }
    DesignText& footnote() const { return *footnote_; }

private:
    StatsHeroCardView* hero_ = nullptr;
    StatsTapeCardView* tape_ = nullptr;
    StatsSpeedCardView* speed_ = nullptr;
    StatsStreakCardView* streak_ = nullptr;
    StatsDayCardView* day_ = nullptr;
    StatsHighScoresCardView* highScores_ = nullptr;
    DesignText* footnote_ = nullptr;
};

class StatsHostPage final : public QWidget {
public:
    static constexpr int redrawMilliseconds = 60'000;

    // `now` and `timeZone` are read at each drawing.
    StatsHostPage(StatsModel& model, std::function<Instant()> now = [] { return std::chrono::system_clock::now(); },
                  std::function<TimeZone()> timeZone = TimeZone::current, QWidget* parent = nullptr);

    const StatsPageContent& content() const { return content_; }
    // The filled page, nullptr in the empty state.
    StatsPage* page() const { return page_; }
    // The empty state's tape and message, nullptr when not shown.
    StatsTapeCardView* emptyTape() const { return emptyTape_; }
    DesignText* message() const { return message_; }
    const QTimer& redrawTimer() const { return redraw_; }
    // Draws everything again for the current minute.
    void redraw();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();

    StatsModel& model_;
    std::function<Instant()> now_;
    std::function<TimeZone()> timeZone_;
    QVBoxLayout* stack_ = nullptr;
    QTimer redraw_;
    StatsPageContent content_;
    std::optional<StatsSnapshot> snapshot_;
    StatsPage* page_ = nullptr;
    StatsTapeCardView* emptyTape_ = nullptr;
    DesignText* message_ = nullptr;
    TrackedRefresh tracking_;
};

}  // namespace quillbox
