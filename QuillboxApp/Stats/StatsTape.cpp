/*
 * Lays today's takes out along a strip of hours and describes them in words. hourWindow() chooses
 * the hours, position() maps seconds to points, and slots() merges takes that would fall too close
 * together. slotsAt() and tape() run the same steps, so a slot index found by nearestSlot() at one
 * width names the same needle in a drawing of that width. Times are seconds into the day, and
 * shapes are appended in painting order, with the hovered needle's callout held back to the end.
 */
#include "QuillboxApp/Stats/StatsTape.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "QuillboxApp/Stats/StatsFormats.hpp"
#include "QuillboxApp/Stats/StatsTexts.hpp"

namespace quillbox {

namespace {

namespace Texts = StatsTexts;

std::string str(std::string_view text) { return std::string(text); }

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // C++ division truncates towards zero, so a negative inexact quotient is one too high: -600 /
    // 3600 gives 0, and the correction makes it -1.
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::string takesWord(std::int64_t count) { return str(count == 1 ? Texts::take : Texts::takesPlural); }

const StatsFont figureFont{StatsFont::Face::mono, 10, 0.8, true};
const StatsFont tapeLabelFont{StatsFont::Face::mono, 9};
const StatsFont nowFont{StatsFont::Face::mono, 9, 0.7};

StatsShape rectangle(StatsRect rect, StatsInk ink) {
    return {StatsShape::Kind::rectangle, StatsShape::Paint::fill, rect, 0, 1, ink};
}

StatsLabel label(std::string text, StatsFont font, StatsInk ink, double x, double y,
                 StatsLabel::Anchor anchor = StatsLabel::Anchor::leading) {
    return {{StatsRun{std::move(text), font, ink}}, x, y, anchor, std::nullopt, std::nullopt};
}

}  // namespace

// --- Slots ---------------------------------------------------------------------

std::string TapeSlot::timeRangeText() const {
    const std::string a = StatsTapeCard::clockText(firstSeconds);
    const std::string b = StatsTapeCard::clockText(lastSeconds);
    if (a == b) return a;
    // A shared AM or PM is said once: with 9:05 AM and 9:40 AM the first loses its last three
    // characters, the space and the two letters, which leaves 9:05. This relies on the ending that
    // clockText() writes.
    if (a.size() >= 2 && b.size() >= 2 && a.compare(a.size() - 2, 2, b, b.size() - 2, 2) == 0) {
        return a.substr(0, a.size() - 3) + str(Texts::to) + b;
    }
    return a + str(Texts::to) + b;
}

std::string TapeSlot::summaryText() const {
    std::string text = std::to_string(count) + " " + takesWord(count) + str(Texts::separator) + countText(words) + " " +
                       str(Texts::words) + str(Texts::separator) + timeRangeText();
    if (hollow >= 1) text += str(Texts::separator) + std::to_string(hollow) + str(Texts::audioOnly);
    return text;
}

// --- Geometry --------------------------------------------------------------------

TapeWindow StatsTapeCard::hourWindow(const std::vector<TodayTake>& takes, std::int64_t nowSeconds) {
    std::int64_t earliest = nowSeconds;
    std::int64_t largest = 0;
    for (const TodayTake& take : takes) earliest = std::min(earliest, take.secondsIntoDay);
    if (!takes.empty()) {
        largest = takes.front().secondsIntoDay;
        for (const TodayTake& take : takes) largest = std::max(largest, take.secondsIntoDay);
    }
    const std::int64_t latest = std::max(nowSeconds, largest);
    // The window starts 15 minutes before the earliest moment, rounded down to an hour, and ends
    // 10 minutes after the latest, rounded up by the 3599. With a first take at 9:10 and now at
    // 14:52, 8:55 gives 8 and 15:02 gives 16.
    std::int64_t start = std::max<std::int64_t>(floorDiv(earliest - 900, 3600), 0);
    std::int64_t end = std::min<std::int64_t>(floorDiv(latest + 600 + 3599, 3600), 24);
    if (end - start < 3) {
        // A window under three hours is widened to three, and its start is held at 21 or before so
        // that the end cannot pass 24: at 23:30 without takes, 23 to 24 becomes 21 to 24.
        const std::int64_t s = std::min<std::int64_t>(start, 21);
        start = std::max<std::int64_t>(s, 0);
        end = s + 3;
    }
    return {static_cast<int>(start), static_cast<int>(end)};
}

double StatsTapeCard::position(std::int64_t seconds, const TapeWindow& window, double width) {
    const double span = static_cast<double>(window.endHour - window.startHour) * 3600.0;
    const double offset = static_cast<double>(seconds) - window.startHour * 3600.0;
    // Noon in a window from 8 to 16 is 14400 of 28800 seconds, half the width. Moments outside the
    // window land on its nearer edge, and a window without length maps everything to 0.
    return width * std::clamp(span > 0 ? offset / span : 0.0, 0.0, 1.0);
}

std::vector<TapeSlot> StatsTapeCard::slots(const std::vector<TodayTake>& takes, int startHour, int endHour,
                                           double width, double mergeDistance) {
    std::vector<const TodayTake*> ordered;
    ordered.reserve(takes.size());
    for (const TodayTake& take : takes) ordered.push_back(&take);
    // The merging below needs time order. Sorting pointers leaves the caller's list as it is, and
    // the stable sort keeps takes of the same second in their given order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TodayTake* a, const TodayTake* b) { return a->secondsIntoDay < b->secondsIntoDay; });
    const TapeWindow window{startHour, endHour};
    std::vector<TapeSlot> slots;
    for (const TodayTake* take : ordered) {
        const double x = position(take->secondsIntoDay, window, width);
        const std::int64_t hollow = take->words < 1 ? 1 : 0;
        // The distance is measured from the slot's first take, since x does not move as takes
        // join, so a chain of close takes cannot merge without end. With a distance of 4, takes at
        // 10, 13 and 16 make two slots: 13 joins 10, but 16 is 6 away and opens the next.
        if (!slots.empty() && x - slots.back().x < mergeDistance) {
            TapeSlot& slot = slots.back();
            slot.count += 1;
            slot.words += take->words;
            slot.hollow += hollow;
            slot.lastSeconds = take->secondsIntoDay;
            // A merged slot stands for no single take; calloutText() sees the missing take and
            // gives the summary instead.
            slot.take.reset();
            continue;
        }
        slots.push_back({x, 1, take->words, hollow, take->secondsIntoDay, take->secondsIntoDay, *take});
    }
    return slots;
}

std::vector<int> StatsTapeCard::tickHours(int start, int end) {
    const int span = end - start;
    // A window from 8 to 16 spans 8 hours, so the step is 2 and the ticks are 8, 10, 12 and 14.
    // The end hour is left out because endLabel() writes it.
    const int step = span <= 6 ? 1 : span <= 12 ? 2 : span <= 18 ? 3 : 4;
    std::vector<int> ticks;
    for (int hour = start; hour < end; hour += step) ticks.push_back(hour);
    return ticks;
}

std::string StatsTapeCard::tickLabel(int hour, bool isFirst) {
    if (hour == 12) return str(Texts::noon);
    if (isFirst) return hourText(hour);
    // The second remainder keeps the result from 0 to 11 even for a negative hour; 14 gives 2,
    // while 0 is shown as 12.
    const int twelve = ((hour % 12) + 12) % 12;
    return std::to_string(twelve == 0 ? 12 : twelve);
}

std::string StatsTapeCard::endLabel(int endHour) { return endHour == 12 ? str(Texts::noon) : hourText(endHour); }

std::string StatsTapeCard::clockText(std::int64_t seconds) {
    // 13:05 is 47100 seconds: hour 13 becomes 1, the remaining 300 seconds are 5 minutes, and the
    // text is 1:05 PM. Odd seconds are dropped, and a full 86400 wraps round to 12:00 AM.
    const std::int64_t hour = (seconds / 3600) % 24;
    const std::int64_t minute = (seconds % 3600) / 60;
    const std::int64_t twelve = hour % 12 == 0 ? 12 : hour % 12;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld %s", static_cast<long long>(twelve), static_cast<long long>(minute),
                  hour < 12 ? "AM" : "PM");
    return text;
}

