#pragma once

// Whether a paste landed, decided from readings of the target field taken
// before the chord (the baseline) and after it. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Accessibility/Accessibility.hpp"
#include "QuillboxApp/TextDelivery/DeliveryResult.hpp"

namespace quillbox {

// One read of a text field; every part may be missing.
struct FieldReading {
    std::optional<std::string> value;
    std::optional<std::int64_t> length;  // UTF-16 units
    std::optional<AccessibleTextRange> selection;

    bool operator==(const FieldReading&) const = default;
};

namespace PasteVerifier {

struct Observation {
    // None when the focus had left the target (or it turned secure).
    std::optional<FieldReading> reading;
    bool focusSame = false;
    // The user's input count when the reading was taken.
    std::optional<std::uint64_t> input;

    bool operator==(const Observation&) const = default;
};

// Whether this one reading proves that the text went in.
bool landed(const Observation& observation, const Observation& baseline, const std::string& text);

// What the readings add up to; `expected` is the number of readings that
// were scheduled.
PasteVerdict verdict(const Observation& baseline, bool readbackReliable, const std::string& text,
                     const std::vector<Observation>& observations, std::size_t expected);

}  // namespace PasteVerifier

}  // namespace quillbox
