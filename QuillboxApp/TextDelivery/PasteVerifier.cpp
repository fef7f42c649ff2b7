/*
 * Turns a delivery's result into the words stored for it, and decides from field readings whether
 * a paste went in. verdict() first puts each reading to landed(), and a single proof confirms the
 * paste. Without one it looks for proof of the opposite, which takes the full number of complete
 * readings, all equal to the baseline, with focus and input count unchanged. Whatever falls
 * between the two is unknown.
 */
#include "QuillboxApp/TextDelivery/PasteVerifier.hpp"

namespace quillbox {

std::string DeliveryResult::storeMethod() const {
    switch (method) {
        case Method::paste: return "paste";
        case Method::clipboardOnly: return "clipboard only";
        case Method::none: break;
    }
    return "none";
}

std::string DeliveryResult::storeOutcome() const {
    switch (outcome.kind) {
        case Outcome::Kind::secureDiscard: return "secure discard";
        case Outcome::Kind::failed:
        case Outcome::Kind::unreadableField: return "not landed";
        // A partial paste is stored as unknown, not as "not landed", because some of its pieces
        // may be in the field.
        case Outcome::Kind::unknown:
        case Outcome::Kind::partialPaste: break;
    }
    return "unknown";
}

std::string_view pasteVerdictText(PasteVerdict verdict) {
    switch (verdict) {
        case PasteVerdict::confirmed: return "confirmed";
        case PasteVerdict::notLanded: return "not landed";
        case PasteVerdict::unknown: break;
    }
    return "unknown";
}

namespace PasteVerifier {

namespace {

bool contains(const std::optional<std::string>& value, const std::string& text) {
    return value && value->find(text) != std::string::npos;
}

template <class T>
bool bothDiffer(const std::optional<T>& a, const std::optional<T>& b) {
    // A part missing on either side is no evidence of a change.
    return a && b && *a != *b;
}

}  // namespace

bool landed(const Observation& observation, const Observation& baseline, const std::string& text) {
    if (!observation.focusSame || !observation.reading) return false;
    const FieldReading& now = *observation.reading;
    static const FieldReading nothing;
    const FieldReading& before = baseline.reading ? *baseline.reading : nothing;

    // A value that newly holds the text proves the paste on its own.
    if (contains(now.value, text) && !contains(before.value, text)) return true;
    // Otherwise a change counts only while the user typed nothing.
    bool changed = false;
    if (now.value && before.value && *now.value != *before.value) changed = true;
    if (!changed) changed = bothDiffer(now.length, before.length) || bothDiffer(now.selection, before.selection);
    return changed && observation.input && baseline.input && *observation.input == *baseline.input;
}

PasteVerdict verdict(const Observation& baseline, bool readbackReliable, const std::string& text,
                     const std::vector<Observation>& observations, std::size_t expected) {
    if (!baseline.reading) return PasteVerdict::unknown;
    for (const Observation& observation : observations) {
        if (landed(observation, baseline, text)) return PasteVerdict::confirmed;
    }
    const FieldReading& before = *baseline.reading;
    // Too few readings cannot prove absence: the text may have appeared at a moment that was not
    // read.
    if (!before.value || !readbackReliable || observations.size() != expected) return PasteVerdict::unknown;
    if (!before.length || !before.selection || !baseline.input) return PasteVerdict::unknown;
    for (const Observation& observation : observations) {
        if (!observation.focusSame || !observation.reading) return PasteVerdict::unknown;
        const FieldReading& now = *observation.reading;
        if (!now.value || !now.length || !now.selection) return PasteVerdict::unknown;
        // baseline.input is known to be set here, so a missing count differs from it and also
        // gives unknown.
        if (observation.input != baseline.input) return PasteVerdict::unknown;
        if (now != before) return PasteVerdict::unknown;
    }
    return PasteVerdict::notLanded;
}

}  // namespace PasteVerifier

}  // namespace quillbox
