#pragma once

// The words of a Hi-Fi card as its bitmap fonts can show them: folded to the
// glyphs a font has (typographic marks replaced where the font lacks them,
// accents and full-width forms folded, all in capitals, the rest shown as
// "?"), in styled runs, wrapped to a width in art pixels.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "QuillboxApp/Pill/BitmapFont.hpp"

namespace quillbox::HiFiCardText {

enum class Style { normal, emphasis, detail };

struct Run {
    std::string text;
    Style style = Style::normal;
    bool operator==(const Run&) const = default;
};
using Line = std::vector<Run>;

using Glyphs = std::set<std::string>;
Glyphs glyphsOf(const BitmapFont& font);

// The ear glyph of the text font, never part of card text.
inline constexpr const char* kEar = "\xEE\x80\x81";

std::string normalized(const std::string& text, const Glyphs& glyphs);
// The normalized text with every character the font lacks (line feeds apart) as "?".
std::string displayable(const std::string& text, const Glyphs& glyphs);
// Every character of the normalized text is a line feed or a glyph other than the ear.
bool isShowable(const std::string& text, const Glyphs& glyphs);

// Always at least one line; a line may be empty.
std::vector<Line> wrap(const std::vector<Run>& runs, const BitmapFont& font, std::int64_t width);

// The laid-out width of a text: the last glyph's x plus its advance, 0 for none.
std::int64_t textWidth(const std::string& text, const BitmapFont& font);

}  // namespace quillbox::HiFiCardText