std::optional<TodayTake> StatsTapeCard::biggestTake() const {
    const TodayTake* biggest = nullptr;
    for (const TodayTake& take : takes_) {
        // Only a strictly larger take replaces the one found, so the first in the list wins a tie.
        if (take.hasTranscript() && (biggest == nullptr || take.words > biggest->words)) biggest = &take;
    }
    if (biggest == nullptr) return std::nullopt;
    return *biggest;
}

std::string StatsTapeCard::accessibilitySummary(const std::optional<TodayTake>& biggest) const {
    if (takes_.empty()) return str(Texts::noTakesToday);
    // The takes need not be in time order, so the earliest and latest are searched for; the check
    // for an empty list above keeps both iterators valid to dereference.
    const auto [earliest, latest] = std::minmax_element(
        takes_.begin(), takes_.end(),
        [](const TodayTake& a, const TodayTake& b) { return a.secondsIntoDay < b.secondsIntoDay; });
    const auto count = static_cast<std::int64_t>(takes_.size());
    std::string text = std::to_string(count) + " " + takesWord(count) + str(Texts::todayBetween) +
                       clockText(earliest->secondsIntoDay) + str(Texts::and_) + clockText(latest->secondsIntoDay);
    if (biggest) {
        text += str(Texts::biggestAt) + clockText(biggest->secondsIntoDay);
        if (biggest->appName) text += str(Texts::in) + *biggest->appName;
        text += ", " + std::to_string(biggest->words) + str(Texts::wordsSuffix);
    }
    const auto lacking =
        std::count_if(takes_.begin(), takes_.end(), [](const TodayTake& take) { return !take.hasTranscript(); });
    if (lacking >= 1) text += "; " + std::to_string(lacking) + str(Texts::withAudioNoTranscript);
    return text;
}

