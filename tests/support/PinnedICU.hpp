#pragma once

// Pins ICU's default locale and, when one is named, its default time zone
// for as long as it lives, and puts back what was there: the tests of
// formats and day titles read them.

#include <memory>

#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace quillbox::test {

class PinnedICU {
public:
    explicit PinnedICU(const char* locale, const char* zone = nullptr)
        : savedLocale_(icu::Locale::getDefault()), savedZone_(icu::TimeZone::createDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        if (zone != nullptr) icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }
    ~PinnedICU() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(savedLocale_, status);
        icu::TimeZone::setDefault(*savedZone_);
    }
    PinnedICU(const PinnedICU&) = delete;
    PinnedICU& operator=(const PinnedICU&) = delete;

private:
    icu::Locale savedLocale_;
    std::unique_ptr<icu::TimeZone> savedZone_;
};

}  // namespace quillbox::test
