/*
 * Converts instants to and from seconds, calendar fields and display dates, with ICU supplying the
 * zone rules. Instants count whole nanoseconds while ICU takes milliseconds as a double, so zone
 * and calendar queries go through icuDate, and the midnight ICU computes comes back through
 * instantFromSecondsSince1970 and its range check. A TimeZone pairs a shared, constant ICU zone
 * with its identifier. Calendars and formatters are made per call and not kept.
 */
#include "Support/Time/Time.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace quillbox {

namespace {

using Nanoseconds = std::chrono::nanoseconds;
// The code below uses the raw count() of an Instant as nanoseconds, so a coarser clock would give
// times wrong by a constant factor.
static_assert(std::is_same_v<Instant::duration, Nanoseconds>,
              "the conversions assume a nanosecond system clock");

constexpr int64_t kNanosPerSecond = 1'000'000'000;
// Both ends are allowed: 64800 seconds is accepted and 64801 refused, east or west.
constexpr int kMaxFixedOffsetSeconds = 18 * 3600;

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Milliseconds since 1970 as ICU counts them.
UDate icuDate(Instant instant) {
    auto nanos = instant.time_since_epoch().count();
    // Division truncates toward zero, so before 1970 both parts are negative and still add up:
    // -1,500,000 ns gives -1 + -0.5 = -1.5 ms.
    auto whole = nanos / 1'000'000;
    auto rest = nanos % 1'000'000;
    return static_cast<double>(whole) + static_cast<double>(rest) / 1e6;
}

}  // namespace

double secondsSince1970(Instant instant) {
    // Whole seconds and the nanoseconds beyond them, each exact as a double,
    // so a value read from a REAL column converts back to the same double.
    int64_t nanos = instant.time_since_epoch().count();
    int64_t whole = nanos / kNanosPerSecond;
    int64_t rest = nanos % kNanosPerSecond;
    // Turns truncation into rounding down, to match the floor in instantFromSecondsSince1970. For
    // -0.25 s, whole 0 and rest -250,000,000 become -1 and 750,000,000.
    if (rest < 0) {
        rest += kNanosPerSecond;
        whole -= 1;
    }
    return static_cast<double>(whole) + static_cast<double>(rest) / 1e9;
}

Instant instantFromSecondsSince1970(double seconds) {
    // The largest magnitude Instant can hold, with a margin for rounding.
    constexpr double limit = static_cast<double>(std::numeric_limits<int64_t>::max() / kNanosPerSecond) - 1.0;
    // NaN compares false with the limit, so it needs the separate finite test. Both tests must
    // come before the cast below, since converting a double that int64_t cannot hold is undefined.
    if (!std::isfinite(seconds) || std::fabs(seconds) > limit) {
        throw TimeError("The time " + std::to_string(seconds) + " is out of range.");
    }
    double whole = std::floor(seconds);
    double fraction = seconds - whole;  // exact
    // Only the fraction is scaled as a double; a present-day time in nanoseconds exceeds 2^53 and
    // would lose its last digits. A fraction that rounds up to a full second carries over through
    // the addition.
    auto nanos = static_cast<int64_t>(whole) * kNanosPerSecond + std::llround(fraction * 1e9);
    return Instant(Nanoseconds(nanos));
}

// Takes the pair as given, with no lookup and no check for an unknown zone; current() relies on
// that.
TimeZone::TimeZone(std::shared_ptr<const icu::TimeZone> zone, std::string identifier)
    : zone_(std::move(zone)), identifier_(std::move(identifier)) {}

TimeZone::TimeZone(std::string identifier) {
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) {
        throw TimeError("Unknown time zone \"" + identifier + "\".");
    }
    icu::UnicodeString id;
    // The identifier is read back from ICU and not taken from the argument, so it has ICU's
    // spelling. This must come before the move below, which empties the pointer.
    zone->getID(id);
    zone_ = std::move(zone);
    identifier_ = utf8(id);
}

TimeZone TimeZone::current() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    auto name = utf8(id);
    return TimeZone(std::shared_ptr<const icu::TimeZone>(std::move(zone)), std::move(name));
}

TimeZone TimeZone::utc() {
    // Looked up once, on the first call; C++ makes that initialisation thread-safe, and callers
    // get copies that share the ICU zone.
    static const TimeZone zone(std::string("UTC"));
    return zone;
}