std::optional<int> StatsTapeCard::nearestSlot(double pointerX, const std::vector<TapeSlot>& slots) {
    std::optional<int> nearest;
    double distance = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const double d = std::abs(slots[i].x - pointerX);
        // On equal distances the slot found first stays. The check after the loop still accepts a
        // slot exactly at the reach.
        if (!nearest || d < distance) {
            nearest = static_cast<int>(i);
            distance = d;
        }
    }
    if (!nearest || distance > hoverReach) return std::nullopt;
    return nearest;
}

std::vector<StatsRun> StatsTapeCard::calloutText(const TapeSlot& slot) {
    const StatsFont regular{StatsFont::Face::sansRegular, 11};
    const StatsFont semibold{StatsFont::Face::sansSemibold, 11};
    if (!slot.take) return {{slot.summaryText(), regular, StatsInk::paper}};
    const TodayTake& take = *slot.take;
    std::string head = clockText(take.secondsIntoDay);
    if (take.appName) head += str(Texts::separator) + *take.appName;
    std::string tail = str(Texts::wordsSuffix);
    if (const auto duration = durationText(take.durationMs)) tail += str(Texts::separator) + *duration;
    return {{head + str(Texts::separator), regular, StatsInk::paper},
            {countText(take.words), semibold, StatsInk::paper},
            {tail, regular, StatsInk::paper}};
}

std::vector<StatsRun> StatsTapeCard::figure(const std::string& value, const std::string& unit) {
    return {{value, figureFont, StatsInk::ink}, {" " + unit, figureFont, StatsInk::secondary}};
}

StatsRun StatsTapeCard::figureSeparator() {
    return {str(Texts::figureSeparator), {StatsFont::Face::mono, 10}, StatsInk::rule};
}

