/*
 * Draws the pictures of the Hi-Fi pill and its delivery card in code and pairs them with the
 * layouts that say where the parts go. make() settles the pill's geometry first, then builds
 * fonts, chassis and buttons and adds the card. Glyphs, icons and other small shapes start as text
 * rows that fromRows() turns into pixels, which stamp() and fill() combine into larger pictures.
 * Nothing touches the disk until write() saves the finished Art as PNG files beside a layout.json.
 * File names in kSprites and the keys of the images have to agree.
 */
#include "QuillboxApp/Pill/HiFiArt.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QPainter>
#include <nlohmann/json.hpp>

namespace quillbox::HiFiArt {

namespace {

using Rows = std::vector<std::string>;
using Palette = std::map<char, QColor>;

// ---------------------------------------------------------------------------
// Layout values, in art pixels from the top left of the 146 x 32 chassis.

constexpr int kWidth = 146;
constexpr int kHeight = 32;
const PillLayout::Rect kWindow{24, 4, 82, 24};  // the display glass
// The meter is measured from its bottom row up: column i starts at x = 28 + 5 i and row j at y =
// 22 - 4 j, so the top segment of the first column is at 28, 6 and the last column ends at x = 76.
// Segments of 4 x 3 in a pitch of 5 x 4 leave one pixel between them, and the padlock at x = 80
// stays clear of them.
constexpr int kColumns = 10, kRows = 5;
constexpr int kSegmentX = 28, kSegmentPitchX = 5, kSegmentW = 4;
constexpr int kSegmentBottomY = 22, kSegmentPitchY = 4, kSegmentH = 3;

// One picture's place on the chassis. The name becomes the key in the layout, the file has to be a
// key that make() fills in art.images, and the rect has the picture's own size. The glow at 6, 3
// and the lamp at 9, 6 share the centre 11, 8.
struct SpritePlace {
    const char* name;
    const char* file;
    PillLayout::Rect rect;
};
// Sprites that share a place share the rect; the layout gives each its own entry.
const SpritePlace kSprites[] = {
    {"led_glow", "led_glow.png", {6, 3, 10, 10}},  {"led_off", "led_off.png", {9, 6, 4, 4}},
    {"led_on", "led_on.png", {9, 6, 4, 4}},        {"talk_up", "talk_up.png", {4, 15, 14, 13}},
    {"talk_down", "talk_down.png", {4, 15, 14, 13}}, {"cancel", "cancel.png", {110, 9, 14, 14}},
    {"cancel_lit", "cancel_lit.png", {110, 9, 14, 14}}, {"stop", "stop.png", {127, 9, 14, 14}},
    {"stop_lit", "stop_lit.png", {127, 9, 14, 14}}, {"padlock", "padlock.png", {80, 11, 6, 9}},
};

// Colours of the amber readout and the window.
const char* const kSegmentNormal = "#ffb02e";
const char* const kSegmentHot = "#ff7a1a";
const char* const kSegmentPeak = "#ff3b1f";
const char* const kSegmentDim = "#2a2214";
const char* const kWindowBackground = "#0b0d0b";
const char* const kText = "#ffb02e";
const char* const kError = "#ff5a3c";

QColor rgb(const char* hex) { return hifiColor(hex); }

// ---------------------------------------------------------------------------
// Pixel maps: one string per row, "." transparent, other characters from
// the palette.

QImage fromRows(const Rows& rows, const Palette& palette) {
    // The longest row sets the width, and shorter rows stay transparent at their right end. A
    // character missing from the palette is skipped too, not just the dot, so a mistyped one
    // leaves a hole rather than an error; cardFrame() uses this for its middle.
    const int h = static_cast<int>(rows.size());
    int w = 0;
    for (const auto& row : rows) w = std::max(w, static_cast<int>(row.size()));
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < static_cast<int>(rows[y].size()); ++x) {
            const auto found = palette.find(rows[y][x]);
            if (found != palette.end()) image.setPixelColor(x, y, found->second);
        }
    }
    return image;
}

void stamp(QImage& target, const QImage& image, int x, int y) {
    QPainter painter(&target);
    painter.drawImage(x, y, image);
}

// Replaces pixels, alpha included, where stamp() blends. Parts outside the image are cut off, and
// a width or height of zero or less draws nothing.
void fill(QImage& image, int x, int y, int w, int h, const QColor& colour) {
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx)
            if (xx >= 0 && yy >= 0 && xx < image.width() && yy < image.height()) image.setPixelColor(xx, yy, colour);
}

// ---------------------------------------------------------------------------
// Glyphs. Cell 0 of every font is its neutral fallback, listed as U+FFFD.

const char* const kFallback = "\xEF\xBF\xBD";

