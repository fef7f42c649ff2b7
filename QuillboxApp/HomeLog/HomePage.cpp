/*
 * Turns a list of takes into day sections, and one take into the strings and buttons of its row,
 * without touching a widget. HomePageContent::of() picks either a message or groups, groups()
 * splits the takes by local day, and titleFor() words each day through ICU. The ICU objects are
 * made for one call and dropped, so nothing is cached between calls. The row methods read the
 * model's published fields afresh each time, which lets a tracked caller follow them.
 */
#include "QuillboxApp/HomeLog/HomePage.hpp"

#include <chrono>
#include <memory>
#include <stdexcept>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "QuillboxApp/HomeLog/HomeLogTexts.hpp"

namespace quillbox {

namespace {

// ICU counts milliseconds as a double; the cast drops anything finer, so 1500.7 ms becomes 1500.
UDate icuDate(Instant instant) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count());
}

icu::Locale localeOf(const HomeCalendar& calendar) {
    return calendar.locale.empty() ? icu::Locale::getDefault() : icu::Locale(calendar.locale.c_str());
}

// A calendar of the locale's own system in the zone. ICU calendars are not
// shared between threads, so each use makes one.
std::unique_ptr<icu::Calendar> makeCalendar(const HomeCalendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    // createInstance() takes ownership of the zone, even when it fails, so the zone must not be
    // deleted here.
    std::unique_ptr<icu::Calendar> made(icu::Calendar::createInstance(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZone.identifier())),
        localeOf(calendar), status));
    if (U_FAILURE(status) || !made) throw std::runtime_error("ICU could not make a calendar");
    return made;
}

// The local day of an instant as a day number, and its year, in the calendar.
struct DayOf {
    // Changes at local midnight, so 23:59 and 00:01 two minutes later are one apart.
    int32_t julianDay = 0;
    int32_t year = 0;
    bool operator==(const DayOf&) const = default;
};

// Leaves the calendar set to the date. ICU calls do nothing once status holds a failure, so the
// one check at the end covers all three.
DayOf dayOf(icu::Calendar& calendar, UDate date) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(date, status);
    DayOf day{calendar.get(UCAL_JULIAN_DAY, status), calendar.get(UCAL_EXTENDED_YEAR, status)};
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not read a date");
    return day;
}

std::string formatted(icu::DateFormat& format, const icu::Calendar& calendar, UDate date) {
    // The format keeps its own copy, so formatting leaves the caller's calendar where it was;
    // without this it would use the default time zone.
    format.setCalendar(calendar);
    icu::UnicodeString text;
    format.format(date, text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

// The date in the locale's best pattern for the skeleton.
std::string withSkeleton(const char* skeleton, UDate date, const HomeCalendar& calendar, icu::Calendar& zoned) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = localeOf(calendar);
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator) throw std::runtime_error("ICU could not make a date pattern");
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not make a date formatter");
    return formatted(format, zoned, date);
}

}  // namespace

HomeCalendar HomeCalendar::current() { return HomeCalendar{icu::Locale::getDefault().getName(), TimeZone::current()}; }

std::vector<HomeDayGroup> HomeDayGroup::groups(const std::vector<HomeTake>& takes, Instant now,
                                               const HomeCalendar& calendar) {
    // Compares each take only with the one before, so the input must be sorted by time: days 5, 5,
    // 4 give two groups, but 5, 4, 5 would give three.
    std::vector<HomeDayGroup> groups;
    if (takes.empty()) return groups;
    const auto zoned = makeCalendar(calendar);
    std::optional<DayOf> previous;
    for (const HomeTake& take : takes) {
        const DayOf day = dayOf(*zoned, icuDate(take.startedAt));
        if (previous && *previous == day && !groups.empty()) {
            groups.back().takes.push_back(take);
            continue;
        }
        previous = day;
        groups.push_back(HomeDayGroup{titleFor(take.startedAt, now, calendar), {take}});
    }
    return groups;
}

std::string HomeDayGroup::titleFor(Instant date, Instant now, const HomeCalendar& calendar) {
    const auto zoned = makeCalendar(calendar);
    const DayOf day = dayOf(*zoned, icuDate(date));
    const DayOf today = dayOf(*zoned, icuDate(now));
    if (day.julianDay == today.julianDay) return std::string(HomeLogTexts::today);

    UErrorCode status = U_ZERO_ERROR;
    zoned->setTime(icuDate(now), status);
    // Steps back one calendar day rather than 24 hours, which could miss when the clocks change.
    // At 00:30 on 1 January this gives 31 December, so "Yesterday" is settled before years are
    // compared.
    zoned->add(UCAL_DATE, -1, status);
    if (U_SUCCESS(status) && zoned->get(UCAL_JULIAN_DAY, status) == day.julianDay && U_SUCCESS(status)) {
        return std::string(HomeLogTexts::yesterday);
    }
    // Also reached when the step back fails, and for a day after today. On 2 January 2025, 30
    // December 2024 differs in year and so shows the year without a weekday.
    const char* skeleton = day.year == today.year ? "EEEEMMMMd" : "yMMMMd";
    return withSkeleton(skeleton, icuDate(date), calendar, *zoned);
}

HomePageContent HomePageContent::of(const std::vector<HomeTake>& takes, const std::optional<std::string>& error,
                                    Instant now, const HomeCalendar& calendar) {
    // An error is shown only while there are no takes; takes already loaded win over it.
    if (takes.empty()) return {error.value_or(std::string(HomeLogTexts::noTakes)), {}};
    return {std::nullopt, HomeDayGroup::groups(takes, now, calendar)};
}

bool HomeTakeRow::showsActions() const {
    // These cases need no published field, so lastCopiedID is read only for a text row that is
    // neither hovered nor focused.
    if (hovering || focused || !take_.text) return true;
    const auto copied = model_.lastCopiedID.get();
    return copied && *copied == take_.id;
}

void HomeTakeRow::copy() { model_.copy(take_); }

void HomeTakeRow::recover() { model_.recover(take_); }

std::string HomeTakeRow::timeText(const HomeCalendar& calendar) const {
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, localeOf(calendar)));
    if (!format) throw std::runtime_error("ICU could not make a time formatter");
    const auto zoned = makeCalendar(calendar);
    return formatted(*format, *zoned, icuDate(take_.startedAt));
}

std::optional<std::string> HomeTakeRow::appLine() const {
    if (!take_.appName || take_.appName->empty()) return std::nullopt;
    return take_.appName;
}

std::string HomeTakeRow::bodyText() const { return take_.text.value_or(std::string(HomeLogTexts::noTranscript)); }

std::optional<HomeRowButton> HomeTakeRow::copyButton() const {
    if (!take_.text) return std::nullopt;
    const auto copied = model_.lastCopiedID.get();
    const bool isCopied = copied && *copied == take_.id;
    return HomeRowButton{std::string(isCopied ? HomeLogTexts::copied : HomeLogTexts::copy),
                         std::string(HomeLogTexts::copyLabel), "home-copy-" + take_.id, true};
}

std::optional<HomeRowButton> HomeTakeRow::recoverButton() const {
    if (!take_.recoverable) return std::nullopt;
    return HomeRowButton{std::string(HomeLogTexts::recover), std::string(HomeLogTexts::recoverLabel),
                         "home-recover-" + take_.id, model_.recoverEnabled.get()};
}

}  // namespace quillbox
