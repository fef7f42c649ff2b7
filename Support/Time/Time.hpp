#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Support/Error.hpp"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace quillbox {

// A point in time. Instants are stored as seconds since 1970-01-01 00:00 UTC
// (REAL columns); the conversions below are the one way in and out.
using Instant = std::chrono::system_clock::time_point;

// Raised for a time zone identifier that ICU does not know, a fixed offset
// beyond ±18 hours, or seconds that no Instant can hold.
class TimeError : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

// Seconds since 1970-01-01 00:00 UTC, with fraction. A value that came from
// instantFromSecondsSince1970 converts back to the same double whenever it lies
// at least 2^23 s (97 days) from 1970; closer to 1970 a double is finer than
// the nanoseconds of Instant.
double secondsSince1970(Instant instant);
// The instant that many seconds after 1970-01-01 00:00 UTC, to the nearest
// nanosecond. Throws TimeError for NaN, infinities and values outside the
// range of Instant (about the years 1678 to 2261).
Instant instantFromSecondsSince1970(double seconds);

// The date of an instant in one of ICU's date styles (medium: "Mar 14, 2026",
// long: "March 14, 2026" in English), in the current default locale with its
// calendar and the default time zone, without the time of day. A formatter
// is made for each call: the user may change the locale or time zone at any
// time, and ICU's formatters are not shared between threads.
enum class DateStyle { medium, long_ };
std::string formattedDate(Instant instant, DateStyle style);

// A date and time of day on the proleptic Gregorian calendar (no Julian
// cut-over; Instant itself only reaches back to 1677). `year` is the year of the era as calendars
// show it (positive; 1 BC is year 1 of the era before).
struct CivilTime {
    int year = 1970;
    int month = 1;   // 1...12
    int day = 1;     // 1...31
    int hour = 0;    // 0...23
    int minute = 0;  // 0...59
    int second = 0;  // 0...60, fractions dropped

    bool operator==(const CivilTime&) const = default;
};

// A time zone, a value type over ICU's zone data. Copies share the
// immutable ICU zone, so copying is cheap and every member may be called from
// any thread.
class TimeZone {
public:
    // The zone with this identifier ("Europe/Berlin", "UTC", or a custom
    // "GMT+05:30"). ICU answers an unknown identifier with "Etc/Unknown",
    // which behaves as GMT; rather than silently dating takes in GMT, this
    // throws TimeError naming the identifier.
    explicit TimeZone(std::string identifier);

    // ICU's default zone: $TZ, else the system's /etc/localtime. When ICU
    // cannot tell, it is "Etc/Unknown" (GMT), which is returned as is.
    static TimeZone current();
    static TimeZone utc();
    // A zone without daylight saving time, `seconds` east of UTC; its
    // identifier is "GMT", or "GMT+hh:mm" / "GMT-hh:mm" (with ":ss" when the
    // offset has seconds). Throws TimeError beyond ±18 hours.
    static TimeZone fixedOffset(int seconds);

    const std::string& identifier() const { return identifier_; }
    // The total offset from UTC at the instant, daylight saving time
    // included, in whole seconds, east positive.
    int offsetSeconds(Instant instant) const;
    // The calendar date and time of day of the instant in this zone.
    CivilTime civil(Instant instant) const;
    // The first instant after `after` at which this zone's wall clock reads
    // 00:00:00 on a later date: tomorrow's midnight, or, on a day whose
    // midnight a clock change skips, the first existing time after it; of a
    // midnight that happens twice, the first. None when the calendar cannot
    // tell (beyond the range of Instant).
    std::optional<Instant> nextMidnight(Instant after) const;

    // Same identifier and same rules.
    bool operator==(const TimeZone& other) const;

private:
    TimeZone(std::shared_ptr<const icu::TimeZone> zone, std::string identifier);

    std::shared_ptr<const icu::TimeZone> zone_;
    std::string identifier_;
};

}  // namespace quillbox