// The character is UTF-8 text of one or more bytes and has to be set by the time font() appends it
// to a string. Just the pointer is kept, so it must point at something that outlives the glyph,
// such as a literal. Rows are drawn from the cell's left edge, so a smaller advance cuts blank
// columns at the right: the full stop advances 1 of 5.
struct Glyph {
    const char* character;
    Rows rows;
    int advance = -1;  // -1: the cell width
};

// The 5 x 7 text font: the pill's message line and the Hi-Fi card's window
// and button labels. U+E001 is the ear of the card's title plate.
const std::vector<Glyph>& fiveBySeven() {
    // The order here is the order of the atlas cells and of the characters in the layout, since
    // font() derives both from this list; a new glyph can go anywhere after the first. There are
    // no lower-case letters, so text has to be upper-cased before it is looked up or it ends in
    // the fallback.
    static const std::vector<Glyph> glyphs = {
        {kFallback, {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"}},
        {" ", {".....", ".....", ".....", ".....", ".....", ".....", "....."}, 3},
        {"A", {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {"B", {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
        {"C", {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
        {"D", {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
        {"E", {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
        {"F", {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
        {"G", {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
        {"H", {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {"I", {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
        {"J", {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
        {"K", {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
        {"L", {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
        {"M", {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
        {"N", {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
        {"O", {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {"P", {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
        {"Q", {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
        {"R", {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
        {"S", {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
        {"T", {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
        {"U", {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {"V", {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
        {"W", {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
        {"X", {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
        {"Y", {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
        {"Z", {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
        {"0", {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
        {"1", {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
        {"2", {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
        {"3", {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
        {"4", {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
        {"5", {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
        {"6", {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
        {"7", {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
        {"8", {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
        {"9", {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
        {".", {".....", ".....", ".....", ".....", ".....", ".....", "#...."}, 1},
        {",", {".....", ".....", ".....", ".....", ".....", ".#...", "#...."}, 2},
        {":", {".....", ".....", "#....", ".....", ".....", "#....", "....."}, 1},
        {";", {".....", ".....", ".#...", ".....", ".....", ".#...", "#...."}, 2},
        {"!", {"#....", "#....", "#....", "#....", "#....", ".....", "#...."}, 1},
        {"?", {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
        {"'", {"#....", "#....", ".....", ".....", ".....", ".....", "....."}, 1},
        {"\"", {"#.#..", "#.#..", ".....", ".....", ".....", ".....", "....."}, 3},
        {"-", {".....", ".....", ".....", "####.", ".....", ".....", "....."}, 4},
        {"+", {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
        {"/", {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
        {"(", {"..#..", ".#...", "#....", "#....", "#....", ".#...", "..#.."}, 3},
        {")", {"#....", ".#...", "..#..", "..#..", "..#..", ".#...", "#...."}, 3},
        {"&", {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"}},
        {"%", {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"}},
        {"#", {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."}},
        {"@", {".###.", "#...#", "#.###", "#.#.#", "#.###", "#....", ".###."}},
        {"_", {".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
        {"=", {".....", ".....", "#####", ".....", "#####", ".....", "....."}},
        {"<", {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."}, 4},
        {">", {"#....", ".#...", "..#..", "...#.", "..#..", ".#...", "#...."}, 4},
        {"*", {".....", "#.#.#", ".###.", "#####", ".###.", "#.#.#", "....."}},
        {"\xE2\x86\x92", {".....", "..#..", "...#.", "#####", "...#.", "..#..", "....."}},  // U+2192
        {"\xEE\x80\x81", {".###.", "#...#", "#.#.#", "#.#.#", "#..#.", ".#.#.", "..#.."}},  // U+E001, the ear
    };
    return glyphs;
}

// The 3 x 5 title font of the Hi-Fi card's plate.
const std::vector<Glyph>& threeByFive() {
    static const std::vector<Glyph> glyphs = {
        {kFallback, {"###", "#.#", "#.#", "#.#", "###"}},
        {" ", {"...", "...", "...", "...", "..."}, 2},
        {"A", {".#.", "#.#", "###", "#.#", "#.#"}}, {"B", {"##.", "#.#", "##.", "#.#", "##."}},
        {"C", {".##", "#..", "#..", "#..", ".##"}}, {"D", {"##.", "#.#", "#.#", "#.#", "##."}},
        {"E", {"###", "#..", "##.", "#..", "###"}}, {"F", {"###", "#..", "##.", "#..", "#.."}},
        {"G", {".##", "#..", "#.#", "#.#", ".##"}}, {"H", {"#.#", "#.#", "###", "#.#", "#.#"}},
        {"I", {"###", ".#.", ".#.", ".#.", "###"}}, {"J", {"..#", "..#", "..#", "#.#", ".#."}},
        {"K", {"#.#", "#.#", "##.", "#.#", "#.#"}}, {"L", {"#..", "#..", "#..", "#..", "###"}},
        {"M", {"#.#", "###", "###", "#.#", "#.#"}}, {"N", {"##.", "#.#", "#.#", "#.#", "#.#"}},
        {"O", {".#.", "#.#", "#.#", "#.#", ".#."}}, {"P", {"##.", "#.#", "##.", "#..", "#.."}},
        {"Q", {".#.", "#.#", "#.#", "##.", ".##"}}, {"R", {"##.", "#.#", "##.", "#.#", "#.#"}},
        {"S", {".##", "#..", ".#.", "..#", "##."}}, {"T", {"###", ".#.", ".#.", ".#.", ".#."}},
        {"U", {"#.#", "#.#", "#.#", "#.#", "###"}}, {"V", {"#.#", "#.#", "#.#", "#.#", ".#."}},
        {"W", {"#.#", "#.#", "###", "###", "#.#"}}, {"X", {"#.#", "#.#", ".#.", "#.#", "#.#"}},
        {"Y", {"#.#", "#.#", ".#.", ".#.", ".#."}}, {"Z", {"###", "..#", ".#.", "#..", "###"}},
        {"0", {"###", "#.#", "#.#", "#.#", "###"}}, {"1", {".#.", "##.", ".#.", ".#.", "###"}},
        {"2", {"##.", "..#", ".#.", "#..", "###"}}, {"3", {"##.", "..#", ".#.", "..#", "##."}},
        {"4", {"#.#", "#.#", "###", "..#", "..#"}}, {"5", {"###", "#..", "##.", "..#", "##."}},
        {"6", {".##", "#..", "###", "#.#", "###"}}, {"7", {"###", "..#", ".#.", ".#.", ".#."}},
        {"8", {"###", "#.#", "###", "#.#", "###"}}, {"9", {"###", "#.#", "###", "..#", "##."}},
        {".", {"...", "...", "...", "...", "#.."}, 1},   {",", {"...", "...", "...", ".#.", "#.."}, 2},
        {":", {"...", "#..", "...", "#..", "..."}, 1},   {"!", {"#..", "#..", "#..", "...", "#.."}, 1},
        {"?", {"##.", "..#", ".#.", "...", ".#."}},      {"'", {"#..", "#..", "...", "...", "..."}, 1},
        {"\"", {"#.#", "#.#", "...", "...", "..."}},    {"-", {"...", "...", "###", "...", "..."}},
        {"/", {"..#", "..#", ".#.", "#..", "#.."}},      {"+", {"...", ".#.", "###", ".#.", "..."}},
        {"(", {".#.", "#..", "#..", "#..", ".#."}, 2},   {")", {"#..", ".#.", ".#.", ".#.", "#.."}, 2},
        {"&", {".#.", "#.#", ".#.", "#.#", ".##"}},
    };
    return glyphs;
}

// Seven-segment digits for the clock, drawn from their segments at a cell
// size: a top, b top right, c bottom right, d bottom, e bottom left, f top
// left, g middle.
std::vector<Glyph> sevenSegment(int w, int h) {
    // With h = 9 the middle is row 4: the bars lie in rows 0, 4 and 8 and the uprights in rows 1
    // to 3 and 5 to 7. Bars leave out the first and last column, so segments do not share pixels
    // and the corners stay dark. The height has to be at least 5, or the colon's dots at middle -
    // 2 and middle + 2 would fall outside the cell.
    const int middle = h / 2;
    const auto draw = [&](const std::string& segments) {
        Rows rows(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
        const auto horizontal = [&](int y) {
            for (int x = 1; x < w - 1; ++x) rows[y][x] = '#';
        };
        const auto vertical = [&](int x, int from, int to) {
            for (int y = from; y <= to; ++y) rows[y][x] = '#';
        };
        for (char s : segments) {
            switch (s) {
                case 'a': horizontal(0); break;
                case 'b': vertical(w - 1, 1, middle - 1); break;
                case 'c': vertical(w - 1, middle + 1, h - 2); break;
                case 'd': horizontal(h - 1); break;
                case 'e': vertical(0, middle + 1, h - 2); break;
                case 'f': vertical(0, 1, middle - 1); break;
                case 'g': horizontal(middle); break;
            }
        }
        return rows;
    };
    std::vector<Glyph> glyphs{{kFallback, draw("g")}};
    const char* const digits[] = {"abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"};
    for (int d = 0; d < 10; ++d) glyphs.push_back({nullptr, draw(digits[d])});
    static const char* const digitNames[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // Digits sit one cell after their value because cell 0 is the fallback dash: 0 is in cell 1
    // and 9 in cell 10. The names are filled in here, before font() can read the null pointers
    // left by the loop above.
    for (int d = 0; d < 10; ++d) glyphs[static_cast<std::size_t>(d) + 1].character = digitNames[d];
    Rows colon(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
    colon[static_cast<std::size_t>(middle - 2)][0] = '#';
    colon[static_cast<std::size_t>(middle + 2)][0] = '#';
    glyphs.push_back({":", colon, 1});
    return glyphs;
}

// One atlas row of cells and the layout entry that describes it.
std::pair<PillLayout::FontSpec, QImage> font(const char* file, int cellWidth, int cellHeight, int gap,
                                             const std::vector<Glyph>& glyphs) {
    // The characters and advances are gathered glyph by glyph below. The text runs in cell order,
    // but a character's place has to be counted in code points, not bytes: the fallback takes
    // three bytes and one cell.
    PillLayout::FontSpec spec{file, cellWidth, cellHeight, gap, "", {}};
    QImage atlas(cellWidth * static_cast<int>(glyphs.size()), cellHeight, QImage::Format_ARGB32);
    atlas.fill(Qt::transparent);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& glyph = glyphs[i];
        spec.chars += glyph.character;
        if (glyph.advance >= 0) spec.advances.emplace_back(glyph.character, glyph.advance);
        // Drawn in plain white on transparent, so the atlas holds shapes and none of the layout's
        // colours. A row longer than the cell would run into the next glyph.
        stamp(atlas, fromRows(glyph.rows, {{'#', Qt::white}}), static_cast<int>(i) * cellWidth, 0);
    }
    return {std::move(spec), std::move(atlas)};
}

// ---------------------------------------------------------------------------
// Sprites.

// The lamp, 4 x 4 like the LED of the Hi-Fi card's title plate (which tints
// "led_on" and lights its pixel (1, 1)).
QImage lamp(bool lit) {
    // Both states use the same shape, so switching the lamp changes colours and nothing else. The
    // x in the second row is the light spot at (1, 1), and the corners stay transparent to show
    // the socket.
    const Rows rows = {".oo.", "oxoo", "oooo", ".oo."};
    if (lit) return fromRows(rows, {{'o', rgb("#ff3b2f")}, {'x', rgb("#ffd7cf")}});
    return fromRows(rows, {{'o', rgb("#4a1c19")}, {'x', rgb("#7a3b33")}});
}

// A soft red halo, 10 x 10, strongest at the lamp.
QImage glow() {
    const Rows rows = {
        "...1111...", ".11222211.", ".12333321.", "1233443321", "1234444321",
        "1234444321", "1233443321", ".12333321.", ".11222211.", "...1111...",
    };
    QColor red = rgb("#ff3b2f");
    Palette palette;
    const int alphas[] = {28, 56, 92, 130};
    // Levels 1 to 4 become the characters of the rows above, the same red at alphas from 28 to 130
    // of 255, so even the core is see-through. The 4s fill columns 3 to 6, just where the lamp
    // lies, as it starts 3 pixels in from the halo's edge.
    for (int level = 0; level < 4; ++level) {
        red.setAlpha(alphas[level]);
        palette[static_cast<char>('1' + level)] = red;
    }
    return fromRows(rows, palette);
}

// A square push button w x h: a rim, a cap lit from above and a glyph centred
// on it; a held button is darker and its glyph sits one pixel lower.
QImage button(int w, int h, const QColor& cap, const QColor& high, const QColor& low, const Rows& glyph,
              const QColor& ink, bool held) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QColor rim = rgb("#1c1d20");
    // Two crossing rectangles make the rim and leave the four corner pixels transparent; the cap
    // then covers what lies inside the outer pixel.
    fill(image, 1, 0, w - 2, h, rim);
    fill(image, 0, 1, w, h - 2, rim);
    fill(image, 1, 1, w - 2, h - 2, cap);
    // Holding swaps the light and dark edges. The darker cap that goes with it comes from the
    // caller: make() passes another colour for talk_down.
    fill(image, 2, 1, w - 4, 1, held ? low : high);
    fill(image, 2, h - 2, w - 4, 1, held ? high : low);
    const int gw = static_cast<int>(glyph.front().size()), gh = static_cast<int>(glyph.size());
    // Whole-number division puts a spare pixel at the right or bottom: the 5 x 7 microphone on the
    // 14 x 13 button goes to 4, 3 and, when held, to 4, 4. The width is that of the glyph's first
    // row, so its rows should be equally long.
    stamp(image, fromRows(glyph, {{'#', ink}}), (w - gw) / 2, (h - gh) / 2 + (held ? 1 : 0));
    return image;
}

const Rows& microphone() {
    static const Rows rows = {".###.", ".#.#.", ".###.", "#.#.#", ".###.", "..#..", ".###."};
    return rows;
}
const Rows& cross() {
    static const Rows rows = {"#...#", ".#.#.", "..#..", ".#.#.", "#...#"};
    return rows;
}
const Rows& square() {
    static const Rows rows = {"#####", "#####", "#####", "#####", "#####"};
    return rows;
}

QImage padlock() {
    return fromRows({".####.", ".#..#.", ".#..#.", "######", "######", "###.##", "##..##", "######", "######"},
                    {{'#', rgb("#d9dee6")}});
}

// ---------------------------------------------------------------------------
// The chassis: a brushed-metal body with rounded corners, the recessed
// display glass with the unlit segments printed dim, and wells for the lamp
// and the buttons.

int noise(int x, int y) {
    // Dividing x by 5 gives five neighbouring pixels the same value, which makes the short streaks
    // of brushed metal: x from 10 to 14 agree within a row. The arithmetic is unsigned because it
    // is meant to wrap, which would be undefined for int. The remainder 0 to 8, less 4, gives -4
    // to 4. It depends on x and y alone, so each run draws the same chassis.
    unsigned v = static_cast<unsigned>(x / 5) * 374761393u + static_cast<unsigned>(y) * 668265263u;
    v = (v ^ (v >> 13)) * 1274126177u;
    return static_cast<int>((v ^ (v >> 16)) % 9) - 4;
}

QColor shade(const QColor& base, int delta) {
    return QColor(std::clamp(base.red() + delta, 0, 255), std::clamp(base.green() + delta, 0, 255),
                  std::clamp(base.blue() + delta, 0, 255));
}

// A rectangle's inner bevel: dark top and left, light bottom and right.
void recess(QImage& image, const PillLayout::Rect& r, const QColor& dark, const QColor& light) {
    // The bevel is a ring one pixel outside the rectangle, so filling the rectangle later leaves
    // it intact. The light sides are drawn last and so take the top right and bottom left corners.
    const int x = static_cast<int>(r.x), y = static_cast<int>(r.y), w = static_cast<int>(r.w), h = static_cast<int>(r.h);
    fill(image, x - 1, y - 1, w + 2, 1, dark);
    fill(image, x - 1, y - 1, 1, h + 2, dark);
    fill(image, x - 1, y + h, w + 2, 1, light);
    fill(image, x + w, y - 1, 1, h + 2, light);
}

QImage chassis(const std::vector<std::vector<PillLayout::Rect>>& segments) {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Rows 0-2 and their mirror start further in: the rounded corners.
    const int inset[] = {3, 1, 1};
    const QColor edge = rgb("#1b1c1f");
    const QColor top = rgb("#cdd0d5"), bottom = rgb("#8b8f96");
    for (int y = 0; y < kHeight; ++y) {
        // Counts rows from the nearer end, so that the bottom corners mirror the top ones: y = 31
        // is row 0 and y = 29 is row 2.
        const int row = std::min(y, kHeight - 1 - y);
        const int in = row < 3 ? inset[row] : 0;
        const double t = static_cast<double>(y) / (kHeight - 1);
        const QColor base(static_cast<int>(top.red() + (bottom.red() - top.red()) * t),
                          static_cast<int>(top.green() + (bottom.green() - top.green()) * t),
                          static_cast<int>(top.blue() + (bottom.blue() - top.blue()) * t));
        for (int x = in; x < kWidth - in; ++x) {
            // The last condition closes the outline at the corners. In row 1 the metal starts at x
            // = 1 while the row above starts at x = 3, so x = 2 has nothing above it and needs the
            // edge colour although it is not the first pixel of its row.
            const bool border = y == 0 || y == kHeight - 1 || x == in || x == kWidth - 1 - in ||
                                (row < 3 && (x < inset[std::max(row - 1, 0)] || x >= kWidth - inset[std::max(row - 1, 0)]));
            image.setPixelColor(x, y, border ? edge : shade(base, noise(x, y)));
        }
    }
    fill(image, 3, 1, kWidth - 6, 1, rgb("#eef0f3"));           // the top highlight
    fill(image, 3, kHeight - 2, kWidth - 6, 1, rgb("#6a6e75"));  // the bottom shadow

    recess(image, kWindow, rgb("#4a4d53"), rgb("#e4e6ea"));
    fill(image, static_cast<int>(kWindow.x), static_cast<int>(kWindow.y), static_cast<int>(kWindow.w),
         static_cast<int>(kWindow.h), rgb(kWindowBackground));
    fill(image, static_cast<int>(kWindow.x), static_cast<int>(kWindow.y), static_cast<int>(kWindow.w), 1,
         rgb("#151815"));
    // Taken from the layout's own rectangles, so the printed segments match the places the layout
    // gives for the meter. An empty list would leave the glass blank, which is why make() fills
    // the meter before it calls this.
    for (const auto& column : segments)
        for (const auto& r : column)
            fill(image, static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w), static_cast<int>(r.h),
                 rgb("#1a1d1a"));

    // The lamp's socket, the talk button's well and the two button wells.
    const QColor well = rgb("#3c3f45"), wellLight = rgb("#d7dade");
    stamp(image, fromRows({".####.", "#....#", "#....#", "#....#", "#....#", ".####."}, {{'#', well}}), 8, 5);
    // These three rectangles repeat the talk, cancel and stop places in kSprites; moving a button
    // means changing both, or it will sit beside its well. The socket above is the lamp's 4 x 4
    // place with one pixel more on each side.
    recess(image, {4, 15, 14, 13}, well, wellLight);
    recess(image, {110, 9, 14, 14}, well, wellLight);
    recess(image, {127, 9, 14, 14}, well, wellLight);
    return image;
}

// ---------------------------------------------------------------------------
// The delivery card: a brushed frame nine-sliced over the card, a dark
// engraved plate, the display window's bezel and glass, dark push buttons
// and the 9 x 9 close control. Metrics in art pixels of the 224 wide card;
// the title line is the 5 high "f3", the window's text the 7 high "f5".

// A body of `rows` (one string per row) whose middle is filled with brushed
// metal, so tiles of it repeat without a seam.
QImage cardFrame() {
    const Rows rows = {
        "..eeeeeeeeeeee..", ".ehhhhhhhhhhhhe.", "ehmmmmmmmmmmmmle", "ehmmmmmmmmmmmmle",
        "ehmmmmmmmmmmmmle", "ehmmmmmmmmmmmmle", "ehmmmmmmmmmmmmle", "ehmmmmmmmmmmmmle",
        "ehmmmmmmmmmmmmle", "ehmmmmmmmmmmmmle", "ehmmmmmmmmmmmmle", "ehmmmmmmmmmmmmle",
        "ehmmmmmmmmmmmmle", "ehmmmmmmmmmmmmle", ".elllllllllllle.", "..eeeeeeeeeeee..",
    };
    QImage image = fromRows(rows, {{'e', rgb("#1b1c1f")}, {'h', rgb("#e9ebef")}, {'l', rgb("#7a7e86")}});
    // The palette has no m, so the middle is still transparent here and gets its metal from this
    // loop. The term (x + 2 * y) % 3 - 1 gives -1, 0 or 1, a fine slanting pattern: pixel (2, 2)
    // gets 6 % 3 - 1 = -1.
    for (int y = 2; y < 14; ++y)
        for (int x = 2; x < 14; ++x) image.setPixelColor(x, y, shade(rgb("#b4b8be"), (x + 2 * y) % 3 - 1));
    return image;
}

QImage cardWindow() {
    // Frame, shade and glass edge take three pixels at the left and top, matching the slices of 3
    // in addCard(). What lies between the slices is the plain k colour, so it can be enlarged
    // without showing.
    const Rows rows = {
        "dddddddddd", "dssssssssl", "dsgggggggl", "dsgkkkkkgl", "dsgkkkkkgl",
        "dsgkkkkkgl", "dsgkkkkkgl", "dsgkkkkkgl", "dsgggggggl", "dlllllllll",
    };
    return fromRows(rows, {{'d', rgb("#45484e")},
                           {'l', rgb("#e2e4e8")},
                           {'s', rgb("#16181a")},
                           {'g', rgb("#0e100e")},
                           {'k', rgb("#0b0d0b")}});
}

// A push button 12 x 14: rim, dark cap lit from above; held, the light
// moves to the bottom.
QImage cardButton(bool held) {
    QImage image(12, 14, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    fill(image, 1, 0, 10, 14, rgb("#141517"));
    fill(image, 0, 1, 12, 12, rgb("#141517"));
    fill(image, 1, 1, 10, 12, held ? rgb("#2f3237") : rgb("#3b3e44"));
    fill(image, 2, 1, 8, 1, held ? rgb("#26282c") : rgb("#5c6068"));
    fill(image, 2, 12, 8, 1, held ? rgb("#4a4e55") : rgb("#26282c"));
    return image;
}

QImage cardClose(bool held) {
    const Rows rows = {
        ".rrrrrrr.", "rcccccccr", "rcx...xcr", "rc.x.x.cr", "rc..x..cr",
        "rc.x.x.cr", "rcx...xcr", "rcccccccr", ".rrrrrrr.",
    };
    QImage image = fromRows(rows, {{'r', rgb("#141517")},
                                   {'c', held ? rgb("#2f3237") : rgb("#3b3e44")},
                                   {'.', Qt::transparent},
                                   {'x', held ? rgb("#a7abb2") : rgb("#d6dae0")}});
    // The dot stands for two things in these rows: the clear corners and the cap around the cross.
    // The palette can give it just one meaning, so the dots of the inner 7 x 7 are painted in the
    // cap colour afterwards.
    for (int y = 1; y < 8; ++y)
        for (int x = 1; x < 8; ++x)
            if (rows[y][x] == '.') image.setPixelColor(x, y, held ? rgb("#2f3237") : rgb("#3b3e44"));
    return image;
}

// The pictures are made before the sprite entries, which read width and height from them and so
// cannot disagree with them. The layout is stored as finished JSON text, unlike the pill's, which
// write() encodes.
void addCard(Art& art) {
    using json = nlohmann::json;
    const auto slices = [](int l, int t, int r, int b) { return json{{"left", l}, {"top", t}, {"right", r}, {"bottom", b}}; };
    const auto sprite = [](const char* file, const QImage& image) {
        return json{{"file", file}, {"w", image.width()}, {"h", image.height()}};
    };
    art.cardImages["frame.png"] = cardFrame();
    art.cardImages["close_up.png"] = cardClose(false);
    art.cardImages["close_down.png"] = cardClose(true);
    art.cardImages["button_up.png"] = cardButton(false);
    art.cardImages["button_down.png"] = cardButton(true);
    art.cardImages["vfd.png"] = cardWindow();
    json sprites = {
        {"frame", sprite("frame.png", art.cardImages["frame.png"])},
        {"close_up", sprite("close_up.png", art.cardImages["close_up.png"])},
        {"close_down", sprite("close_down.png", art.cardImages["close_down.png"])},
        {"button_up", sprite("button_up.png", art.cardImages["button_up.png"])},
        {"button_down", sprite("button_down.png", art.cardImages["button_down.png"])},
        {"vfd", sprite("vfd.png", art.cardImages["vfd.png"])},
    };
    sprites["frame"]["slices"] = slices(4, 4, 4, 4);
    sprites["button_up"]["slices"] = slices(4, 4, 4, 4);
    sprites["vfd"]["slices"] = slices(3, 3, 3, 3);
    // nlohmann::json turns a list into an object when each element is a pair that starts with a
    // string; one entry of another shape would make the whole list an array. Some numbers follow
    // the pictures: the vfd ring of 3 is its slice width, and the button height of 14 is that of
    // button_up.png. The close control's hit area of 17 x 16 is larger than its 9 x 9 picture.
    const json metrics = {
        {"title_bar", 16},
        {"margin", 6},
        {"plate", {{"x", 4}, {"y", 3}, {"h", 11}, {"pad_x", 3}, {"led_gap", 4}}},
        {"close", {{"right", 5}, {"y", 4}, {"hit_w", 17}, {"hit_h", 16}}},
        {"vfd",
         {{"gap_top", 2}, {"ring", 3}, {"pad_x", 4}, {"pad_y", 3}, {"line_gap", 2}, {"bar_gap", 3}, {"bar_h", 3},
          {"bar_seg_w", 3}, {"bar_seg_gap", 1}}},
        {"button", {{"h", 14}, {"min_w", 40}, {"pad_x", 6}, {"gap", 4}, {"gap_top", 4}, {"label_pressed_dy", 1}}},
        {"bottom_pad", 6},
        {"max_lines", 4},
    };
    // Several of these repeat colours written as literals elsewhere, for example led_on and led_hi
    // in lamp() and vfd in kText, so a new tint has to be changed in both places.
    const json colors = {
        {"metal", "#2e3136"},    {"metal_hi", "#8a8e96"}, {"metal_lo", "#1e2024"}, {"metal_edge", "#141517"},
        {"engrave", "#15171a"},  {"engrave_dim", "#5d6168"}, {"engrave_hi", "#d6dae0"}, {"cap", "#3b3e44"},
        {"cap_hi", "#5c6068"},   {"cap_lo", "#26282c"},   {"ink", "#9a9ea5"},      {"vfd_bg", "#0b0d0b"},
        {"vfd", "#ffb02e"},      {"led_on", "#ff3b2f"},   {"led_hi", "#ffd7cf"},   {"seg_off", "#2a2214"},
    };
    art.cardLayout = json{{"sprites", sprites}, {"metrics", metrics}, {"colors", colors}}.dump(2) + "\n";
}

}  // namespace

Art make() {
    Art art;
    PillLayout& layout = art.layout;
    layout.size = {kWidth, kHeight};
    layout.chassis = "chassis.png";
    for (const SpritePlace& place : kSprites)
        layout.sprites[place.name] = {place.file, place.rect.x, place.rect.y, place.rect.w, place.rect.h};
    layout.window = kWindow;
    layout.meter.columns = kColumns;
    layout.meter.segmentsPerColumn = kRows;
    // For i = 2 and j = 3 the segment lands at x = 28 + 10 = 38 and y = 22 - 12 = 10. Each column
    // lists its rows from the bottom up, and rowTiers below has one name per row: three normal,
    // then hot, then peak. Changing kRows needs a change there too.
    for (int i = 0; i < kColumns; ++i) {
        auto& column = layout.meter.segments.emplace_back();
        for (int j = 0; j < kRows; ++j)
            column.push_back({kSegmentX + kSegmentPitchX * i, kSegmentBottomY - kSegmentPitchY * j, kSegmentW, kSegmentH});
    }
    layout.meter.rowTiers = {"normal", "normal", "normal", "hot", "peak"};
    layout.text.timer = {82, 11, 22, "clock"};
    // The locked timer starts six pixels further right and uses the narrow digits, because the
    // padlock covers x = 80 to 85 and would overlap the usual timer at 82.
    layout.text.timerLocked = {88, 11, 17, "clock_narrow"};
    layout.text.message = {27, 12, 76, "f5"};
    layout.colors = {kSegmentNormal, kSegmentHot, kSegmentPeak, kSegmentDim, kWindowBackground, kText, kError};

    const auto addFont = [&](const char* name, std::pair<PillLayout::FontSpec, QImage> made) {
        // The picture is moved out first and the spec last, since the spec's file name is still
        // needed here as the key.
        art.images[made.first.file] = std::move(made.second);
        layout.fonts[name] = std::move(made.first);
    };
    addFont("clock", font("clock.png", 5, 9, 1, sevenSegment(5, 9)));
    addFont("clock_narrow", font("clock_narrow.png", 4, 9, 1, sevenSegment(4, 9)));
    addFont("f5", font("f5.png", 5, 7, 1, fiveBySeven()));
    addFont("f3", font("f3.png", 3, 5, 1, threeByFive()));

    art.images["chassis.png"] = chassis(layout.meter.segments);
    art.images["led_off.png"] = lamp(false);
    art.images["led_on.png"] = lamp(true);
    art.images["led_glow.png"] = glow();
    const QColor talkCap = rgb("#c4c7cc"), talkHigh = rgb("#eceef1"), talkLow = rgb("#8d9097");
    art.images["talk_up.png"] = button(14, 13, talkCap, talkHigh, talkLow, microphone(), rgb("#3a3d42"), false);
    art.images["talk_down.png"] =
        button(14, 13, rgb("#a9acb2"), talkHigh, talkLow, microphone(), rgb("#2a2c30"), true);
    const QColor darkCap = rgb("#3b3e44"), darkHigh = rgb("#5c6068"), darkLow = rgb("#26282c");
    const QColor darkInk = rgb("#9a9ea5");
    art.images["cancel.png"] = button(14, 14, darkCap, darkHigh, darkLow, cross(), darkInk, false);
    art.images["cancel_lit.png"] = button(14, 14, rgb("#4a4640"), rgb("#6e675c"), darkLow, cross(), rgb("#ffb02e"), false);
    art.images["stop.png"] = button(14, 14, darkCap, darkHigh, darkLow, square(), darkInk, false);
    art.images["stop_lit.png"] = button(14, 14, rgb("#4a403f"), rgb("#6e5c5a"), darkLow, square(), rgb("#ff3b2f"), false);
    art.images["padlock.png"] = padlock();
    addCard(art);
    return art;
}

namespace {

void writeFolder(const std::filesystem::path& folder, const std::string& layout,
                 const std::map<std::string, QImage>& images) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path layoutFile = folder / "layout.json";
    {
        std::ofstream out(layoutFile, std::ios::binary | std::ios::trunc);
        out << layout;
        // Closed before the check because text may still sit in the stream's buffer, and a full
        // disk may not show until it is flushed. Binary mode keeps the line ends the same on each
        // platform.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + layoutFile.string());
    }
    for (const auto& [file, image] : images) {
        const std::filesystem::path path = folder / file;
        // save() reports failure by returning false, which is turned into an exception here. Files
        // written before that stay on disk, so a failed run can leave the folder partly filled.
        if (!image.save(QString::fromStdString(path.string()), "PNG"))
            throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace

void write(const Art& art, const std::filesystem::path& folder) {
    writeFolder(folder, art.layout.encode().dump(2) + "\n", art.images);
    // The card gets a subfolder of its own, so that its layout.json does not replace the pill's.
    // With an empty card layout no card folder is written, even if there are card pictures.
    if (!art.cardLayout.empty()) writeFolder(folder / "card", art.cardLayout, art.cardImages);
}

}  // namespace quillbox::HiFiArt
