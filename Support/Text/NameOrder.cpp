#include "Support/Text/NameOrder.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace quillbox {

namespace {

// The collator is shared, so it is used under a lock.
class NameOrder {
public:
    NameOrder() {
        UErrorCode status = U_ZERO_ERROR;
        // The POSIX locale (LANG=C) collates upper case before all lower case; names then
        // follow the root order, as they would for any language.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
        collator_.reset(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !collator_) {
            status = U_ZERO_ERROR;
            collator_.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (!collator_) return;
        status = U_ZERO_ERROR;
        collator_->setStrength(icu::Collator::SECONDARY);
        collator_->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }

    int compare(std::string_view a, std::string_view b) {
        if (!collator_) return a.compare(b);
        std::lock_guard lock(mutex_);
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult result =
            collator_->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                   icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_FAILURE(status)) return a.compare(b);
        return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
    }

private:
    std::mutex mutex_;
    std::unique_ptr<icu::Collator> collator_;
};

}  // namespace

int compareNamesAsListed(std::string_view a, std::string_view b) {
    static NameOrder order;
    return order.compare(a, b);
}

}  // namespace quillbox
