#pragma once

// What the saved-phrases page shows, as plain values: the kind tag and the
// one-line preview of a phrase, the five transforms of the menu bar's
// Transform Selection with their badges, and the footer of that section.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "QuillboxApp/Dictation/CleanerState.hpp"
#include "Support/Time/Time.hpp"

namespace quillbox::PhrasePageTexts {

// "CLIPBOARD" when the expansion holds "{clipboard}" in any case, else
// "DATE" for "{date}", else "TEXT" for one line and "<n> LINES" for more.
// Lines end at LF, VT, FF, CR (CR LF once), U+0085, U+2028 and U+2029.
std::string kindTag(std::string_view expansion);

struct Preview {
    std::string text;
    bool italic = false;
    bool operator==(const Preview&) const = default;
};

// The row's preview of an expansion: the placeholder alone (trimmed, any
// case) described in italics, "{date}" with the day's date in the user's
// locale (ICU's medium style, no time); else the non-empty lines, each
// trimmed of spaces and tabs, joined by " ⏎ ".
Preview expansionPreview(std::string_view expansion, Instant now);
// The date the "{date}" preview shows for an instant.
std::string previewDate(Instant now);

struct MenuTransform {
    std::string_view id;
    std::string_view title;
    std::string_view detail;
    bool usesModel = false;
};

inline constexpr std::array<MenuTransform, 5> menuTransforms{{
    {"cleanUp", "Clean up", "Fillers and spoken commands out. Names and numbers untouched.", false},
    {"fixGrammar", "Fix grammar", "Grammar, spelling and punctuation. Your wording stays.", true},
    {"shorter", "Make shorter", "Cuts words that add nothing. Keeps every fact and name.", true},
    {"moreFormal", "More formal", "No slang, no contractions, complete sentences.", true},
    {"moreCasual", "More casual", "Contractions and plain words.", true},
}};

// What the thorough cleanup model is doing, as the badges read it.
struct ThoroughModel {
    CleanerState state;
    std::string name;
};

struct Badge {
    enum class Dot { none, accent, warning };
    std::string text;
    Dot dot = Dot::none;
    bool operator==(const Badge&) const = default;
};

// "NO MODEL · INSTANT" without a model; "NEEDS THOROUGH" without a cleanup
// selection; else "THOROUGH · " and the state's short status, with an accent
// dot while the model can run transforms and a warning dot otherwise.
Badge badge(const MenuTransform& transform, const std::optional<ThoroughModel>& thorough);

inline constexpr std::string_view transformsFooterText =
    "Select text in any app, then choose Transform Selection from the Quillbox menu in the panel. You review the result before "
    "anything is replaced.";
// The footer, followed by one space and why transforms cannot run now when
// there is a selection that says so.
std::string transformsFooter(const std::optional<ThoroughModel>& thorough);

}  // namespace quillbox::PhrasePageTexts
