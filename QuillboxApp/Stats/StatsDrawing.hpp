#pragma once

// The display list the statistics cards are drawn from: shapes and texts in
// points, each with a colour role of the design palette and a font role of
// the design fonts, placed in the coordinates of the area they belong to (x
// rightwards from its left edge, y downwards from its top). Plain C++: the
// widgets resolve the roles for the appearance and paint the list in order,
// later items on top. Texts are plain runs, never markup.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillbox {

// The palette entries the cards use.
enum class StatsInk { paper, surface, ink, secondary, muted, rule, faint, accent, bar, track, warning };

// A design font, its size in points, its extra space after each letter and
// whether it is shown in upper case.
struct StatsFont {
    enum class Face { sansRegular, sansMedium, sansSemibold, mono, serif };
    Face face = Face::sansRegular;
    double size = 13;
    double tracking = 0;
    bool upperCase = false;

    bool operator==(const StatsFont&) const = default;
};

// A run of text in one font and colour.
struct StatsRun {
    std::string text;
    StatsFont font;
    StatsInk ink = StatsInk::ink;

    bool operator==(const StatsRun&) const = default;
};

// The runs joined, as they read.
std::string plainText(const std::vector<StatsRun>& runs);

struct StatsRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool operator==(const StatsRect&) const = default;
};

struct StatsShape {
    // A plain rectangle; a rectangle whose corners (all, or only the top two)
    // are rounded with continuous corners; an ellipse in the rectangle.
    enum class Kind { rectangle, rounded, topRounded, ellipse };
    // Filled, or a border of `lineWidth` drawn inside the shape's edge.
    enum class Paint { fill, innerBorder };

    Kind kind = Kind::rectangle;
    Paint paint = Paint::fill;
    StatsRect rect;
    double radius = 0;
    double lineWidth = 1;
    StatsInk ink = StatsInk::ink;

    bool operator==(const StatsShape&) const = default;
};

// Text at its natural size, one line, whose top edge is at `y` and whose
// leading edge, trailing edge or centre is at `x`. With a background it is a
// callout: padded and laid on a rounded rectangle.
struct StatsLabel {
    enum class Anchor { leading, centre, trailing };
    struct Background {
        StatsInk ink = StatsInk::ink;
        double radius = 6;
        double horizontalPadding = 8;
        double verticalPadding = 4;
        bool operator==(const Background&) const = default;
    };

    // The other side of what a leading label marks: a label that would
    // reach past `limit` is drawn trailing at `x` instead.
    struct Turn {
        double limit = 0;
        double x = 0;
        bool operator==(const Turn&) const = default;
    };

    std::vector<StatsRun> runs;
    double x = 0;
    double y = 0;
    Anchor anchor = Anchor::leading;
    std::optional<Background> background;
    std::optional<Turn> turn;

    bool operator==(const StatsLabel&) const = default;
};

using StatsDrawItem = std::variant<StatsShape, StatsLabel>;
using StatsDrawing = std::vector<StatsDrawItem>;

}  // namespace quillbox
