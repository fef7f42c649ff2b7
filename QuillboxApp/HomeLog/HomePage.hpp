#pragma once

// What the Home page shows of the Home log, apart from the widgets that draw
// it: the takes grouped by calendar day with each day's title, the message
// shown when there is no take, and one row's texts, buttons and whether its
// buttons show. Plain C++: the widgets lay these out and forward the
// pointer, the focus and the clicks.
//
// Days, titles and times follow a HomeCalendar: the user's locale (its
// calendar system and wording) and time zone, through ICU.

#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/HomeLog/HomeLogModel.hpp"
#include "Support/Time/Time.hpp"

namespace quillbox {

// The calendar the page groups and words its days by.
struct HomeCalendar {
    // An ICU locale id ("en_US", "de_DE"); its default calendar is used.
    std::string locale;
    TimeZone timeZone;

    // ICU's default locale and zone as they are now.
    static HomeCalendar current();
};

// One section of the page: the takes of one calendar day.
struct HomeDayGroup {
    std::string title;
    std::vector<HomeTake> takes;

    bool operator==(const HomeDayGroup&) const = default;

    // The takes in their order, a new group at each change of calendar day.
    static std::vector<HomeDayGroup> groups(const std::vector<HomeTake>& takes, Instant now,
                                            const HomeCalendar& calendar);
    // (The field holds the title.) "Today", "Yesterday", else the weekday, month and day in the same year
    // ("Monday, December 14"), else the month, day and year
    // ("December 14, 2024"), worded by the calendar's locale.
    static std::string titleFor(Instant date, Instant now, const HomeCalendar& calendar);
};

// What the page's content is: with no takes the one "Recent takes" section
// and its message (the model's error when it has one), else the day groups.
struct HomePageContent {
    std::optional<std::string> emptyMessage;
    std::vector<HomeDayGroup> groups;

    bool operator==(const HomePageContent&) const = default;

    static HomePageContent of(const std::vector<HomeTake>& takes, const std::optional<std::string>& error,
                              Instant now, const HomeCalendar& calendar);
};

// One button of a row.
struct HomeRowButton {
    std::string title;
    std::string accessibilityLabel;
    std::string identifier;
    bool enabled = true;

    bool operator==(const HomeRowButton&) const = default;
};

// One take's row: its texts and buttons, and the pointer and focus state the
// widget reports. Reads the model's published fields when asked, so a
// tracked evaluation follows them.
class HomeTakeRow {
public:
    enum class Action { copy, recover };

    HomeTakeRow(HomeTake take, HomeLogModel& model) : take_(std::move(take)), model_(model) {}

    const HomeTake& take() const { return take_; }

    // The pointer is over the row.
    bool hovering = false;
    // The row's button that has the keyboard focus.
    std::optional<Action> focused;

    // Hovered, a button focused, an audio-only take, or the take copied last.
    bool showsActions() const;
    // Copies the text and makes this take the one copied last.
    void copy();
    // Hands the recording to crash recovery when it may start now.
    void recover();

    // The start time in the calendar's short time style ("3:41 PM").
    std::string timeText(const HomeCalendar& calendar) const;
    // The application's name; none when it is missing or empty.
    std::optional<std::string> appLine() const;
    // The text, or "No transcript. The audio is saved." for an audio-only take.
    std::string bodyText() const;
    bool showsPlaceholder() const { return !take_.text.has_value(); }
    // "Copy" or "Copied"; none for an audio-only take.
    std::optional<HomeRowButton> copyButton() const;
    // Enabled while recovery may start; none without saved audio.
    std::optional<HomeRowButton> recoverButton() const;

private:
    HomeTake take_;
    HomeLogModel& model_;
};

}  // namespace quillbox
