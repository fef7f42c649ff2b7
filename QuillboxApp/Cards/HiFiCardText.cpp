/*
 * Converts text to what a bitmap font can draw and breaks styled text into lines. normalized is
 * the common first step of displayable, which replaces what the font lacks, and isShowable, which
 * only reports it. wrap does no conversion of its own and splits only at "\n" and " ", so other
 * line ends have to pass through normalized first. It measures with textWidth, so breaks follow
 * the font's own layout.
 */
#include "QuillboxApp/Cards/HiFiCardText.hpp"

#include <map>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox::HiFiCardText {

namespace {

// Keys are compared with whole characters, so a quote carrying a combining mark is not replaced.
const std::map<std::string, std::string>& substitutions() {
    static const std::map<std::string, std::string> table = {
        {"\u2018", "'"}, {"\u2019", "'"},   {"\u201C", "\""}, {"\u201D", "\""}, {"\u2013", "-"},
        {"\u2014", "-"}, {"\u2026", "..."}, {"\u2192", "->"}, {"\u00A0", " "},  {"\t", " "},
    };
    return table;
}

// Full-width forms as their ordinary ones.
std::string widthFolded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        const text::DecodedScalar decoded = text::decodeUtf8(text, offset);
        char32_t scalar = decoded.scalar;
        // The full-width block runs parallel to ASCII: U+FF21 less 0xFEE0 is U+0041, "A". The wide
        // space lies outside the block and needs its own case.
        if (scalar >= 0xFF01 && scalar <= 0xFF5E) scalar -= 0xFEE0;
        else if (scalar == 0x3000) scalar = U' ';
        text::appendUtf8(out, scalar);
        offset += decoded.length;
    }
    return out;
}

// One user-visible character with its style, so that wrap can cut a word anywhere without losing
// track of styles.
struct Cell {
    std::string character;
    Style style;
};
using Cells = std::vector<Cell>;

// Measures the joined string instead of adding up single characters, so that spacing set by the
// font's layout is counted.
std::int64_t widthOf(const Cells& cells, const BitmapFont& font) {
    std::string joined;
    for (const Cell& cell : cells) joined += cell.character;
    return textWidth(joined, font);
}

bool fits(const Cells& cells, const BitmapFont& font, std::int64_t width) { return widthOf(cells, font) <= width; }

// Joins neighbouring cells of equal style back into one run.
Line runsOf(const Cells& cells) {
    Line line;
    for (const Cell& cell : cells) {
        if (line.empty() || line.back().style != cell.style) line.push_back({"", cell.style});
        line.back().text += cell.character;
    }
    return line;
}

}  // namespace

Glyphs glyphsOf(const BitmapFont& font) { return Glyphs(font.metrics.chars.begin(), font.metrics.chars.end()); }

std::string normalized(const std::string& text, const Glyphs& glyphs) {
    // CR and CR LF become LF before the text is split into characters, since CR LF forms a single
    // grapheme and would not compare equal to "\n".
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lines += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            lines += text[i];
        }
    }
    std::string substituted;
    for (std::string_view character : text::GraphemeString(lines)) {
        const std::string c(character);
        const auto entry = substitutions().find(c);
        // A font that has the curly quote or dash itself keeps it; the table serves only missing
        // glyphs.
        substituted += glyphs.count(c) == 0 && entry != substitutions().end() ? entry->second : c;
    }
    return text::uppercased(widthFolded(text::diacriticsFolded(substituted)));
}

std::string displayable(const std::string& text, const Glyphs& glyphs) {
    std::string out;
    for (std::string_view character : text::GraphemeString(normalized(text, glyphs))) {
        const std::string c(character);
        out += c == "\n" || glyphs.count(c) != 0 ? c : "?";
    }
    return out;
}

bool isShowable(const std::string& text, const Glyphs& glyphs) {
    for (std::string_view character : text::GraphemeString(normalized(text, glyphs))) {
        const std::string c(character);
        // kEar is refused even when the font has a glyph for it. Empty text passes.
        if (c != "\n" && (c == kEar || glyphs.count(c) == 0)) return false;
    }
    return true;
}

std::int64_t textWidth(const std::string& text, const BitmapFont& font) {
    const auto placed = font.layout(text);
    if (placed.empty()) return 0;
    return placed.back().x + font.metrics.advance(placed.back().glyph);
}

// Each paragraph gives at least one line, so empty input yields one empty line and "A\n" yields
// two.
std::vector<Line> wrap(const std::vector<Run>& runs, const BitmapFont& font, std::int64_t width) {
    std::vector<Cells> paragraphs(1);
    for (const Run& run : runs)
        for (std::string_view character : text::GraphemeString(run.text)) {
            if (character == "\n") paragraphs.emplace_back();
            else paragraphs.back().push_back({std::string(character), run.style});
        }

    std::vector<Line> lines;
    for (const Cells& paragraph : paragraphs) {
        std::vector<Cells> words(1);
        for (const Cell& cell : paragraph) {
            // Runs of spaces count as one break and leading ones vanish; a trailing space leaves
            // an empty word, removed below.
            if (cell.character != " ") words.back().push_back(cell);
            else if (!words.back().empty()) words.emplace_back();
        }
        if (words.back().empty()) words.pop_back();
        if (words.empty()) {
            lines.emplace_back();
            continue;
        }
        Cells current;
        for (Cells word : words) {
            // Cuts a word wider than the window. If four characters fit, ten become 4, 4 and a
            // rest of 2 that the next word may join. A single character is kept however wide it
            // is, and take starts at 1, so the loop ends.
            while (!fits(word, font, width) && word.size() >= 2) {
                if (!current.empty()) lines.push_back(runsOf(current)), current.clear();
                std::size_t take = 1;
                while (take + 1 <= word.size() && fits(Cells(word.begin(), word.begin() + static_cast<long>(take + 1)), font, width))
                    ++take;
                lines.push_back(runsOf(Cells(word.begin(), word.begin() + static_cast<long>(take))));
                word.erase(word.begin(), word.begin() + static_cast<long>(take));
            }
            Cells candidate = current;
            // The space takes the style of the word after it, so both fall into one run.
            if (!current.empty()) candidate.push_back({" ", word.front().style});
            candidate.insert(candidate.end(), word.begin(), word.end());
            if (!fits(candidate, font, width)) {
                // current is empty here only when a lone character is too wide; the test avoids a
                // blank line before it.
                if (!current.empty()) lines.push_back(runsOf(current));
                current = word;
            } else {
                current = std::move(candidate);
            }
        }
        if (!current.empty()) lines.push_back(runsOf(current));
    }
    return lines;
}

}  // namespace quillbox::HiFiCardText
