/*
 * Turns the three dials of the control line into their texts and back, and builds the model input
 * and the prompt fingerprint from them. The rawValue overloads are the one place where the texts
 * are spelled; parsing searches the case arrays through them, and line() puts them together. The
 * mail application set decides which destination a bundle identifier stands for.
 */
#include "QuillboxCore/Cleanup/S1MiniControls.hpp"

#include <array>

#include "Support/Digest/Digest.hpp"

namespace quillbox {

namespace {

using Styling = S1MiniControls::Styling;
using Structure = S1MiniControls::Structure;
using Destination = S1MiniControls::Destination;

// These arrays feed both allCases and parse: an enumerator left out here would still be written by
// rawValue but could not be read back.
constexpr std::array<Styling, 4> stylings = {Styling::casual, Styling::semiCasual, Styling::semiFormal,
                                             Styling::formal};
constexpr std::array<Structure, 2> structures = {Structure::prose, Structure::lists};
constexpr std::array<Destination, 2> destinations = {Destination::general, Destination::email};

// Compares `raw` with the written text of each case in turn, so reading and writing cannot drift
// apart; an unknown text gives no value.
template <class E, std::size_t N>
std::optional<E> parse(const std::array<E, N>& cases, std::string_view raw) {
    for (const E value : cases) {
        if (rawValue(value) == raw) return value;
    }
    return std::nullopt;
}

}  // namespace

std::string_view rawValue(Styling styling) {
    switch (styling) {
        case Styling::casual: return "casual";
        case Styling::semiCasual: return "semi-casual";
        case Styling::semiFormal: return "semi-formal";
        case Styling::formal: return "formal";
    }
    // Reached only by a value outside the enumerators; the answer matches the default styling.
    return "semi-formal";
}

std::string_view rawValue(Structure structure) { return structure == Structure::prose ? "prose" : "lists"; }

std::string_view rawValue(Destination destination) { return destination == Destination::email ? "email" : "general"; }

template <>
std::optional<Styling> fromRawValue<Styling>(std::string_view raw) {
    return parse(stylings, raw);
}
template <>
std::optional<Structure> fromRawValue<Structure>(std::string_view raw) {
    return parse(structures, raw);
}
template <>
std::optional<Destination> fromRawValue<Destination>(std::string_view raw) {
    return parse(destinations, raw);
}

template <>
std::span<const Styling> allCases<Styling>() {
    // The span points into a constant array of static lifetime, so callers may keep it.
    return stylings;
}
template <>
std::span<const Structure> allCases<Structure>() {
    return structures;
}
template <>
std::span<const Destination> allCases<Destination>() {
    return destinations;
}

std::string S1MiniControls::line() const {
    std::string out = "[Styling: ";
    out += rawValue(styling);
    out += "] [Structure: ";
    out += rawValue(structure);
    out += "] [Context: ";
    out += rawValue(destination);
    out += "]";
    return out;
}

const std::unordered_set<std::string>& S1MiniControls::mailApplications() {
    static const std::unordered_set<std::string> applications = {
        "com.apple.mail", "com.microsoft.Outlook", "com.readdle.smartemail-Mac", "com.superhuman.electron"};
    return applications;
}

Destination S1MiniControls::destinationForBundleID(std::optional<std::string_view> bundleID) {
    if (!bundleID) return Destination::general;
    // The set hashes std::string keys only, hence the copy of the view.
    return mailApplications().contains(std::string(*bundleID)) ? Destination::email : Destination::general;
}

const std::string& S1MiniPrompt::controlLine() {
    static const std::string line = S1MiniControls::benchmark.line();
    return line;
}

std::string S1MiniPrompt::user(std::string_view text, const S1MiniControls& controls) {
    std::string out = controls.line();
    out += '\n';
    out += text;
    return out;
}

std::string S1MiniPrompt::promptSHA(const std::vector<std::string>& parts) {
    std::string joined(system);
    for (const std::string& part : parts) {
        // The separator keeps the parts {"a", "b"} apart from {"ab"}, which would otherwise share
        // a digest.
        joined += '\n';
        joined += part;
    }
    return sha256Hex(joined).substr(0, 12);
}

}  // namespace quillbox
