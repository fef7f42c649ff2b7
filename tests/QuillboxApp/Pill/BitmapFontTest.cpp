#include <gtest/gtest.h>

#include <QImage>

#include "QuillboxApp/Pill/BitmapFont.hpp"

namespace quillbox {
namespace {

// An atlas of `cells` cells, 5 x 7 pixels each, every cell fully opaque in
// its own green so a test can tell which cell was drawn where.
QImage atlas(int cells, int cellWidth = 5) {
    QImage image(cells * cellWidth, 7, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int c = 0; c < cells; ++c) {
        for (int x = 0; x < cellWidth; ++x) {
            for (int y = 0; y < 7; ++y) image.setPixelColor(c * cellWidth + x, y, QColor(10, 40 * (c + 1), 10));
        }
    }
    return image;
}

BitmapFont font(const std::string& chars, std::vector<std::pair<std::string, std::int64_t>> advances = {},
                int atlasCells = -1) {
    BitmapFont result;
    result.metrics = BitmapFont::Metrics::make(5, 7, 1, chars, advances);
    result.atlas = atlas(atlasCells < 0 ? static_cast<int>(result.metrics.chars.size()) : atlasCells);
    return result;
}

TEST(BitmapFont, LayoutAdvancesByCellOrOverrideAndGap) {
    struct Case {
        std::string chars;
        std::vector<std::pair<std::string, std::int64_t>> advances;
        std::string text;
        std::vector<BitmapFont::Placed> placed;
        std::int64_t width;
    } cases[] = {
        {"?AB", {}, "AB", {{1, 0}, {2, 6}}, 11},
        {"?I", {{"I", 3}}, "II", {{1, 0}, {1, 4}}, 7},
        {"?AB", {}, "", {}, 0},
        {"?A", {}, "a", {{1, 0}}, 5},               // lower case finds the capital
        {"?S", {}, "\xC3\x9F", {{0, 0}}, 5},        // sharp s upper-cases to SS: fallback glyph
        {"?A", {}, "#", {{0, 0}}, 5},
        {"?AA", {}, "A", {{1, 0}}, 5},              // a repeated character keeps its first cell
        {"?I", {{"Ixx", 2}, {"Iy", 4}}, "I", {{1, 0}}, 2},  // same first character: the first key wins
        {"?I", {{"", 9}}, "I", {{1, 0}}, 5},         // an empty key is skipped
        {"", {}, "AB", {}, 0},                      // a font without characters lays out nothing
        {"?e\xCC\x81", {}, "e\xCC\x81", {{1, 0}}, 5},  // a cluster is one character
    };
    for (const auto& c : cases) {
        const BitmapFont f = font(c.chars, c.advances);
        EXPECT_EQ(f.layout(c.text), c.placed) << c.chars << " / " << c.text;
        EXPECT_EQ(f.width(c.text), c.width) << c.chars << " / " << c.text;
    }
}

TEST(BitmapFont, RenderTintsTheAtlasAlphaAndDrawsFullCellsInOrder) {
    BitmapFont f = font("?AB");
    // Give cell B a transparent last column to show the mask at work.
    for (int y = 0; y < 7; ++y) f.atlas.setPixelColor(14, y, Qt::transparent);
    const auto image = f.render("AB", QColor(200, 30, 60));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(11, 7));
    EXPECT_EQ(image->pixelColor(0, 3), QColor(200, 30, 60));  // atlas green never shows
    EXPECT_EQ(image->pixelColor(5, 3).alpha(), 0);              // the gap
    EXPECT_EQ(image->pixelColor(9, 3), QColor(200, 30, 60));
    EXPECT_EQ(image->pixelColor(10, 3).alpha(), 0);             // B's transparent column

    // A narrow advance: the next glyph is drawn over the previous cell's right part.
    BitmapFont narrow = font("?IW", {{"I", 2}});
    for (int y = 0; y < 7; ++y) narrow.atlas.setPixelColor(9, y, Qt::transparent);  // I's last column
    const auto overlapped = narrow.render("IW", Qt::white);
    ASSERT_TRUE(overlapped);
    EXPECT_EQ(overlapped->width(), 8);
    EXPECT_EQ(overlapped->pixelColor(2, 0).alpha(), 255);  // I's own column
    EXPECT_EQ(overlapped->pixelColor(4, 0).alpha(), 255);  // W drawn over I's transparent column
}

TEST(BitmapFont, NothingToDrawRendersNothing) {
    EXPECT_FALSE(font("?A").render("", Qt::white));
    EXPECT_FALSE(font("?I", {{"I", 0}}).render("I", Qt::white));  // only glyph has advance 0
    EXPECT_FALSE(font("").render("A", Qt::white));
    BitmapFont flat = font("?A");
    flat.metrics.cellHeight = 0;
    EXPECT_FALSE(flat.render("A", Qt::white));

    // A glyph whose cell lies outside the atlas draws nothing but still advances.
    const BitmapFont short_ = font("?AB", {}, 2);
    const auto image = short_.render("BA", Qt::white);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 11);
    EXPECT_EQ(image->pixelColor(2, 3).alpha(), 0);
    EXPECT_EQ(image->pixelColor(8, 3).alpha(), 255);
}

}  // namespace
}  // namespace quillbox
