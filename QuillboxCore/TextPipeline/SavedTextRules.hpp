#pragma once

// The characters a saved spelling or phrase may hold. Dictation pastes these
// texts into the focused field as they stand, so a character that a terminal
// or an editor would act on instead of showing it is refused: every control
// character (C0 U+0000-U+001F, DEL U+007F, C1 U+0080-U+009F) and the
// bidirectional embedding, override and isolate controls (U+202A-U+202E,
// U+2066-U+2069), which make a text read otherwise than it runs. A phrase's
// expansion may also hold line feeds and tabs, its only layout.

#include <optional>
#include <string>
#include <string_view>

namespace quillbox::savedText {

enum class Allowance {
    plainText,        // a heard phrase, a written form, a trigger
    lineFeedAndTab,   // a phrase's expansion
};

// The first refused character of the text; none when every character may
// stay. Ill-formed UTF-8 is not judged here. Pure; any thread.
std::optional<char32_t> firstRefused(std::string_view text, Allowance allowance);

// How a refused character is named to the user: "the control character
// U+001B" or "the text direction control U+202E".
std::string describeRefused(char32_t character);

}  // namespace quillbox::savedText
