/*
 * Runs the GSettings-backed appearance and wallpaper classes against small schemas compiled into a
 * temporary folder. A test first calls useSchemas(), then builds the object under test, because
 * the environment has to be in place before GLib looks for schemas. Changes are written through a
 * separate GSettings object and come back through a ManualExecutor that waitFor() drains. The
 * tests without a schema, or without one key, show when the functions passed to the constructors
 * decide instead.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "Platform/Appearance/Linux/GSettingsAppearance.hpp"
#include "Platform/Appearance/Linux/GnomeWallpaper.hpp"
#include "Support/Async/Executor.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// The two desktop schemas, reduced to the keys the appearance layer reads.
constexpr const char* schemaXml = R"(<schemalist>
  <enum id="org.gnome.desktop.GDesktopColorScheme">
    <value nick="default" value="0"/>
    <value nick="prefer-dark" value="1"/>
    <value nick="prefer-light" value="2"/>
  </enum>
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="color-scheme" enum="org.gnome.desktop.GDesktopColorScheme"><default>'default'</default></key>
    <key name="enable-animations" type="b"><default>true</default></key>
  </schema>
  <schema id="org.gnome.desktop.a11y.interface" path="/org/gnome/desktop/a11y/interface/">
    <key name="high-contrast" type="b"><default>false</default></key>
  </schema>
</schemalist>
)";

// Every test runs in a process of its own (ctest), so the environment set
// here is what GLib sees when it first looks for schemas.
class GSettingsAppearanceTest : public ::testing::Test {
protected:
    // Installs the schemas of the text; none for an empty one.
    void useSchemas(const std::string& xml) {
        const auto schemas = dir / "schemas";
        std::filesystem::create_directories(schemas);
        std::filesystem::create_directories(dir / "data");
        // With no XML the schema folder stays empty, which is how a desktop without these schemas
        // is played.
        if (!xml.empty()) {
            std::ofstream(schemas / "test.gschema.xml") << xml;
            const std::string compile = "glib-compile-schemas " + schemas.string();
            // glib-compile-schemas writes the binary file GLib loads; the XML alone would not be
            // found.
            ASSERT_EQ(std::system(compile.c_str()), 0);
        }
        setenv("GSETTINGS_SCHEMA_DIR", schemas.c_str(), 1);
        // An empty data folder keeps the schemas installed on the machine out of the search, so
        // the missing-schema tests give the same result on a GNOME desktop.
        setenv("XDG_DATA_DIRS", (dir / "data").c_str(), 1);
        // The memory backend keeps writes inside the process, so the user's own settings are
        // neither read nor changed.
        setenv("GSETTINGS_BACKEND", "memory", 1);
    }

    static bool waitFor(ManualExecutor& queue, const std::function<bool()>& done) {
        // At most 500 rounds of 10 ms, so a change that does not arrive ends the wait after about
        // five seconds.
        for (int i = 0; i < 500 && !done(); ++i) {
            queue.drain();
            std::this_thread::sleep_for(10ms);
        }
        // Picks up what was queued during the last sleep before the final answer is taken.
        queue.drain();
        return done();
    }

    test::TempDir dir;
};

TEST_F(GSettingsAppearanceTest, ReportsTheDesktopSettingsAndTheirChanges) {
    useSchemas(schemaXml);
    // Both fallbacks say true, the opposite of what the schema's defaults mean for dark and
    // reduceMotion, so a fallback used by mistake would show.
    GSettingsAppearance appearance([] { return true; }, [] { return true; });
    EXPECT_TRUE(appearance.hasDesktopSchema());
    EXPECT_EQ(appearance.current(), AppearanceSettings{}) << "the schema decides, not the fallbacks";

    ManualExecutor queue;
    std::optional<AppearanceSettings> seen;
    auto changes = appearance.observe(queue, [&](const AppearanceSettings& settings) { seen = settings; });
    GSettings* desktop = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_string(desktop, "color-scheme", "prefer-dark");
    // The key has the opposite sense of the setting: animations off is reported as reduceMotion
    // on.
    g_settings_set_boolean(desktop, "enable-animations", FALSE);
    GSettings* accessibility = g_settings_new("org.gnome.desktop.a11y.interface");
    g_settings_set_boolean(accessibility, "high-contrast", TRUE);

    // Three writes can arrive as several reports, so the wait is for one that carries all three.
    // Testing seen first keeps the empty optional from being dereferenced.
    ASSERT_TRUE(waitFor(queue, [&] { return seen && seen->increaseContrast && seen->dark && seen->reduceMotion; }));
    EXPECT_TRUE(appearance.current().dark);
    EXPECT_TRUE(appearance.current().increaseContrast);
    // The test schemas hold no key for transparency or keyboard access; these two keep their
    // values whatever the desktop says.
    EXPECT_FALSE(appearance.current().reduceTransparency);
    EXPECT_TRUE(appearance.current().fullKeyboardAccess);
    g_object_unref(accessibility);
    g_object_unref(desktop);
}

TEST_F(GSettingsAppearanceTest, WithoutTheSchemaTheFallbacksDecide) {
    useSchemas("");
    bool paletteDark = true;
    bool preferReducedMotion = false;
    GSettingsAppearance appearance([&] { return paletteDark; }, [&] { return preferReducedMotion; });
    EXPECT_FALSE(appearance.hasDesktopSchema());
    EXPECT_TRUE(appearance.current().dark);
    EXPECT_FALSE(appearance.current().reduceMotion);
    // The fallbacks are asked again at each current(), so the same object shows the new values
    // without being rebuilt.
    paletteDark = false;
    preferReducedMotion = true;
    EXPECT_FALSE(appearance.current().dark);
    EXPECT_TRUE(appearance.current().reduceMotion);
    EXPECT_FALSE(appearance.current().increaseContrast);

    // With no functions given, current() must still answer, with the default settings.
    GSettingsAppearance withoutFallbacks;
    EXPECT_EQ(withoutFallbacks.current(), AppearanceSettings{});
}

TEST_F(GSettingsAppearanceTest, WithoutEnableAnimationsThePreferenceDecidesMotionOnly) {
    std::string xml = schemaXml;
    const std::string animations = R"(<key name="enable-animations" type="b"><default>true</default></key>)";
    // The text must match schemaXml exactly. If it did not, find() would give npos and erase()
    // would throw, so the test cannot run with the key still present.
    xml.erase(xml.find(animations), animations.size());
    useSchemas(xml);
    bool preferReducedMotion = true;
    // GLib aborts the process when a key missing from its schema is read, so the presence of each
    // key matters, not just that of the schema.
    GSettingsAppearance appearance([] { return true; }, [&] { return preferReducedMotion; });
    EXPECT_TRUE(appearance.hasDesktopSchema());
    EXPECT_FALSE(appearance.current().dark) << "the schema's colour scheme still decides";
    EXPECT_TRUE(appearance.current().reduceMotion);
    preferReducedMotion = false;
    EXPECT_FALSE(appearance.current().reduceMotion);
}

constexpr const char* backgroundSchemaXml = R"(<schemalist>
  <schema id="org.gnome.desktop.background" path="/org/gnome/desktop/background/">
    <key name="picture-uri" type="s"><default>'file:///usr/share/backgrounds/day%20one.jpg'</default></key>
    <key name="picture-uri-dark" type="s"><default>'file:///usr/share/backgrounds/night.jpg'</default></key>
  </schema>
</schemalist>
)";

// The %20 in the default must come back as a space, and dark is asked at each call, so flipping it
// changes the picture at once. The fallback's /unused.png must not appear while the schema exists.
TEST_F(GSettingsAppearanceTest, WallpaperFollowsTheDesktopPictureAndItsDarkVariant) {
    useSchemas(backgroundSchemaXml);
    bool dark = false;
    GnomeWallpaper wallpaper([&] { return dark; }, [] { return std::optional<std::string>("/unused.png"); });
    ASSERT_TRUE(wallpaper.hasDesktopSchema());
    EXPECT_EQ(wallpaper.wallpaperPath(0), "/usr/share/backgrounds/day one.jpg");
    dark = true;
    EXPECT_EQ(wallpaper.wallpaperPath(1), "/usr/share/backgrounds/night.jpg");

    ManualExecutor queue;
    int changes = 0;
    auto watch = wallpaper.observe(queue, [&] { ++changes; });
    GSettings* background = g_settings_new("org.gnome.desktop.background");
    // dark is still true here, so this is the key in use; the light picture does not step in for a
    // remote one.
    g_settings_set_string(background, "picture-uri-dark", "https://example.com/remote.jpg");
    EXPECT_TRUE(waitFor(queue, [&] { return changes > 0; }));
    EXPECT_EQ(wallpaper.wallpaperPath(0), std::nullopt);  // no local file
    g_object_unref(background);
}

TEST_F(GSettingsAppearanceTest, WallpaperWithoutTheSchemaIsTheStoredChoice) {
    useSchemas("");
    std::optional<std::string> stored;
    GnomeWallpaper wallpaper([] { return false; }, [&] { return stored; });
    EXPECT_FALSE(wallpaper.hasDesktopSchema());
    EXPECT_EQ(wallpaper.wallpaperPath(0), std::nullopt);
    stored = "file:///home/ann/sea.png";
    EXPECT_EQ(wallpaper.wallpaperPath(0), "/home/ann/sea.png");
    stored = "sea.png";  // neither a URI nor an absolute path
    EXPECT_EQ(wallpaper.wallpaperPath(0), std::nullopt);
}

}  // namespace
}  // namespace quillbox
