/*
 * Checks the HiFi card's logic without widgets: decoding layout.json, nine-slice drawing, loading
 * the art, frame arithmetic, and folding and wrapping of text. Decoding tests parse the shipped
 * layout and break one value per case, while loading tests damage a copy on disk, so the committed
 * resources are read but not changed. Layout tests use metrics written out here, which keeps their
 * expected numbers independent of the shipped file. Canvas tests draw an image whose pixel values
 * tell which source pixel they came from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "QuillboxApp/Cards/HiFiCardAssets.hpp"
#include "QuillboxApp/Cards/HiFiCardLayout.hpp"
#include "QuillboxApp/Cards/HiFiCardText.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using json = nlohmann::json;

// QB_TEST_SOURCE_DIR has to be set when the tests run: getenv gives null for an unset variable,
// and a path cannot be built from a null pointer.
std::filesystem::path hifiCardSourceResources() {
    return std::filesystem::path(std::getenv("QB_TEST_SOURCE_DIR")) / "resources";
}

json hifiCardShippedLayout() {
    std::ifstream in(hifiCardSourceResources() / "Pill" / "hifi" / "card" / "layout.json");
    return json::parse(in);
}

// Every object key of a file turned into its field name.
json hifiCardWithFieldNames(const json& j, bool inSprites = false) {
    if (!j.is_object()) return j;
    json out = json::object();
    // The flag covers one level. Names directly under "sprites" are kept, while the keys inside a
    // sprite are converted again, because the nested call gets true only for the value of a
    // "sprites" key.
    for (const auto& [key, value] : j.items())
        out[inSprites ? key : fieldNameFromSnakeCase(key)] = hifiCardWithFieldNames(value, key == "sprites");
    return out;
}

TEST(HiFiCardSpecTest, SnakeCaseAndFieldNamesDecodeAlike) {
    const json snake = hifiCardShippedLayout();
    const json fields = hifiCardWithFieldNames(snake);
    // Guards for the comparison below: if the renaming had changed nothing, equal results would
    // prove nothing.
    ASSERT_TRUE(fields["metrics"].contains("titleBar"));
    ASSERT_TRUE(fields["metrics"]["button"].contains("labelPressedDy"));
    ASSERT_TRUE(fields["sprites"].contains("close_up"));  // sprite names stay
    EXPECT_EQ(HiFiCardSpec::decode(snake), HiFiCardSpec::decode(fields));
    const HiFiCardSpec spec = HiFiCardSpec::decode(snake);
    EXPECT_EQ(spec.metrics.vfd.barSegW, snake["metrics"]["vfd"]["bar_seg_w"].get<std::int64_t>());
    EXPECT_NO_THROW(spec.checkMetrics());
    // Capitals are lowered before the parts are joined, and underscores at either end are kept, so
    // "_pad_x_" loses only its inner one.
    EXPECT_EQ(fieldNameFromSnakeCase("bar_seg_w"), "barSegW");
    EXPECT_EQ(fieldNameFromSnakeCase("BAR_SEG"), "barSeg");
    EXPECT_EQ(fieldNameFromSnakeCase("_pad_x_"), "_padX_");
}

TEST(HiFiCardSpecTest, ExtrasIgnoredAndSlicesOptional) {
    json j = hifiCardShippedLayout();
    j["extra"] = 1;
    j["metrics"]["plate"]["extra"] = "x";
    j["sprites"]["seventh"] = {{"file", "x.png"}, {"w", 1}, {"h", 1}};
    // Null counts as absent for the optional slices, unlike the null colour in the next test.
    j["sprites"]["close_up"]["slices"] = nullptr;
    const HiFiCardSpec spec = HiFiCardSpec::decode(j);
    EXPECT_FALSE(spec.sprites.at("close_up").slices.has_value());
    EXPECT_TRUE(spec.sprites.at("frame").slices.has_value());
}

TEST(HiFiCardSpecTest, MissingNullOrWrongTypeFailsTheFile) {
    const json base = hifiCardShippedLayout();
    // Slices may be left out whole but not in part, so losing "bottom" is an error. The margin of
    // 6.5 matters because nlohmann's plain conversion to an integer would cut it to 6 without
    // complaint; decode has to refuse it.
    const std::vector<std::function<void(json&)>> breaks = {
        [](json& j) { j["sprites"]["frame"]["slices"].erase("bottom"); },
        [](json& j) { j["colors"]["seg_off"] = nullptr; },
        [](json& j) { j["colors"].erase("cap_lo"); },
        [](json& j) { j["metrics"]["max_lines"] = "4"; },
        [](json& j) { j["metrics"]["margin"] = 6.5; },
        [](json& j) { j["metrics"]["vfd"] = json::array(); },
        [](json& j) { j.erase("sprites"); },
    };
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        json j = base;
        breaks[i](j);
        // json::exception is the base of the library's type_error and out_of_range, so a wrong
        // type and a missing key both match.
        EXPECT_THROW(HiFiCardSpec::decode(j), json::exception) << "case " << i;
    }
}

TEST(HiFiCardSpecTest, MetricsOutsideTheFormatFail) {
    const HiFiCardSpec good = HiFiCardSpec::decode(hifiCardShippedLayout());
    // Negative sizes and sizes from 4096 up are refused, and at least one text line is needed.
    // Segment width and gap may not both be 0, since their sum is the step that the bar's width is
    // divided by. The int64 maximum would expose a check that adds to a value before comparing it
    // and overflows.
    const std::vector<std::function<void(HiFiCardSpec::Metrics&)>> breaks = {
        [](auto& m) { m.margin = -1; },
        [](auto& m) { m.maxLines = 0; },
        [](auto& m) { m.vfd.barSegW = 0, m.vfd.barSegGap = 0; },
        [](auto& m) { m.button.minW = 4096; },
        [](auto& m) { m.close.hitW = std::numeric_limits<std::int64_t>::max(); },
    };
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        HiFiCardSpec spec = good;
        breaks[i](spec.metrics);
        EXPECT_THROW(spec.checkMetrics(), json::out_of_range) << "case " << i;
    }
    // The accepted side of the same limits: a segment width of 0 passes once the gap makes the
    // step 1.
    HiFiCardSpec edge = good;
    edge.metrics.vfd.barSegW = 0;
    edge.metrics.vfd.barSegGap = 1;
    edge.metrics.button.minW = 4095;
    EXPECT_NO_THROW(edge.checkMetrics());
}

TEST(HiFiCardSpecTest, ColourStrings) {
    struct Case {
        const char* text;
        int r, g, b;
    };
    // The first character is dropped whatever it is: "ffb02e" is read as fb02e, so red is 0x0f =
    // 15 while green and blue stay right. Text that is not a hex number gives black, and so do
    // nine digits, which do not fit in 32 bits, rather than a colour made of their low bits.
    for (const Case& c : {Case{"#ffb02e", 255, 176, 46}, Case{"ffb02e", 15, 176, 46}, Case{"#", 0, 0, 0},
                          Case{"#ffb0zz", 0, 0, 0}, Case{"", 0, 0, 0}, Case{"#123456789", 0, 0, 0}}) {
        const HiFiColor colour = hifiCardColor(c.text);
        EXPECT_EQ(std::lround(colour.r * 255), c.r) << c.text;
        EXPECT_EQ(std::lround(colour.g * 255), c.g) << c.text;
        EXPECT_EQ(std::lround(colour.b * 255), c.b) << c.text;
        EXPECT_EQ(colour.a, 1) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Canvas

// A 30 x 20 image whose every pixel is distinct: red = x, green = y.
HiFiImage hifiCardNumbered() {
    // Rows run top to bottom with four bytes a pixel. Blue and alpha are constant, so a mismatch
    // in red means a wrong column and one in green a wrong row.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) pixels.insert(pixels.end(), {std::uint8_t(x), std::uint8_t(y), 7, 255});
    return HiFiImage(30, 20, pixels);
}

// Packs as pixel() does, red in the top byte and alpha in the lowest. The casts come before the
// shifts so that no bit is shifted into the sign of an int.
std::uint32_t hifiCardPixelOf(int x, int y) { return (std::uint32_t(x) << 24) | (std::uint32_t(y) << 16) | (7u << 8) | 255u; }

TEST(HiFiCanvasTest, Sizes) {
    // A zero or negative side yields no canvas; the tests below dereference the result without a
    // check because their sizes are positive.
    EXPECT_FALSE(HiFiCanvas::make(0, 5));
    EXPECT_FALSE(HiFiCanvas::make(5, -1));
    ASSERT_TRUE(HiFiCanvas::make(1, 1));
    EXPECT_EQ(HiFiCanvas::make(1, 1)->makeImage().pixel(0, 0), 0u);  // transparent
}

TEST(HiFiCanvasTest, NineSliceTilesAndCrops) {
    const HiFiImage image = hifiCardNumbered();
    const HiFiCardSpec::Slices slices{4, 4, 4, 4};
    // At its own size: the image itself.
    {
        auto canvas = HiFiCanvas::make(30, 20);
        canvas->drawNineSlice(image, slices, 0, 0, 30, 20);
        const HiFiImage out = canvas->makeImage();
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) ASSERT_EQ(out.pixel(x, y), image.pixel(x, y)) << x << "," << y;
    }
    // Wider: the 22-pixel middle once whole at 4, cropped to 20 at 26; the right column at 46.
    {
        auto canvas = HiFiCanvas::make(50, 20);
        canvas->drawNineSlice(image, slices, 0, 0, 50, 20);
        const HiFiImage out = canvas->makeImage();
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 50; ++x) {
                // Columns 0 to 25 map to themselves, 26 to 45 begin the middle again at source 4
                // and stop at 23, and 46 to 49 take the right corner's 26 to 29. Rows need no
                // mapping, as the height is the image's own.
                const int source = x < 4 ? x : x < 26 ? x : x < 46 ? 4 + (x - 26) : 26 + (x - 46);
                ASSERT_EQ(out.pixel(x, y), hifiCardPixelOf(source, y)) << x << "," << y;
            }
    }
    // Narrower than the corners: no middle, the right pieces over the left ones at 2 to 5.
    {
        auto canvas = HiFiCanvas::make(6, 20);
        canvas->drawNineSlice(image, slices, 0, 0, 6, 20);
        const HiFiImage out = canvas->makeImage();
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 6; ++x) {
                // The right corner lands at 6 - 4 = 2, so column 2 shows source 26 and not 2. With
                // the pieces drawn in the other order, columns 2 and 3 would show the left corner.
                const int source = x < 2 ? x : 26 + (x - 2);
                ASSERT_EQ(out.pixel(x, y), hifiCardPixelOf(source, y)) << x << "," << y;
            }
    }
}

TEST(HiFiCanvasTest, MixAndTint) {
    // An unreadable colour counts as black, so each channel is 0 + (1 - 0) * 0.4.
    const HiFiColor at40 = HiFiCanvas::mix("#zz", "#ffffff", 0.4);
    EXPECT_DOUBLE_EQ(at40.r, 0.4);
    EXPECT_DOUBLE_EQ(at40.g, 0.4);
    EXPECT_DOUBLE_EQ(at40.b, 0.4);
    EXPECT_EQ(HiFiCanvas::mix("#102030", "#ffffff", 0), hifiCardColor("#102030"));
    EXPECT_EQ(HiFiCanvas::mix("#102030", "#ffffff", 1), hifiCardColor("#ffffff"));

    // A dot on a transparent ground, half covered at one pixel.
    const HiFiImage dot(3, 1, {0, 0, 0, 0, 200, 10, 10, 255, 50, 5, 5, 128});
    // Tinting keeps the alpha and replaces the colour, with premultiplied channels: at alpha 128
    // full green becomes 255 * 128 / 255 = 128, hence 0x80 in both green and alpha.
    const auto tinted = HiFiCanvas::tinted(dot, hifiCardColor("#00ff00"));
    ASSERT_TRUE(tinted);
    EXPECT_EQ(tinted->pixel(0, 0), 0u);
    EXPECT_EQ(tinted->pixel(1, 0), 0x00ff00ffu);
    EXPECT_EQ(tinted->pixel(2, 0), 0x00800080u);
}

// ---------------------------------------------------------------------------
// Assets

// A copy of the committed art to break, as a temporary resources folder.
struct HiFiCardBundle {
    // Constructed before the constructor's body runs, so the copy has a folder to go into.
    test::TempDir bundle;
    HiFiCardBundle() {
        std::filesystem::copy(hifiCardSourceResources() / "Pill", bundle / "Pill",
                              std::filesystem::copy_options::recursive);
    }
    std::filesystem::path card() const { return bundle / "Pill/hifi/card"; }
    json layout() const {
        std::ifstream in(card() / "layout.json");
        return json::parse(in);
    }
    void setLayout(const json& j) const { test::writeFile(card() / "layout.json", j.dump()); }
};

void expectHiFiCardLoadError(const std::filesystem::path& bundle, HiFiCardAssets::LoadError::Case which,
                             const std::string& name) {
    // Other exception types are not caught here and reach gtest as a failure, so a plain JSON
    // error cannot pass for a LoadError.
    try {
        HiFiCardAssets::load(bundle);
        ADD_FAILURE() << "loaded";
    } catch (const HiFiCardAssets::LoadError& error) {
        EXPECT_EQ(error.which(), which);
        EXPECT_EQ(error.name(), name);
    }
}

TEST(HiFiCardAssetsTest, ShippedArtLoadsAndAgreesWithTheLayout) {
    // The 9 x 9 close button, the 4 x 4 lamp and the title line of 5 are the sizes behind the
    // expected frames in the layout tests.
    const HiFiCardAssets assets = HiFiCardAssets::load(hifiCardSourceResources());
    EXPECT_EQ(assets.closeUp.width(), 9);
    EXPECT_EQ(assets.closeUp.height(), 9);
    EXPECT_EQ(assets.buttonUp.height(), assets.spec.metrics.button.h);
    EXPECT_EQ(assets.font3.metrics.cellHeight, 5);  // the title line
    EXPECT_EQ(assets.font5.metrics.glyph(HiFiCardText::kEar) != 0, true);
    EXPECT_EQ(assets.pill.sprites.at("led_on").width(), 4);
    EXPECT_EQ(assets.pill.sprites.at("led_on").height(), 4);
}

TEST(HiFiCardAssetsTest, LoadFailures) {
    {
        HiFiCardBundle copy;
        std::filesystem::remove(copy.card() / "layout.json");
        expectHiFiCardLoadError(copy.bundle.path(), HiFiCardAssets::LoadError::Case::missing, "layout.json");
    }
    {
        HiFiCardBundle copy;
        json j = copy.layout();
        // Sprite names are data, not fields, so "closeUp" does not stand for "close_up": the file
        // still decodes, and loading then misses the sprite.
        j["sprites"]["closeUp"] = j["sprites"]["close_up"];
        j["sprites"].erase("close_up");
        copy.setLayout(j);
        EXPECT_NO_THROW(HiFiCardSpec::decode(j));
        expectHiFiCardLoadError(copy.bundle.path(), HiFiCardAssets::LoadError::Case::missing, "close_up");
    }
    {
        // "close_down" missing after "frame" and "close_up" were decoded: a
        // broken frame image would have failed first.
        HiFiCardBundle copy;
        json j = copy.layout();
        j["sprites"].erase("close_down");
        copy.setLayout(j);
        // With this image already broken, the missing entry is still what gets reported. Once
        // close_down points at the image, the case turns to undecodable and the error carries the
        // file's name instead of the sprite's.
        test::writeFile(copy.card() / "vfd.png", "not an image");
        expectHiFiCardLoadError(copy.bundle.path(), HiFiCardAssets::LoadError::Case::missing, "close_down");
        j["sprites"]["close_down"] = {{"file", "vfd.png"}, {"w", 9}, {"h", 9}};
        copy.setLayout(j);
        expectHiFiCardLoadError(copy.bundle.path(), HiFiCardAssets::LoadError::Case::undecodable, "vfd.png");
    }
    {
        HiFiCardBundle copy;
        std::filesystem::remove(copy.card() / "button_down.png");
        expectHiFiCardLoadError(copy.bundle.path(), HiFiCardAssets::LoadError::Case::missing, "button_down.png");
    }
    {
        HiFiCardBundle copy;
        json j = copy.layout();
        // A value out of range comes through as the JSON library's own exception, not as a
        // LoadError.
        j["metrics"]["max_lines"] = 0;
        copy.setLayout(j);
        EXPECT_THROW(HiFiCardAssets::load(copy.bundle.path()), json::out_of_range);
    }
    {
        HiFiCardBundle copy;
        std::ifstream in(copy.bundle / "Pill/hifi/layout.json");
        json pill = json::parse(in);
        in.close();
        // One font gone is reported under the name of the whole "fonts" section.
        pill["fonts"].erase("f3");
        test::writeFile(copy.bundle / "Pill/hifi/layout.json", pill.dump());
        expectHiFiCardLoadError(copy.bundle.path(), HiFiCardAssets::LoadError::Case::missing, "fonts");
    }
    {
        // The pill's own art, read on the way, fails as the card's does.
        HiFiCardBundle copy;
        std::filesystem::remove(copy.bundle / "Pill/hifi/chassis.png");
        expectHiFiCardLoadError(copy.bundle.path(), HiFiCardAssets::LoadError::Case::missing, "chassis.png");
    }
}

// ---------------------------------------------------------------------------
// Layout

HiFiCardSpec::Metrics hifiCardExampleMetrics() {
    HiFiCardSpec::Metrics m;
    m.titleBar = 16, m.margin = 6;
    // These lists fill members by position, so reordering members of the same type in the struct
    // would change what the numbers mean without a compile error.
    m.plate = {4, 3, 11, 3, 4};
    m.close = {5, 4, 17, 16};
    m.vfd = {2, 3, 4, 3, 2, 3, 3, 3, 1};
    m.button = {14, 40, 6, 4, 4, 1};
    m.bottomPad = 6, m.maxLines = 4;
    return m;
}

using R = PillLayout::Rect;

TEST(HiFiCardLayoutTest, WorkedExample) {
    const auto m = hifiCardExampleMetrics();
    // A title 60 wide, 6 lines of 7, a bar, and labels of 20 and 35. The plate's width is 3 + ear
    // 5 + 4 + title 60 + 4 + lamp 4 + 3 = 83.
    const auto f = HiFiCardLayout::frames(60, 6, 7, true, {20, 35}, m);
    EXPECT_EQ(f.width, 224);
    EXPECT_EQ(f.plate, (R{4, 3, 83, 11}));
    EXPECT_EQ(f.ear, (R{7, 5, 5, 7}));
    EXPECT_EQ(f.titleOrigin, (HiFiCardLayout::Point{16, 6}));
    EXPECT_EQ(f.led, (R{80, 6, 4, 4}));
    EXPECT_EQ(f.close, (R{210, 4, 9, 9}));
    EXPECT_EQ(f.closeHit, (R{206, 0, 17, 16}));
    EXPECT_EQ(HiFiCardLayout::maxTitleWidth(m), 177);
    EXPECT_EQ(f.visibleLines, 4);
    // Ring and padding take 2 * (3 + 3) = 12, four lines of 7 with three gaps of 2 take 34, and
    // the bar's gap and height 3 + 3, in all 52. Text starts at 18 + 6 = 24 and the bar at 24 + 34
    // + 3 = 61.
    EXPECT_EQ(f.vfd, (R{6, 18, 212, 52}));
    EXPECT_EQ(f.textOrigin, (HiFiCardLayout::Point{13, 24}));
    EXPECT_EQ(f.bar, (R{13, 61, 198, 3}));
    // A label of 20 with 6 on both sides is 32, raised to the minimum of 40; 35 gives 47. The row
    // starts at 18 + 52 + 4 = 74, and below it come 4 and the bottom pad of 6, so the card is 74 +
    // 14 + 10 = 98 high.
    EXPECT_EQ(f.buttons, (std::vector<R>{{6, 74, 40, 14}, {50, 74, 47, 14}}));
    EXPECT_EQ(f.height, 98);
}

TEST(HiFiCardLayoutTest, WindowlessBarOnlyAndHitBoxAtTheEdge) {
    auto m = hifiCardExampleMetrics();
    // No lines and no bar means no window, and the height falls to 16 + 2 + 4 + 6 = 28.
    const auto bare = HiFiCardLayout::frames(10, 0, 7, false, {}, m);
    EXPECT_FALSE(bare.vfd);
    EXPECT_FALSE(bare.bar);
    EXPECT_EQ(bare.height, 28);
    EXPECT_EQ(HiFiCardLayout::frames(10, 0, 7, false, {1}, m).buttons.front().y, 16 + 2 + 4);

    // Without text the gap above the bar goes as well: 12 + 3 = 15.
    const auto barOnly = HiFiCardLayout::frames(10, 0, 7, true, {20}, m);
    EXPECT_EQ(barOnly.vfd, (R{6, 18, 212, 15}));
    EXPECT_EQ(barOnly.bar, (R{13, 24, 198, 3}));
    EXPECT_EQ(barOnly.buttons, (std::vector<R>{{6, 37, 40, 14}}));
    EXPECT_EQ(barOnly.height, 61);

    m.close.right = 0;
    m.close.hitW = 18;  // centred it would end at 224 + 5
    EXPECT_EQ(HiFiCardLayout::frames(10, 0, 7, false, {}, m).closeHit, (R{206, 0, 18, 16}));
    m.plate.h = 12;  // odd leftover below
    const auto odd = HiFiCardLayout::frames(10, 0, 7, false, {}, m);
    // Half of the free space is rounded down, so an odd pixel ends up below: 12 - 7 = 5 puts the
    // ear 2 down, and 12 - 5 = 7 puts the title 3 down.
    EXPECT_EQ(odd.ear.y, 3 + 2);
    EXPECT_EQ(odd.titleOrigin.y, 3 + 3);
    EXPECT_EQ(odd.led.y, 3 + 4);
}

TEST(HiFiCardLayoutTest, LitSegments) {
    struct Case {
        std::int64_t count;
        double fraction;
        std::int64_t lit;
    };
    // A segment begun is lit whole: 20 * 0.51 = 10.2 gives 11. Fractions outside 0 to 1 are
    // clamped. NaN has its own case because it fails ordinary comparisons and its conversion to an
    // integer is undefined.
    for (const Case& c : {Case{20, 0.5, 10}, Case{20, 0.51, 11}, Case{20, 1, 20}, Case{20, 1.7, 20}, Case{20, -1, 0},
                          Case{0, 0.5, 0}, Case{20, std::nan(""), 0}})
        EXPECT_EQ(HiFiCardLayout::litSegments(c.count, c.fraction), c.lit) << c.count << " " << c.fraction;
}

// ---------------------------------------------------------------------------
// Text

TEST(HiFiCardTextTest, FoldingAndShowability) {
    const HiFiCardAssets assets = HiFiCardAssets::load(hifiCardSourceResources());
    const auto g5 = HiFiCardText::glyphsOf(assets.font5);
    const HiFiCardText::Glyphs plain = {"A", "B", "C", "D", "E", "F", "I", "J", "N", "S", "U", "V", "'", "-", ".", " "};
    const HiFiCardText::Glyphs letters = {"A", "E", "I", "N", "V", " "};
    EXPECT_EQ(HiFiCardText::normalized("\u2018D\u00e9j\u00e0 vu\u2019 \u2013 caf\u00e9\u2026", plain),
              "'DEJA VU' - CAFE...");
    EXPECT_EQ(HiFiCardText::normalized("a\u2192b", g5), "A\u2192B");  // the font has the arrow
    EXPECT_EQ(HiFiCardText::normalized("a\u2192b", plain), "A->B");
    // A character without a replacement becomes "?", even though "?" is not among the glyphs
    // passed in.
    EXPECT_EQ(HiFiCardText::displayable("na\u00efve \u2603", letters), "NAIVE ?");
    // Line breaks are unified to \n and kept, though the glyph set has no entry for them.
    EXPECT_EQ(HiFiCardText::normalized("A\r\nB\rC", plain), "A\nB\nC");
    EXPECT_EQ(HiFiCardText::normalized("stra\u00dfe \uff21\uff22", g5), "STRASSE AB");

    EXPECT_FALSE(HiFiCardText::isShowable(std::string("A") + HiFiCardText::kEar, g5));
    EXPECT_TRUE(HiFiCardText::isShowable("\n", g5));
    EXPECT_TRUE(HiFiCardText::isShowable("", g5));
    EXPECT_TRUE(HiFiCardText::isShowable("Paste failed: 3 words.", g5));
    EXPECT_FALSE(HiFiCardText::isShowable("\u65e5\u672c", g5));
}

std::vector<std::string> hifiCardLineTexts(const std::vector<HiFiCardText::Line>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        std::string text;
        for (const auto& run : line) text += run.text;
        out.push_back(text);
    }
    return out;
}

TEST(HiFiCardTextTest, Wrapping) {
    using HiFiCardText::Run;
    using HiFiCardText::Style;
    const BitmapFont font = HiFiCardAssets::load(hifiCardSourceResources()).font5;
    // Capitals are 5 wide with a gap of 1: n letters take 6n - 1.
    struct Case {
        std::vector<Run> runs;
        std::int64_t width;
        std::vector<std::string> lines;
    };
    // At width 23 exactly four capitals fit, 6 * 4 - 1 = 23. A break at a space drops the space,
    // and empty or blank input still gives one empty line.
    const std::vector<Case> cases = {
        {{}, 100, {""}},
        {{{"   ", Style::normal}}, 100, {""}},
        {{{"A  B ", Style::normal}}, 100, {"A B"}},
        {{{"A\n\nB", Style::normal}}, 100, {"A", "", "B"}},
        {{{"AB ABCDEFGHIJ", Style::normal}}, 23, {"AB", "ABCD", "EFGH", "IJ"}},  // the line before is ended first
        {{{"ABC DEF", Style::normal}}, 23, {"ABC", "DEF"}},
        {{{"ABCD", Style::normal}}, 3, {"A", "B", "C", "D"}},  // one character each, even too wide
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(hifiCardLineTexts(HiFiCardText::wrap(cases[i].runs, font, cases[i].width)), cases[i].lines)
            << "case " << i;

    // The space at the join moves from the end of the first run to the start of the second. The
    // joined text is the same, but code that compares runs has to expect it there.
    const auto pair = HiFiCardText::wrap({{"HEARD \u2192 ", Style::normal}, {"CORRECTED", Style::emphasis}}, font, 200);
    ASSERT_EQ(pair.size(), 1u);
    EXPECT_EQ(pair[0], (HiFiCardText::Line{{"HEARD \u2192", Style::normal}, {" CORRECTED", Style::emphasis}}));
}

}  // namespace
}  // namespace quillbox
