#pragma once

// A fixed-height pixel font whose glyphs are the cells of one atlas image:
// lays text out in whole art pixels and renders it tinted with one colour,
// the atlas serving as a mask.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QImage>

namespace quillbox {

struct BitmapFont {
    struct Metrics {
        std::int64_t cellWidth = 0;
        std::int64_t cellHeight = 0;
        std::int64_t gap = 0;
        std::vector<std::string> chars;  // characters (grapheme clusters); position = glyph index
        std::map<std::string, std::int64_t> advances;
        std::map<std::string, std::int64_t> table;

        bool operator==(const Metrics&) const = default;

        // From a font entry of the layout file: the characters of `chars` in
        // order (a repeated one keeps its first position), and each non-empty
        // `advances` key counted under its first character (of two keys with
        // one first character, the first given wins).
        static Metrics make(std::int64_t cellWidth, std::int64_t cellHeight, std::int64_t gap,
                            const std::string& chars,
                            const std::vector<std::pair<std::string, std::int64_t>>& advances);

        // The glyph of one character: its own, else that of its upper-case form
        // when that is one listed character, else glyph 0.
        std::int64_t glyph(const std::string& character) const;
        std::int64_t advance(std::int64_t ofGlyph) const;
    };

    struct Placed {
        std::int64_t glyph = 0;
        std::int64_t x = 0;
        bool operator==(const Placed&) const = default;
    };

    Metrics metrics;
    QImage atlas;

    // One pair per character. A font without characters lays out nothing.
    std::vector<Placed> layout(const std::string& text) const;
    // The width of the rendered text: 0 for an empty text.
    std::int64_t width(const std::string& text) const;
    // The text tinted with `color`, cellHeight pixels high; none when there is
    // nothing to draw.
    std::optional<QImage> render(const std::string& text, const QColor& color) const;
};

}  // namespace quillbox