TimeZone TimeZone::fixedOffset(int seconds) {
    if (seconds < -kMaxFixedOffsetSeconds || seconds > kMaxFixedOffsetSeconds) {
        throw TimeError("The offset of " + std::to_string(seconds) + " seconds from GMT is out of range.");
    }
    std::string name = "GMT";
    if (seconds != 0) {
        // The sign is written separately, so the parts are taken from the magnitude: 20700 s gives
        // 5, 45 and 0, hence "GMT+05:45".
        int magnitude = std::abs(seconds);
        char buffer[32];
        int h = magnitude / 3600, m = magnitude / 60 % 60, s = magnitude % 60;
        if (s != 0) {
            std::snprintf(buffer, sizeof buffer, "%c%02d:%02d:%02d", seconds < 0 ? '-' : '+', h, m, s);
        } else {
            std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", seconds < 0 ? '-' : '+', h, m);
        }
        name += buffer;
    }
    // ICU wants the offset in milliseconds; at the 18-hour limit that is 64,800,000, well within
    // int.
    auto zone = std::make_shared<const icu::SimpleTimeZone>(seconds * 1000, icu::UnicodeString::fromUTF8(name));
    return TimeZone(std::move(zone), std::move(name));
}

int TimeZone::offsetSeconds(Instant instant) const {
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false says that the time is UTC and not local wall time. ICU returns the standard offset
    // and the daylight saving part separately, in milliseconds: for Berlin in summer 3,600,000
    // each, which add up to 7200 s.
    zone_->getOffset(icuDate(instant), false, raw, dst, status);
    if (U_FAILURE(status)) {
        throw TimeError(std::string("Cannot read the offset of time zone \"") + identifier_ + "\": " +
                        u_errorName(status));
    }
    return static_cast<int>((static_cast<int64_t>(raw) + dst) / 1000);
}

CivilTime TimeZone::civil(Instant instant) const {
    // ICU calendars are not thread-safe, so each call uses its own; the
    // cut-over to the Julian calendar is moved before every representable
    // date, making the calendar proleptic Gregorian.
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*zone_, icu::Locale::getRoot(), status);
    calendar.setGregorianChange(-std::numeric_limits<double>::max(), status);
    calendar.setTime(icuDate(instant), status);
    CivilTime out;
    out.year = calendar.get(UCAL_YEAR, status);
    // ICU counts months from 0, so its 2 is March.
    out.month = calendar.get(UCAL_MONTH, status) + 1;
    out.day = calendar.get(UCAL_DATE, status);
    out.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    out.minute = calendar.get(UCAL_MINUTE, status);
    out.second = calendar.get(UCAL_SECOND, status);
    // ICU calls do nothing once status holds a failure, so this one check covers the whole chain,
    // and no field is returned before it.
    if (U_FAILURE(status)) {
        throw TimeError(std::string("Cannot read the date in time zone \"") + identifier_ + "\": " +
                        u_errorName(status));
    }
    return out;
}

std::optional<Instant> TimeZone::nextMidnight(Instant after) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*zone_, icu::Locale::getRoot(), status);
    calendar.setGregorianChange(-std::numeric_limits<double>::max(), status);
    calendar.setTime(icuDate(after), status);
    // The extended year runs on through the eras (1 BC is 0), so it can be set again below without
    // an era.
    const int32_t year = calendar.get(UCAL_EXTENDED_YEAR, status);
    const int32_t month = calendar.get(UCAL_MONTH, status);
    const int32_t day = calendar.get(UCAL_DATE, status);
    if (U_FAILURE(status)) return std::nullopt;
    // Drops the time of day of `after`, down to the milliseconds; otherwise the result would keep
    // it instead of reading midnight.
    calendar.clear();
    // These options act when getTime resolves the fields, so they are set before it. If clocks
    // jump from 00:00 to 01:00, the result is 01:00.
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar.set(UCAL_EXTENDED_YEAR, year);
    calendar.set(UCAL_MONTH, month);
    calendar.set(UCAL_DATE, day + 1);  // lenient: the day after the month's last is the next month's first
    const UDate midnight = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // The range check throws for a midnight no Instant can hold; here that means none and not an
    // error.
    try {
        return instantFromSecondsSince1970(midnight / 1000.0);
    } catch (const TimeError&) {
        return std::nullopt;
    }
}

bool TimeZone::operator==(const TimeZone& other) const {
    // Equal rules are not enough: fixedOffset(0) is "GMT" and utc() is "UTC", so the two differ.
    return identifier_ == other.identifier_ && *zone_ == *other.zone_;
}

std::string formattedDate(Instant instant, DateStyle style) {
    const std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(
        style == DateStyle::medium ? icu::DateFormat::kMedium : icu::DateFormat::kLong, icu::Locale::getDefault()));
    // This is a plain runtime_error, so a handler for TimeError does not catch it.
    if (!format) throw std::runtime_error("ICU could not make a date formatter");
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch());
    icu::UnicodeString formatted;
    format->format(static_cast<UDate>(milliseconds.count()), formatted);
    // This local hides the utf8() helper above, so the conversion is written out here.
    std::string utf8;
    formatted.toUTF8String(utf8);
    return utf8;
}

}  // namespace quillbox
