/*
 * Tests the Hi-Fi pill from its art folder to its painted pixels. The asset tests load the
 * committed folder, compare it with what the generator draws, and load damaged copies to see which
 * error comes out. The view tests build a pill from the same art on a manual clock, call its
 * setters and read back layers, lit segments and control rectangles. The face has two modes, meter
 * and message, and many checks are about what one leaves behind for the other. Coordinates change
 * on the way: art is y-down in whole art pixels, layer frames are y-up in points, images are
 * y-down in pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QDir>
#include <QPainter>
#include <nlohmann/json.hpp>

#include "QuillboxApp/Pill/HiFiArt.hpp"
#include "QuillboxApp/Pill/HiFiPillView.hpp"
#include "QuillboxApp/Pill/PillTestEnvironment.hpp"
#include "support/QtTesting.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using testing::ManualSkinClock;

std::filesystem::path hifiResources() {
    // The variable must be set, since a path cannot be built from a null pointer.
    return std::filesystem::path(std::getenv("QB_TEST_SOURCE_DIR")) / "resources";
}

// A copy of the committed art folder to break, as resources/Pill/hifi of a
// temporary bundle.
struct HiFiBundleCopy {
    test::TempDir bundle;
    // Initialised from `bundle`, which therefore has to be declared first.
    std::filesystem::path folder = bundle.path() / "Pill" / "hifi";

    HiFiBundleCopy() {
        std::filesystem::create_directories(folder);
        // Copies the files at the top level and leaves subfolders out; `PillAssets::load` takes
        // the bundle's path, two levels above these files.
        for (const auto& entry : std::filesystem::directory_iterator(hifiResources() / "Pill" / "hifi"))
            if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
    }
    // Reads the file afresh on each call, so edits add up only when they go through setLayout.
    nlohmann::json layout() const {
        std::ifstream in(folder / "layout.json");
        return nlohmann::json::parse(in);
    }
    void setLayout(const nlohmann::json& json) const { test::writeFile(folder / "layout.json", json.dump()); }
};

// The sprites the view draws by name; each needs both a place in the layout and an image.
const char* const kHiFiSpriteNames[] = {"led_off", "led_on", "led_glow", "talk_up",  "talk_down",
                                        "cancel",  "cancel_lit", "stop", "stop_lit", "padlock"};

TEST(HiFiPillAssets, TheCommittedArtLoadsWhole) {
    const PillAssets assets = PillAssets::load(hifiResources());
    EXPECT_EQ(assets.layout.size, (PillLayout::Size{146, 32}));
    EXPECT_EQ(assets.chassis.size(), QSize(146, 32));
    // Ten columns to match the ten bars of a PillBars, each with five segments, and at least one
    // colour tier for each row.
    ASSERT_EQ(assets.layout.meter.segments.size(), 10u);
    for (const auto& column : assets.layout.meter.segments) EXPECT_EQ(column.size(), 5u);
    EXPECT_GE(assets.layout.meter.rowTiers.size(), 5u);
    for (const char* name : kHiFiSpriteNames) {
        ASSERT_TRUE(assets.sprites.count(name)) << name;
        // `at` throws when the layout lacks the name, so a sprite with an image but no place fails
        // the test as well.
        const PillLayout::Sprite& place = assets.layout.sprites.at(name);
        // Drawn one image pixel per art pixel, inside the chassis.
        EXPECT_EQ(assets.sprites.at(name).size(), QSize(static_cast<int>(place.w), static_cast<int>(place.h))) << name;
        EXPECT_LE(place.x + place.w, 146) << name;
        EXPECT_LE(place.y + place.h, 32) << name;
    }
    const PillLayout::TextSlots& textSlots = assets.layout.text;
    for (const auto* slot : {&textSlots.timer, &textSlots.timerLocked, &textSlots.message})
        EXPECT_TRUE(assets.fonts.count(slot->font)) << slot->font;
    // An atlas is a single row of cells, and a glyph number is the index of its cell. Number 0 is
    // also the answer for a character the font lacks, which is why the checks below compare with
    // 0.
    for (const auto& [name, font] : assets.fonts) {
        // One cell per character, and cell 0 the fallback.
        EXPECT_EQ(font.atlas.width(), font.metrics.cellWidth * static_cast<int>(font.metrics.chars.size())) << name;
        EXPECT_EQ(font.atlas.height(), font.metrics.cellHeight) << name;
        EXPECT_EQ(font.metrics.glyph("\xE2\x98\x83"), 0) << name;  // a snowman: no font has one
    }
    // The card's fonts: the 5 x 7 text font with the ear, the 3 x 5 title font.
    const BitmapFont& f5 = assets.fonts.at("f5");
    const BitmapFont& f3 = assets.fonts.at("f3");
    EXPECT_EQ(f5.metrics.cellHeight, 7);
    EXPECT_EQ(f3.metrics.cellHeight, 5);
    EXPECT_NE(f5.metrics.glyph("\xEE\x80\x81"), 0);
    EXPECT_EQ(f5.width("\xEE\x80\x81"), 5);
    for (const char* character : {"A", "Z", "0", "9", " ", "?", ".", "'", "\"", "-"}) {
        EXPECT_NE(f5.metrics.glyph(character), 0) << character;
        EXPECT_NE(f3.metrics.glyph(character), 0) << character;
    }
    EXPECT_NE(f5.metrics.glyph("\xE2\x86\x92"), 0);  // the arrow of a spelling offer
    EXPECT_EQ(assets.sprites.at("led_on").size(), QSize(4, 4));  // the card's LED box
    // Small letters share the glyphs of the capitals.
    EXPECT_EQ(f5.metrics.glyph("q"), f5.metrics.glyph("Q"));
}

// Every committed file of a folder is one the generator draws, and equal to it.
void expectHiFiFolderIsDrawn(const std::filesystem::path& folder, const nlohmann::json& layout,
                             const std::map<std::string, QImage>& images, std::size_t subfolders) {
    std::ifstream in(folder / "layout.json");
    // Compared as parsed values, so spacing and the order of keys in the file make no difference.
    EXPECT_EQ(nlohmann::json::parse(in), layout) << folder << ": run the hifi_art target";
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++files;
    }
    // The images, plus one for layout.json, plus the subfolders, which the iterator lists without
    // entering them. A leftover file that the generator no longer draws shows up here.
    EXPECT_EQ(files, images.size() + 1 + subfolders) << folder;
    for (const auto& [file, image] : images) {
        const QImage committed(QString::fromStdString((folder / file).string()));
        // Both sides are brought to one pixel format, as a loaded PNG may come in another one than
        // the drawn image. A missing file gives a null image and so differs.
        EXPECT_EQ(committed.convertToFormat(QImage::Format_ARGB32), image.convertToFormat(QImage::Format_ARGB32))
            << file << ": run the hifi_art target";
    }
}

TEST(HiFiPillAssets, TheCommittedArtIsWhatTheGeneratorDraws) {
    const HiFiArt::Art art = HiFiArt::make();
    const auto folder = hifiResources() / "Pill" / "hifi";
    // The one subfolder is `card`, which the next call checks with a layout and images of its own.
    expectHiFiFolderIsDrawn(folder, art.layout.encode(), art.images, 1);
    expectHiFiFolderIsDrawn(folder / "card", nlohmann::json::parse(art.cardLayout), art.cardImages, 0);
}

// Damage falls into two kinds: a file that is absent or no picture raises a LoadError that names
// it, while a layout that doesn't parse or has a value of the wrong type raises the JSON library's
// exception. A case states the first kind by filling in `error`.
TEST(HiFiPillAssets, BrokenCopiesFailAsTheyShould) {
    using Case = PillAssets::LoadError::Case;
    struct Broken {
        const char* what;
        std::function<void(HiFiBundleCopy&)> breakIt;
        std::optional<Case> error;  // none: a decoding error
        std::string file;
    } cases[] = {
        {"no layout", [](HiFiBundleCopy& c) { std::filesystem::remove(c.folder / "layout.json"); }, Case::missing,
         "layout.json"},
        {"no colours",
         [](HiFiBundleCopy& c) {
             auto j = c.layout();
             j.erase("colors");
             c.setLayout(j);
         },
         std::nullopt, ""},
        {"a fractional number",
         [](HiFiBundleCopy& c) {
             auto j = c.layout();
             // Read as an integer, the JSON library would cut 24.5 to 24 without complaint, so the
             // loader has to raise this error itself.
             j["window"]["x"] = 24.5;
             c.setLayout(j);
         },
         std::nullopt, ""},
        {"a colour given as a number",
         [](HiFiBundleCopy& c) {
             auto j = c.layout();
             j["colors"]["text"] = 16756782;
             c.setLayout(j);
         },
         std::nullopt, ""},
        {"not JSON", [](HiFiBundleCopy& c) { test::writeFile(c.folder / "layout.json", "{\"size\":"); },
         std::nullopt, ""},
        {"a sprite's file gone", [](HiFiBundleCopy& c) { std::filesystem::remove(c.folder / "padlock.png"); },
         Case::missing, "padlock.png"},
        {"a font atlas that is text", [](HiFiBundleCopy& c) { test::writeFile(c.folder / "f3.png", "not a picture"); },
         Case::undecodable, "f3.png"},
        {"the chassis a folder",
         [](HiFiBundleCopy& c) {
             std::filesystem::remove(c.folder / "chassis.png");
             // Something by that name exists but is no file, and it has to count as missing, not
             // as undecodable.
             std::filesystem::create_directory(c.folder / "chassis.png");
         },
         Case::missing, "chassis.png"},
    };
    for (const Broken& broken : cases) {
        // Each case gets a fresh copy, so damage doesn't carry over to the next one.
        HiFiBundleCopy copy;
        broken.breakIt(copy);
        try {
            PillAssets::load(copy.bundle.path());
            ADD_FAILURE() << broken.what << ": loaded";
        } catch (const PillAssets::LoadError& error) {
            ASSERT_TRUE(broken.error) << broken.what << ": " << error.what();
            // The error gives its kind and file both as values and in its text, as in
            // missing("layout.json").
            EXPECT_EQ(error.which(), *broken.error) << broken.what;
            EXPECT_EQ(error.name(), broken.file) << broken.what;
            EXPECT_EQ(std::string(error.what()),
                      std::string(*broken.error == Case::missing ? "missing" : "undecodable") + "(\"" + broken.file +
                          "\")");
        } catch (const nlohmann::json::exception& error) {
            // A JSON exception is right just for the cases that left `error` empty.
            EXPECT_FALSE(broken.error) << broken.what << ": " << error.what();
        }
    }
}

TEST(HiFiPillAssets, AFileNameWithoutExtensionAndUnknownKeys) {
    HiFiBundleCopy copy;
    // The picture type has to be found from the content here, as the name no longer gives it.
    std::filesystem::rename(copy.folder / "padlock.png", copy.folder / "padlock");
    auto j = copy.layout();
    j["sprites"]["padlock"]["file"] = "padlock";
    j["sprites"]["padlock"]["note"] = "ignored";
    j["extra"] = {1, 2, 3};
    j["fonts"]["f5"]["advances"]["Ixx"] = 2;  // counts under I
    j["fonts"]["f5"]["advances"][""] = 9;     // skipped
    copy.setLayout(j);
    const PillAssets assets = PillAssets::load(copy.bundle.path());
    EXPECT_EQ(assets.sprites.at("padlock").size(), QSize(6, 9));
    EXPECT_EQ(assets.fonts.at("f5").width("I"), 2);
}

// The first character is dropped unread and the rest is taken as one hexadecimal number, of which
// the low 24 bits are the colour. So "ffb02e" without its # becomes fb02e, with a red of 0x0f =
// 15. An empty rest, a stray character or a number over 32 bits gives black: "#ffffffff" just fits
// and is white, and "#1ffffffff" does not.
TEST(HiFiPillAssets, ColourStrings) {
    struct Case {
        const char* text;
        QColor colour;
    } cases[] = {
        {"#ffb02e", QColor(255, 176, 46)},  {"ffb02e", QColor(15, 176, 46)},   {"#FFB02E", QColor(255, 176, 46)},
        {"#", QColor(0, 0, 0)},             {"", QColor(0, 0, 0)},             {"#ffb0zz", QColor(0, 0, 0)},
        {"# ffb02e", QColor(0, 0, 0)},      {"#1ffffffff", QColor(0, 0, 0)},  {"#ffffffff", QColor(255, 255, 255)},
        {"\xE2\x82\xAC" "ffb02e", QColor(255, 176, 46)},  // a first character of three bytes is dropped whole
    };
    for (const Case& c : cases) EXPECT_EQ(hifiColor(c.text), c.colour) << c.text;
}

// A Hi-Fi pill on a manual clock, from the committed art.
struct HiFiRig {
    ManualSkinClock clock;
    HiFiPillView view;

    explicit HiFiRig(PillScale scale = PillScale::standard, PillReadoutColour readout = PillReadoutColour::amber,
                     std::function<void(PillAssets&)> edit = nullptr)
        : view(assets(edit), scale, readout,
               {0, 0, pillCanvasSize(scale).width, pillCanvasSize(scale).height}, clock.environment()) {}

    // Applies the edit before the view is built, so a test can shape the layout, sprites or fonts
    // that the constructor sees. With a null `edit` it returns the art as committed.
    static PillAssets assets(const std::function<void(PillAssets&)>& edit) {
        PillAssets loaded = PillAssets::load(hifiResources());
        if (edit) edit(loaded);
        return loaded;
    }
    void advance(double seconds) {
        clock.time += seconds;
        view.stepAnimations();
    }
    // `backing` is the number of image pixels per point; the plain fill takes the place of a
    // desktop behind the pill.
    QImage image(double backing = 2) {
        QImage image(view.size() * backing, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(backing);
        image.fill(QColor(40, 44, 52));
        QPainter painter(&image);
        view.renderIn(painter);
        return image;
    }
    static PillBars bars(float level) {
        PillBars bars;
        bars.fill(level);
        return bars;
    }
    // Counts the lit segments of a column; -1 means there is no such column, which keeps it apart
    // from a dark one.
    int litIn(std::size_t column) const {
        const auto& lit = view.litCache();
        return column < lit.size() ? static_cast<int>(std::count(lit[column].begin(), lit[column].end(), true)) : -1;
    }
    // Lists the columns with at least one lit segment, from left to right.
    std::vector<int> litColumns() const {
        std::vector<int> columns;
        for (std::size_t i = 0; i < view.litCache().size(); ++i)
            if (litIn(i) > 0) columns.push_back(static_cast<int>(i));
        return columns;
    }
};

TEST(HiFiPillView, ChassisSitsCentredTwentyPointsUp) {
    HiFiRig standard;
    // Centred in the canvas: (368 - 146) / 2 = 111. The large chassis is twice the size, and (688
    // - 292) / 2 = 198.
    EXPECT_EQ(standard.view.layerNamed("pill").frame(), (PillRect{111, 20, 146, 32}));
    HiFiRig large(PillScale::large);
    EXPECT_EQ(large.view.layerNamed("pill").frame(), (PillRect{198, 20, 292, 64}));
    // An art rectangle becomes a bottom-up frame inside the chassis, scaled.
    EXPECT_EQ(large.view.layerNamed("led").frame(), (PillRect{18, 2 * (32 - 6 - 4), 8, 8}));
}

TEST(HiFiPillView, LevelsLightSegmentsOfTheirColumns) {
    // The counts fit level x 5 rounded up and held between 1 and 5: 0.21 gives 1.05 and so 2, and
    // 0.81 gives 4.05 and so 5. One segment stays lit in silence, and a level that is not finite
    // counts as silence, so INFINITY gives 1 where 2 gives 5.
    struct Case {
        float level;
        int lit;
    } cases[] = {{0, 1}, {0.2f, 1}, {0.21f, 2}, {0.5f, 3}, {0.81f, 5}, {1, 5}, {2, 5}, {-1, 1},
                 {std::nanf(""), 1}, {INFINITY, 1}};
    for (const Case& c : cases) EXPECT_EQ(HiFiPillView::litCount(c.level), c.lit) << c.level;
    HiFiRig rig;
    PillBars bars{};
    bars[0] = 0.21f;
    bars[9] = 1;
    rig.view.setBars(bars);
    EXPECT_EQ(rig.litIn(0), 2);
    EXPECT_EQ(rig.litIn(5), 1);
    EXPECT_EQ(rig.litIn(9), 5);
    // Segments are numbered from 0, so two lit ones are 0.0 and 0.1.
    EXPECT_FALSE(rig.view.layerNamed("segment0.1").hidden);
    EXPECT_TRUE(rig.view.layerNamed("segment0.2").hidden);
    // The same bars again change no layer.
    const int writes = rig.view.segmentWrites();
    rig.view.setBars(bars);
    EXPECT_EQ(rig.view.segmentWrites(), writes);
}

TEST(HiFiPillView, ProcessingSweepsTheMiddleRow) {
    // The sweep takes 1.5 s there and back and turns at 0.75. At 1.0 it is a third of the way
    // back, at column 9 - 3 = 6, and lights that one and its neighbours 5 and 7; at either end one
    // neighbour is missing. -3 is a whole number of rounds, and NaN counts as 0.
    struct Case {
        double t;
        std::vector<int> columns;
    } cases[] = {{0, {0, 1}}, {0.75, {8, 9}}, {1.0, {5, 6, 7}}, {1.5, {0, 1}}, {-3, {0, 1}}, {NAN, {0, 1}}};
    HiFiRig rig;
    for (const Case& c : cases) {
        rig.view.setProcessing(c.t);
        EXPECT_EQ(rig.litColumns(), c.columns) << c.t;
        // Row 2 is the middle one of five.
        for (int column : c.columns) EXPECT_TRUE(rig.view.litCache()[column][2]) << c.t;
    }
    // A clock is set first to show that processing clears it and turns the lamp off.
    rig.view.setElapsed(5);
    rig.view.showProcessing();
    EXPECT_FALSE(rig.view.timerSeconds());
    EXPECT_FALSE(rig.view.ledOn());
    EXPECT_EQ(rig.litColumns(), (std::vector<int>{0, 1}));
}

TEST(HiFiPillView, ClockAndLamp) {
    HiFiRig rig;
    rig.view.setRecording(false);
    // Recording without the lock is the held state, in which the talk key is drawn pressed.
    EXPECT_TRUE(rig.view.talkDown());
    rig.view.setElapsed(61.9);
    EXPECT_EQ(rig.view.timerSeconds(), 61);
    // A reference to the view's own layer, so the later checks see the images that later calls
    // give it.
    const Layer& timer = rig.view.layerNamed("timer");
    const PillAssets assets = HiFiRig::assets(nullptr);
    // Seconds are cut and not rounded: 61.9 shows as 1:01.
    EXPECT_EQ(timer.image, *assets.fonts.at("clock").render("1:01", hifiColor("#ffb02e")));
    EXPECT_FALSE(timer.hidden);
    // At 61.9 a blinking lamp would be dark; without the lock it stays lit.
    EXPECT_TRUE(rig.view.ledOn());
    rig.view.setElapsed(600);
    // The display stops at 9:59, as it has room for a single minute digit, while the seconds
    // behind it go on to 600.
    EXPECT_EQ(timer.image, *assets.fonts.at("clock").render("9:59", hifiColor("#ffb02e")));
    rig.view.setElapsed(std::nullopt);  // leaves the clock as it is
    EXPECT_EQ(rig.view.timerSeconds(), 600);
    // Locked: the lamp blinks once a second, lit in the first half, and the
    // clock moves to its locked slot in its own font.
    rig.view.setRecording(true);
    EXPECT_FALSE(rig.view.talkDown());
    rig.view.setElapsed(61.2);
    // The fraction of the second decides: 0.2 is in the first half and lit, 0.7 in the second and
    // dark. The glow goes along with the lamp.
    EXPECT_TRUE(rig.view.ledOn());
    EXPECT_FALSE(rig.view.layerNamed("glow").hidden);
    rig.view.setElapsed(61.7);
    EXPECT_FALSE(rig.view.ledOn());
    EXPECT_TRUE(rig.view.layerNamed("glow").hidden);
    EXPECT_EQ(timer.image, *assets.fonts.at("clock_narrow").render("1:01", hifiColor("#ffb02e")));
    EXPECT_EQ(timer.frame().x, static_cast<double>(assets.layout.text.timerLocked.x));
    EXPECT_FALSE(rig.view.layerNamed("padlock").hidden);
}

TEST(HiFiPillView, MessagesScrollOnlyWhenWiderThanTheirWindow) {
    // Thirteen capitals of the 5 x 7 font are 77 art pixels wide.
    const std::string text = "AAAAAAAAAAAAA";
    for (const auto& [maxWidth, scroll] : {std::pair{77, 0}, std::pair{76, 1}, std::pair{81, 0}}) {
        // The new width goes into the assets before the view reads them. The capture copies it
        // under another name because a C++17 lambda cannot capture a structured binding directly.
        HiFiRig rig(PillScale::large, PillReadoutColour::amber,
                    [w = maxWidth](PillAssets& a) { a.layout.text.message.maxWidth = w; });
        rig.view.setMessage({text, std::nullopt, false}, false);
        EXPECT_EQ(rig.view.messageWidth(), 77);
        // The distance is the part that doesn't fit: 77 - 76 = 1, and 0 as soon as the text fits.
        EXPECT_EQ(rig.view.messageScrollDistance(), scroll) << maxWidth;
        // Centred in whole art pixels, an odd difference losing its half.
        EXPECT_EQ(rig.view.layerNamed("messageText").frame().x, scroll > 0 ? 0 : 2 * ((maxWidth - 77) / 2));
        // The offset counts art pixels, so -1 moves the text to -2 points, and it replaces the
        // centred position.
        rig.view.setMarquee(-1);
        EXPECT_EQ(rig.view.layerNamed("messageText").frame().x, -2);
    }
    HiFiRig rig;
    // An empty detail counts as none, so no dash is left hanging after the title.
    rig.view.setMessage({"Saved", std::string(), false}, false);
    EXPECT_EQ(rig.view.messageString(), "Saved");
    rig.view.setMessage({"Saved", std::string("3 words"), false}, false);
    EXPECT_EQ(rig.view.messageString(), "Saved - 3 words");
}

TEST(HiFiPillView, MessageFaceCoversTheWindowUntilTheNextLitPattern) {
    HiFiRig rig;
    rig.view.setRecording(true);
    rig.view.setElapsed(3);
    EXPECT_EQ(rig.view.controlRects().size(), 2u);
    // The last argument says that recording goes on beneath the message. Lock and clock are then
    // kept, but hidden, and the controls can't be hit while the cover is up.
    rig.view.setMessage({"Locked", std::nullopt, false}, true);  // over the running clock
    EXPECT_EQ(rig.view.mode(), HiFiPillView::Mode::message);
    EXPECT_TRUE(rig.view.isLocked());
    EXPECT_TRUE(rig.view.controlRects().empty());
    EXPECT_FALSE(rig.view.layerNamed("cover").hidden);
    EXPECT_TRUE(rig.view.layerNamed("timer").hidden);
    EXPECT_TRUE(rig.view.layerNamed("padlock").hidden);
    // A lit pattern has to come before the meter returns; otherwise a repeated recording state
    // would cut a message short.
    rig.view.setRecording(true);  // alone, it keeps the message
    EXPECT_EQ(rig.view.mode(), HiFiPillView::Mode::message);
    rig.view.setBars(HiFiRig::bars(0.5f));
    EXPECT_EQ(rig.view.mode(), HiFiPillView::Mode::meter);
    EXPECT_TRUE(rig.view.layerNamed("cover").hidden);
    // Clock and padlock come back without being set again, which shows that the message had only
    // covered them.
    EXPECT_FALSE(rig.view.layerNamed("timer").hidden);
    EXPECT_FALSE(rig.view.layerNamed("padlock").hidden);
    // A message not over recording ends the lock and the clock.
    rig.view.setMessage({"Nothing to recover", std::nullopt, false}, false);
    EXPECT_FALSE(rig.view.isLocked());
    EXPECT_FALSE(rig.view.timerSeconds());
}

TEST(HiFiPillView, ErrorTextColourByReadout) {
    // An error is drawn in a red of its own, except on the red readout: there it would look like
    // ordinary text, so it takes the cool white.
    struct Case {
        PillReadoutColour readout;
        bool isError;
        const char* colour;
    } cases[] = {{PillReadoutColour::amber, false, "#ffb02e"},   {PillReadoutColour::amber, true, "#ff5a3c"},
                 {PillReadoutColour::coolWhite, false, "#e8f1ff"}, {PillReadoutColour::coolWhite, true, "#ff5a3c"},
                 {PillReadoutColour::red, false, "#ff3d32"},     {PillReadoutColour::red, true, "#e8f1ff"}};
    for (const Case& c : cases) {
        HiFiRig rig(PillScale::standard, c.readout);
        rig.view.setMessage({"I", std::nullopt, c.isError}, false);
        const QImage& image = rig.view.layerNamed("messageText").image;
        ASSERT_FALSE(image.isNull());
        // Pixel (2, 0) lies on the stroke of the I, so it has the pure text colour.
        EXPECT_EQ(image.pixelColor(2, 0).rgb(), hifiColor(c.colour).rgb()) << static_cast<int>(c.readout) << c.isError;
    }
}

TEST(HiFiPillView, LockedControlsLightAndThePressedOneSinks) {
    HiFiRig rig;
    EXPECT_TRUE(rig.view.controlRects().empty());
    rig.view.setRecording(false);
    // There are no controls without the lock.
    EXPECT_TRUE(rig.view.controlRects().empty());
    rig.view.setRecording(true);
    const PillControlRects rects = rig.view.controlRects();
    ASSERT_EQ(rects.size(), 2u);
    // In the art the cancel key is 14 square at x 110, 9 below the top. The chassis starts at
    // (111, 20), so the rectangle is at x 221 and y 20 + 32 - 9 - 14 = 29, in the view's y-up
    // points.
    EXPECT_EQ(rects[0], (std::pair{PillControl::cancel, PillRect{111 + 110, 20 + 32 - 9 - 14, 14, 14}}));
    EXPECT_EQ(rects[1].first, PillControl::stop);
    const PillAssets assets = HiFiRig::assets(nullptr);
    const Layer& stop = rig.view.layerNamed("stop");
    // A copy, because `stop` follows the layer as it moves.
    const PillRect resting = stop.frame();
    EXPECT_EQ(stop.image, assets.sprites.at("stop_lit"));
    EXPECT_EQ(rig.view.layerNamed("cancel").image, assets.sprites.at("cancel_lit"));
    rig.view.setPressed(PillControl::stop);
    EXPECT_EQ(stop.image, assets.sprites.at("stop"));
    // Pressed, the key loses its light and drops by one point, which is one art pixel at this
    // scale; the release puts both back.
    EXPECT_EQ(stop.frame(), (PillRect{resting.x, resting.y - 1, resting.width, resting.height}));
    rig.view.setPressed(std::nullopt);
    EXPECT_EQ(stop.image, assets.sprites.at("stop_lit"));
    EXPECT_EQ(stop.frame(), resting);
    // Processing ends the locked state, and the keys go dark with it.
    rig.view.showProcessing();
    EXPECT_EQ(stop.image, assets.sprites.at("stop"));
}

TEST(HiFiPillView, EntranceRisesAndTheExitCompletesOnce) {
    HiFiRig rig;
    rig.view.appear(false);
    const Layer& container = rig.view.layerNamed("container");
    rig.advance(0.06);
    const double opacity = std::get<double>(*container.presentationValue("opacity"));
    EXPECT_GT(opacity, 0);
    EXPECT_LT(opacity, 1);
    // Layer coordinates are y-up, so a negative offset starts the pill below its place and it
    // rises into it.
    EXPECT_LT(std::get<QTransform>(*container.presentationValue("transform")).dy(), 0);
    rig.advance(0.1);
    EXPECT_EQ(std::get<double>(*container.presentationValue("opacity")), 1);
    int completions = 0;
    // With motion reduced the exit is a fade alone. It is still running after 0.1 s and over by
    // 0.2 s.
    rig.view.disappear(true, [&] { ++completions; });
    rig.advance(0.1);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(std::get<QTransform>(*container.presentationValue("transform")), QTransform());  // a fade only
    rig.advance(0.1);
    // A further second of steps must not call the completion again.
    rig.advance(1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(container.number("opacity", -1), 0);
}

TEST(HiFiPillView, ArtWithoutMeterColumnsOrRowTiersDrawsWhatItHas) {
    // Without columns there are no segment layers, and bars and sweep must pass over the empty
    // meter without indexing into it.
    HiFiRig none(PillScale::standard, PillReadoutColour::amber, [](PillAssets& a) { a.layout.meter.segments.clear(); });
    none.view.setBars(HiFiRig::bars(1));
    none.view.setProcessing(0.5);
    EXPECT_TRUE(none.view.litCache().empty());
    // Several parts are taken away at once: all tiers but the first, the padlock sprite and the
    // message font. Each has a fallback of its own.
    HiFiRig short_(PillScale::standard, PillReadoutColour::amber, [](PillAssets& a) {
        a.layout.meter.rowTiers = {"peak"};
        a.sprites.erase("padlock");
        a.fonts.erase(a.layout.text.message.font);
    });
    // Row 0 has the one tier left and takes the peak colour; row 4 is past the end of the list and
    // falls back to the normal colour.
    EXPECT_EQ(std::get<QColor>(*short_.view.layerNamed("segment0.0").value("backgroundColor")), hifiColor("#ff3b1f"));
    EXPECT_EQ(std::get<QColor>(*short_.view.layerNamed("segment0.4").value("backgroundColor")), hifiColor("#ffb02e"));
    short_.view.setMessage({"Ignored", std::nullopt, false}, false);  // no message font
    // A message that can't be drawn is ignored, so the pill doesn't end up behind an empty cover.
    EXPECT_EQ(short_.view.mode(), HiFiPillView::Mode::meter);
    EXPECT_EQ(short_.view.layerNamed("messageClip").frame().height, 7);
    short_.view.setRecording(true);
    // The layer can still be looked up by name, but without an image it was not put into the tree.
    EXPECT_EQ(short_.view.layerNamed("padlock").superlayer(), nullptr);
}

TEST(HiFiPillView, OffscreenLooksInTheThreeReadoutColours) {
    // The pixel checks run either way; the variable just adds saved pictures.
    const char* root = std::getenv("QB_SCREENSHOT_DIR");
    struct Look {
        PillReadoutColour readout;
        const char* name;
        const char* normal;
    } looks[] = {{PillReadoutColour::amber, "amber", "#ffb02e"},
                 {PillReadoutColour::coolWhite, "coolWhite", "#e8f1ff"},
                 {PillReadoutColour::red, "red", "#ff3d32"}};
    for (const Look& look : looks) {
        for (PillScale scale : {PillScale::standard, PillScale::large}) {
            HiFiRig rig(scale, look.readout);
            rig.view.appear(false);
            // Past the end of the entrance, so the pill is painted at full opacity and in place.
            rig.advance(1);
            rig.view.setRecording(true);
            PillBars bars;
            for (int i = 0; i < 10; ++i) bars[i] = 0.1f * static_cast<float>(i + 1);
            rig.view.setBars(bars);
            rig.view.setElapsed(83.2);
            const QImage meter = rig.image();
            const double f = factor(scale);
            // The first segment of column 0 (art x 28, rows 22-24), in y-down image pixels.
            const QColor segment = meter.pixelColor(static_cast<int>((rig.view.layerNamed("pill").frame().x + 29 * f) * 2),
                                                    static_cast<int>((200 + 160 * step(scale) - 20 - 32 * f + 23 * f) * 2));
            EXPECT_EQ(segment.rgb(), hifiColor(look.normal).rgb()) << look.name;
            // The widget paints the same face.
            const QImage painted = testing::render(rig.view, 1);
            EXPECT_EQ(painted.pixelColor(static_cast<int>(rig.view.layerNamed("pill").frame().x + 29 * f),
                                         static_cast<int>(200 + 160 * step(scale) - 20 - 32 * f + 23 * f))
                          .rgb(),
                      hifiColor(look.normal).rgb())
                << look.name;
            // Taken after the meter's picture, because the message covers that face.
            rig.view.setMessage({"Speech engine unavailable", std::nullopt, true}, false);
            const QImage message = rig.image();
            if (root != nullptr) {
                // The chassis with a margin of 8 points, in device pixels.
                const PillRect pill = rig.view.layerNamed("pill").frame();
                // Turns the y-up frame into a y-down crop: the chassis's top edge is the view's
                // height less maxY. For the standard pill this gives 324 x 96 pixels starting at
                // (206, 280).
                const QRect crop(static_cast<int>(2 * (pill.x - 8)),
                                 static_cast<int>(2 * (rig.view.height() - pill.maxY() - 8)),
                                 static_cast<int>(2 * (pill.width + 16)), static_cast<int>(2 * (pill.height + 16)));
                // Saving an image creates no folders, so the subfolder is made first.
                QDir(QString::fromUtf8(root)).mkpath("pill");
                const QString base = QString::fromUtf8(root) + "/pill/hifi-" + look.name +
                                     (scale == PillScale::large ? "-large" : "");
                EXPECT_TRUE(meter.copy(crop).save(base + "-locked.png"));
                EXPECT_TRUE(message.copy(crop).save(base + "-message.png"));
            }
        }
    }
}

}  // namespace
}  // namespace quillbox
