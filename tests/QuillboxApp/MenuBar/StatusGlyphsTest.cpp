/*
 * Checks the choice, pacing, loading and colouring of the status icon's pictures without opening a
 * tray. A state and a level become a glyph name, a gate decides whether that name may replace the
 * one showing, and the same names are the keys of the icon table loaded from disk. The colour
 * tests cover both ends of the tint: reading a background as dark or light from a picture, and
 * choosing a colour from that answer. The gate gets its times as arguments, so no test sleeps. The
 * tests that load glyphs read the source tree's own resources.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/MenuBar/MenuBarController.hpp"
#include "QuillboxApp/MenuBar/StatusGlyphs.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// The level counts only while recording and not still: 0.2 gives recording0, 0.25 is already
// recording1, and 0.6 is already recording2. A still icon stays at recording1 whether the level is
// 0.9 or 0.
TEST(StatusGlyphsTest, GlyphNameByStateAndLevel) {
    struct Case {
        StatusIcon icon;
        bool still;
        float level;
        const char* name;
    };
    // Infinity must not pass for a loud level: like NaN and negative values, it falls to the
    // lowest glyph.
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {StatusIcon::idle, false, 0.9f, "idle"},
        {StatusIcon::processing, false, 0, "processing"},
        {StatusIcon::unavailable, true, 0, "unavailable"},
        {StatusIcon::recording, false, 0.2f, "recording0"},
        {StatusIcon::recording, false, 0.25f, "recording1"},
        {StatusIcon::recording, false, 0.59f, "recording1"},
        {StatusIcon::recording, false, 0.6f, "recording2"},
        {StatusIcon::recording, false, -1, "recording0"},
        {StatusIcon::recording, false, inf, "recording0"},
        {StatusIcon::recording, false, std::nanf(""), "recording0"},
        {StatusIcon::recording, true, 0.9f, "recording1"},
        {StatusIcon::recording, true, 0.0f, "recording1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusGlyphGate::glyphName(c.still, c.icon, c.level), c.name) << c.level << " still " << c.still;
}

// Within one state a new glyph has to wait 1/15 s after the last swap, while a change of state is
// let through at once. A refused call leaves the gate's fields as they were.
TEST(StatusGlyphsTest, GateOnAManualClock) {
    StatusGlyphGate gate;
    double now = 100;
    EXPECT_TRUE(gate.admit("idle", StatusIcon::idle, now, true));
    EXPECT_TRUE(gate.admit("recording0", StatusIcon::recording, now + 0.001, true)) << "into recording at once";
    // Moves the clock to the swap just admitted, so the offsets below count from it: 0.030 is too
    // early, and 0.0667 is just past 1/15 (0.06666…).
    now += 0.001;
    EXPECT_FALSE(gate.admit("recording2", StatusIcon::recording, now + 0.030, true)) << "30 ms later: dropped";
    EXPECT_EQ(gate.file, "recording0");
    EXPECT_TRUE(gate.admit("recording2", StatusIcon::recording, now + 0.0667, true)) << "1/15 s later: taken";
    EXPECT_TRUE(gate.admit("processing", StatusIcon::processing, now + 0.07, true));
    EXPECT_TRUE(gate.admit("recording1", StatusIcon::recording, now + 0.071, true)) << "processing to recording";
    // A new state a full second later would pass on both counts, so the refusal below can come
    // only from the last argument.
    const StatusGlyphGate before = gate;
    EXPECT_FALSE(gate.admit("unavailable", StatusIcon::unavailable, now + 1, false)) << "no image: no change";
    EXPECT_EQ(gate.file, before.file);
    EXPECT_EQ(gate.lastSwap, before.lastSwap);
    EXPECT_EQ(gate.icon, before.icon);
}

TEST(StatusGlyphsTest, PinnedIconFromTheArguments) {
    using Args = std::vector<std::string>;
    // The value is the argument after the flag. The first flag wins when it is repeated, and a
    // missing or unknown value pins nothing.
    EXPECT_EQ(pinnedStatusIcon(Args{"quillbox", "--status-icon", "recording"}), StatusIcon::recording);
    EXPECT_EQ(pinnedStatusIcon(Args{"quillbox", "--status-icon", "idle", "--status-icon", "processing"}),
              StatusIcon::idle);
    EXPECT_EQ(pinnedStatusIcon(Args{"quillbox", "--status-icon"}), std::nullopt);
    EXPECT_EQ(pinnedStatusIcon(Args{"quillbox", "--status-icon", "busy"}), std::nullopt);
}

// Needs QB_TEST_SOURCE_DIR set in the environment, since a path cannot be built from a null
// pointer.
std::filesystem::path glyphSource() {
    return std::filesystem::path(std::getenv("QB_TEST_SOURCE_DIR")) / "resources" / "MenuBar";
}

TEST(StatusGlyphsTest, TheTableHoldsOnlyGlyphsWithBothFiles) {
    const auto all = MenuBarController::loadGlyphs(glyphSource(), Qt::black);
    EXPECT_EQ(all.size(), 6u);
    test::TempDir folder;
    // Works on a copy, so that the damage done below never touches the source tree.
    for (const auto& entry : std::filesystem::directory_iterator(glyphSource()))
        std::filesystem::copy_file(entry.path(), folder.path() / entry.path().filename());
    std::filesystem::remove(folder.path() / "glyph-recording2@2x.png");
    // The stream is a temporary, so the text is flushed and the file closed before loadGlyphs
    // reads it.
    std::ofstream(folder.path() / "glyph-processing.png") << "not a png";
    const auto some = MenuBarController::loadGlyphs(folder.path(), Qt::black);
    // Two of the six drop out: one lacks its @2x file, the other has a file that does not decode.
    // The rest still load.
    EXPECT_EQ(some.size(), 4u);
    EXPECT_FALSE(some.count("recording2"));
    EXPECT_FALSE(some.count("processing"));
    EXPECT_TRUE(some.count("recording1"));
}

TEST(StatusGlyphsTest, GlyphsAreMasksTintedWithTheTextColour) {
    const QColor tint(200, 30, 40);
    const auto table = MenuBarController::loadGlyphs(glyphSource(), tint);
    const QImage image = table.at("idle").pixmap(QSize(32, 30)).toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Soft edges are skipped, because the colour of a partly transparent pixel can be
            // rounded and need not equal the tint exactly.
            if (pixel.alpha() < 255) continue;
            ++opaque;
            EXPECT_EQ(pixel.rgb(), tint.rgb());
        }
    }
    // Without this, a blank image would pass, as the loop would have compared nothing.
    EXPECT_GT(opaque, 20);
}

// Every glyph carries the name of its symbolic icon, and that icon is among
// the resources: an SVG of filled outlines only, so that a host can recolour it.
TEST(StatusGlyphsTest, GlyphsAreNamedSymbolicIconsThatShipAsSvg) {
    const auto table = MenuBarController::loadGlyphs(glyphSource(), Qt::black);
    const auto icons = glyphSource().parent_path() / "icons" / "hicolor" / "scalable" / "status";
    for (const char* name : statusGlyphNames) {
        SCOPED_TRACE(name);
        const std::string symbolic = "quillbox-" + std::string(name) + "-symbolic";
        EXPECT_EQ(table.at(name).name().toStdString(), symbolic);
        EXPECT_FALSE(table.at(name).pixmap(QSize(16, 15)).isNull());
        std::ifstream file(icons / (symbolic + ".svg"));
        // A missing file reads as an empty string, which then fails the "<svg" check.
        const std::string svg((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(svg.starts_with("<svg")) << svg;
        EXPECT_NE(svg.find("<path fill="), std::string::npos);
        EXPECT_EQ(svg.find("stroke"), std::string::npos);
    }
}

// The masks' colour follows the tray, not the application's scheme.
TEST(StatusGlyphsTest, TheTintReadsOnTheTraysBackground) {
    using Tray = MenuBarController::Tray;
    AppearanceSettings light;
    AppearanceSettings dark;
    dark.dark = true;
    const QColor onLight = DesignPalette::textPrimary.resolve(light);
    const QColor onDark = DesignPalette::textPrimary.resolve(dark);
    // Were the two colours equal, the cases below could not tell the tray's scheme from the
    // application's.
    ASSERT_NE(onLight, onDark);
    struct Case {
        Tray tray;
        std::optional<bool> trayDark;
        AppearanceSettings app;
        QColor tint;
    };
    // The first two cases set the application's scheme against the tray's, and the tray wins. With
    // the background unknown the application's scheme decides, and a statusNotifier tray gets the
    // same mid grey whether dark or light.
    for (const Case& c : {Case{Tray::x11, false, dark, onLight}, Case{Tray::x11, true, light, onDark},
                          Case{Tray::x11, std::nullopt, dark, onDark}, Case{Tray::none, std::nullopt, light, onLight},
                          Case{Tray::statusNotifier, true, light, QColor(0x80, 0x80, 0x80)},
                          Case{Tray::statusNotifier, false, dark, QColor(0x80, 0x80, 0x80)}}) {
        EXPECT_EQ(MenuBarController::glyphTint(c.tray, c.trayDark, c.app), c.tint)
            << static_cast<int>(c.tray) << " " << c.trayDark.value_or(-1) << " " << c.app.dark;
    }
}

// The background is the ring around the glyph's own place: a white glyph on
// a dark panel reads as dark, a black glyph on a light one as light.
TEST(StatusGlyphsTest, TheTraysBackgroundIsReadAroundTheGlyph) {
    auto picture = [](QColor panel, QColor glyph) {
        QImage image(28, 28, QImage::Format_RGB32);
        image.fill(panel);
        // Fills pixels 2 to 25 each way, the 24 by 24 square that `inner` names, and leaves a ring
        // two pixels wide in the panel's colour.
        for (int y = 2; y < 26; ++y)
            for (int x = 2; x < 26; ++x) image.setPixelColor(x, y, glyph);
        return image;
    };
    const QRect inner(2, 2, 24, 24);
    EXPECT_EQ(MenuBarController::darkAround(picture(QColor(30, 30, 40), Qt::white), inner), true);
    EXPECT_EQ(MenuBarController::darkAround(picture(QColor(235, 235, 230), Qt::black), inner), false);
    // Here the inner rectangle covers the whole picture, so no ring is left to judge and the
    // answer is neither dark nor light.
    EXPECT_EQ(MenuBarController::darkAround(picture(Qt::black, Qt::black), QRect(0, 0, 28, 28)), std::nullopt);
}

}  // namespace
}  // namespace quillbox