std::vector<std::vector<StatsRun>> StatsTapeCard::figures() const {
    const TodaySummary summary(takes_, typingWPM_);
    return {figure(std::to_string(summary.takes), takesWord(summary.takes)),
            figure(countText(summary.words), str(Texts::words)),
            figure(durationText(summary.speakingMs).value_or(str(Texts::zeroSeconds)), str(Texts::talkingUnit)),
            figure(minutesText(summary.minutesAvoided), str(Texts::typingAvoided))};
}

double StatsTapeCard::spacingAbove() const {
    return spacingAboveTape + (biggestTake() ? spacingForBiggest : 0);
}

// --- Drawing ---------------------------------------------------------------------

std::vector<TapeSlot> StatsTapeCard::slotsAt(double width) const {
    const TapeWindow window = hourWindow(takes_, nowSeconds_);
    return slots(takes_, window.startHour, window.endHour, width, mergeDistance);
}

double StatsTapeCard::needleHeight(const TapeSlot& slot, std::int64_t maxWords) {
    if (slot.words < 1) return 8;
    // The square root keeps short takes visible beside long ones: with a largest slot of 400
    // words, 400 gives 44, 100 gives 24 and 4 gives 8, the same as a slot without words.
    return 4 + 40 * std::sqrt(static_cast<double>(slot.words) / static_cast<double>(std::max<std::int64_t>(maxWords, 1)));
}

// A slot of hollow takes alone is drawn as an outline, and the extra width leaves 2 clear between
// its two borders of 1.
double StatsTapeCard::needleWidth(const TapeSlot& slot) { return slot.hollow == slot.count ? 4 : 2.5; }

std::optional<int> StatsTapeCard::biggestSlot(const std::vector<TapeSlot>& slots) {
    std::optional<int> biggest;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Compares the totals of slots, so several merged takes can outrank the slot that holds
        // the take from biggestTake(). Slots without words do not count, and the first wins a tie.
        if (slots[i].words > 0 && (!biggest || slots[i].words > slots[static_cast<std::size_t>(*biggest)].words)) {
            biggest = static_cast<int>(i);
        }
    }
    return biggest;
}

void StatsTapeCard::appendNeedle(StatsDrawing& drawing, StatsDrawing& callout, const std::vector<TapeSlot>& slots,
                                 int index, std::int64_t maxWords, std::optional<int> hovered,
                                 std::optional<int> biggest, double width) const {
    const TapeSlot& slot = slots[static_cast<std::size_t>(index)];
    const bool isHovered = hovered == index;
    const StatsInk role = isHovered || biggest == index ? StatsInk::accent : StatsInk::bar;
    const double p = isHovered ? 3 : 0;
    const double w = needleWidth(slot);
    const double h = needleHeight(slot, maxWords);
    const StatsRect shape{slot.x - w / 2, tapeHeight - baselineFromBottom - h, w, h};
    if (slot.hollow < slot.count) {
        drawing.push_back(StatsShape{StatsShape::Kind::topRounded, StatsShape::Paint::fill, shape, 1.5, 1, role});
    } else {
        drawing.push_back(
            StatsShape{StatsShape::Kind::topRounded, StatsShape::Paint::fill, shape, 1.5, 1, StatsInk::surface});
        drawing.push_back(StatsShape{StatsShape::Kind::topRounded, StatsShape::Paint::innerBorder, shape, 1.5, 1, role});
    }
    // A slot that mixes both kinds has a filled needle with a small ring 1 above its top: the ring
    // starts 6 higher and is 5 high.
    if (slot.hollow > 0 && slot.hollow < slot.count) {
        const StatsRect circle{slot.x - 2.5, shape.y - 6, 5, 5};
        drawing.push_back(StatsShape{StatsShape::Kind::ellipse, StatsShape::Paint::fill, circle, 0, 1, StatsInk::surface});
        drawing.push_back(StatsShape{StatsShape::Kind::ellipse, StatsShape::Paint::innerBorder, circle, 0, 1, role});
    }
    if (!isHovered) return;
    const StatsRect padded{shape.x - p, shape.y - p, w + 2 * p, h + 2 * p};
    drawing.push_back(
        StatsShape{StatsShape::Kind::rounded, StatsShape::Paint::innerBorder, padded, 3, 1, StatsInk::accent});
    StatsLabel text{calloutText(slot), padded.x, padded.y - calloutRise, StatsLabel::Anchor::centre,
                    StatsLabel::Background{StatsInk::ink}, std::nullopt};
    // The callout is centred on the needle except near the ends, where it extends inwards from the
    // needle's padded edge: on a tape 400 wide, leading below 88 and trailing above 312.
    if (slot.x < 0.22 * width) {
        text.anchor = StatsLabel::Anchor::leading;
    } else if (slot.x > 0.78 * width) {
        text.anchor = StatsLabel::Anchor::trailing;
        text.x = padded.right();
    } else {
        text.x = padded.x + padded.width / 2;
    }
    callout.push_back(std::move(text));
}

