#pragma once

// The control line of the S1-mini normaliser: three dials (styling,
// structure, context) written in front of the transcript, and the model's
// short fixed system text.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "QuillboxCore/Cleanup/AllCases.hpp"
#include "Support/RawValue.hpp"

namespace quillbox {

struct S1MiniControls {
    enum class Styling { casual, semiCasual, semiFormal, formal };
    enum class Structure { prose, lists };
    enum class Destination { general, email };

    Styling styling = Styling::semiFormal;
    Structure structure = Structure::lists;
    Destination destination = Destination::general;

    // semi-formal, lists, general: the controls of the benchmark and of the
    // model's warm-up.
    static const S1MiniControls benchmark;

    // "[Styling: semi-formal] [Structure: lists] [Context: general]".
    std::string line() const;

    // `email` for one of the mail applications (exact bundle identifiers),
    // `general` for any other application and for none.
    static Destination destinationForBundleID(std::optional<std::string_view> bundleID);
    // The bundle identifiers of the four mail applications.
    static const std::unordered_set<std::string>& mailApplications();

    bool operator==(const S1MiniControls&) const = default;
};

inline const S1MiniControls S1MiniControls::benchmark{Styling::semiFormal, Structure::lists, Destination::general};

// "casual", "semi-casual", "semi-formal", "formal".
std::string_view rawValue(S1MiniControls::Styling styling);
// "prose", "lists".
std::string_view rawValue(S1MiniControls::Structure structure);
// "general", "email".
std::string_view rawValue(S1MiniControls::Destination destination);

// Exactly the raw texts above (case-sensitive).
template <>
std::optional<S1MiniControls::Styling> fromRawValue<S1MiniControls::Styling>(std::string_view raw);
template <>
std::optional<S1MiniControls::Structure> fromRawValue<S1MiniControls::Structure>(std::string_view raw);
template <>
std::optional<S1MiniControls::Destination> fromRawValue<S1MiniControls::Destination>(std::string_view raw);

template <>
std::span<const S1MiniControls::Styling> allCases<S1MiniControls::Styling>();
template <>
std::span<const S1MiniControls::Structure> allCases<S1MiniControls::Structure>();
template <>
std::span<const S1MiniControls::Destination> allCases<S1MiniControls::Destination>();

struct S1MiniPrompt {
    S1MiniPrompt() = delete;

    // The system text (230 characters, one line).
    static constexpr std::string_view system =
        "You are a text normalizer for speech-to-text transcripts. The input begins with a control line specifying "
        "the styling, structure, and context settings; clean the transcript to match those settings and output "
        "only the cleaned text.";

    // The control line of S1MiniControls::benchmark.
    static const std::string& controlLine();

    // The control line, one line feed, then the transcript unchanged.
    static std::string user(std::string_view text, const S1MiniControls& controls);

    // The first 6 bytes, in lower-case hexadecimal, of the SHA-256 digest of
    // the system text and the parts joined with line feeds.
    static std::string promptSHA(const std::vector<std::string>& parts);
};

}  // namespace quillbox

template <>
struct std::hash<quillbox::S1MiniControls> {
    std::size_t operator()(const quillbox::S1MiniControls& controls) const noexcept {
        return static_cast<std::size_t>(controls.styling) * 16 + static_cast<std::size_t>(controls.structure) * 4 +
               static_cast<std::size_t>(controls.destination);
    }
};