StatsDrawing StatsTapeCard::tape(double width, std::optional<int> hovered) const {
    const double H = tapeHeight;
    const TapeWindow window = hourWindow(takes_, nowSeconds_);
    const std::vector<TapeSlot> slotList = slots(takes_, window.startHour, window.endHour, width, mergeDistance);
    if (hovered && (*hovered < 0 || static_cast<std::size_t>(*hovered) >= slotList.size())) hovered.reset();
    const std::vector<int> ticks = tickHours(window.startHour, window.endHour);
    auto hourX = [&](int hour) { return position(static_cast<std::int64_t>(hour) * 3600, window, width); };

    StatsDrawing drawing;
    drawing.reserve(slotList.size() * 2 + ticks.size() * 2 + 8);
    // The first tick gets no line because it lies on the left edge of the tape.
    for (std::size_t i = 1; i < ticks.size(); ++i) drawing.push_back(rectangle({hourX(ticks[i]), 0, 1, H}, StatsInk::faint));
    drawing.push_back(rectangle({0, H - baselineFromBottom, width, 1}, StatsInk::rule));

    std::int64_t maxWords = 1;
    for (const TapeSlot& slot : slotList) maxWords = std::max(maxWords, slot.words);
    const std::optional<int> biggest = biggestSlot(slotList);
    StatsDrawing callout;
    for (std::size_t i = 0; i < slotList.size(); ++i) {
        appendNeedle(drawing, callout, slotList, static_cast<int>(i), maxWords, hovered, biggest, width);
    }

    const double nowX = position(nowSeconds_, window, width);
    // Shifting by 0.75 centres the line, 1.5 wide, on the present moment; coming after the
    // needles, it is painted over them.
    drawing.push_back(rectangle({nowX - 0.75, 6, 1.5, H - 12}, StatsInk::ink));
    // Right of the line, or left of it where the tape ends too soon.
    StatsLabel nowLabel = label(str(Texts::now), nowFont, StatsInk::ink, nowX + 6, 4);
    nowLabel.turn = StatsLabel::Turn{width, nowX - 6};
    drawing.push_back(std::move(nowLabel));
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // Labels stand 5 right of their grid line; the first has no line and uses 6, the same
        // margin as the end label has on the right.
        const double x = i == 0 ? 6 : hourX(ticks[i]) + 5;
        drawing.push_back(label(tickLabel(ticks[i], i == 0), tapeLabelFont, StatsInk::muted, x, H - 10));
    }
    drawing.push_back(
        label(endLabel(window.endHour), tapeLabelFont, StatsInk::muted, width - 6, H - 10, StatsLabel::Anchor::trailing));
    // Added last so that the callout covers the needles, the now line and the hour labels.
    drawing.insert(drawing.end(), callout.begin(), callout.end());
    return drawing;
}

}  // namespace quillbox
