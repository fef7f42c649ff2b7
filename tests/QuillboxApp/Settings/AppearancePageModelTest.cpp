/*
 * Exercises the appearance settings as plain values, with no widgets, over an in-memory preference
 * store. A test changes a SettingsModel through its setters or through the helpers AppearancePage
 * and FontOverridesSection, then takes an AppearanceScreen or FontOverridesScreen from it and
 * compares the fields. Such a screen is a picture of one moment, so it has to be taken again after
 * each change. Many checks also read the raw stored strings, because the store and the model's
 * observable values can differ until reload(). Observers registered on a model value run only when
 * the test drains its queue.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Settings/AppearancePageModel.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {
namespace {

// A settings model over an in-memory store with two installed families;
// records the skin callback.
struct AppearanceWorld {
    // Shared with the model. A test that writes here directly goes past the model, so it does so
    // before make() or calls reload() afterwards, unless the difference between the two is the
    // point.
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    // The model asks for this list through a callback. A stored family that is not in it, such as
    // "Gone Grotesk", counts as unavailable.
    std::vector<std::string> installed{"Alpha Sans", "Beta Serif"};
    // Gets one entry per callback, and size and readout changes cause callbacks too. Tests clear
    // it after their setup so that only the calls under test are compared.
    std::vector<PillSkinKind> skinChanges;
    std::unique_ptr<SettingsModel> model;
    // Change callbacks wait here until drain(). A count read before draining says nothing about
    // whether a change was announced.
    ManualExecutor queue;

    // Whatever a test puts into defaults before this call is what the new model starts from. The
    // callbacks capture this, so the world must stay where it is while the model lives; the model
    // is declared after the lists they use and is therefore destroyed first. A second call would
    // replace the model and leave the earlier reference dangling.
    SettingsModel& make() {
        SettingsModel::Parts parts;
        parts.defaults = defaults;
        parts.onSkinChanged = [this](PillSkinKind kind) { skinChanges.push_back(kind); };
        parts.fontFamilies = [this] { return installed; };
        model = std::make_unique<SettingsModel>(std::move(parts));
        return *model;
    }
    // Reads the raw stored string, past the model; nullopt means the key is absent, which is how
    // tests tell "not written" from "written".
    std::optional<std::string> text(std::string_view key) const { return defaults->string(key); }
    // The stored families by role name, such as "readout". They are there whether or not overrides
    // are switched on.
    std::map<std::string, std::string, std::less<>> families() const { return prefs::textFontRoleFamilies(*defaults); }
};

// --- The style tiles ------------------------------------------------------

TEST(AppearanceStyles, GlassSelectsAndDrawsOnTheClassicTile) {
    // Five styles share four tiles: glass has no tile of its own. The first tile keeps classic as
    // its skin, which gives it its label and identifier, and only its drawn style becomes glass.
    // The loop checks that the other tiles draw their own skin.
    const auto tiles = AppearanceStyles::tiles(PillSkinKind::glass);
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[0], (AppearanceStyleTileModel{PillSkinKind::classic, PillSkinKind::glass, true}));
    EXPECT_EQ(tiles[0].accessibilityLabel(), "Classic pill style");
    EXPECT_EQ(tiles[0].identifier(), "settings-pill-style-classic");
    for (std::size_t i = 1; i < tiles.size(); ++i) {
        EXPECT_FALSE(tiles[i].selected);
        EXPECT_EQ(tiles[i].drawn, tiles[i].skin);
    }
    EXPECT_EQ(tiles[3].accessibilityLabel(), "Hi-Fi pill style");
    EXPECT_EQ(tiles[3].identifier(), "settings-pill-style-hifi");
    // With another style selected, the first tile goes back to drawing classic, so glass shows
    // there only while it is the selection.
    const auto matrix = AppearanceStyles::tiles(PillSkinKind::matrix);
    EXPECT_EQ(matrix[0].drawn, PillSkinKind::classic);
    EXPECT_TRUE(matrix[1].selected);
    EXPECT_FALSE(matrix[0].selected);
}

// The order is classic, matrix, minimal, hifi, and glass counts as standing at classic's place. So
// glass with +1 gives matrix, while glass with -1 would step before the first tile and gives
// nullopt, as does hifi with +1.
TEST(AppearanceStyles, ArrowKeysMoveWithoutWrapping) {
    struct Case {
        PillSkinKind selection;
        int step;
        std::optional<PillSkinKind> target;
    };
    const Case cases[] = {
        {PillSkinKind::hifi, +1, std::nullopt},
        {PillSkinKind::classic, -1, std::nullopt},
        {PillSkinKind::glass, -1, std::nullopt},
        {PillSkinKind::classic, +1, PillSkinKind::matrix},
        {PillSkinKind::glass, +1, PillSkinKind::matrix},
        {PillSkinKind::minimal, -1, PillSkinKind::matrix},
        {PillSkinKind::minimal, +1, PillSkinKind::hifi},
    };
    // EXPECT_EQ goes on after a failure, so the streamed skin and step tell which row it was.
    for (const Case& c : cases)
        EXPECT_EQ(AppearanceStyles::moved(c.selection, c.step), c.target) << rawValue(c.selection) << c.step;
}

// The same key form names the entries of the tile art cache. Glass keeps its own name here
// although it shares a tile with classic, so the two drawings of that tile cannot be mistaken for
// each other.
TEST(AppearanceStyles, ArtKeysNameStyleReadoutAndSwatch) {
    EXPECT_EQ(AppearanceStyles::artKey(PillSkinKind::hifi, PillReadoutColour::coolWhite, PreviewWallpaper::light),
              "hifi-coolWhite-light");
    EXPECT_EQ(AppearanceStyles::artKey(PillSkinKind::glass, PillReadoutColour::amber, PreviewWallpaper::dark),
              "glass-amber-dark");
}

// --- The font override rows -----------------------------------------------

TEST(FontOverridesSection, RowsWithOverridesOffAndOn) {
    AppearanceWorld w;
    SettingsModel& model = w.make();
    FontOverridesScreen off = FontOverridesScreen::of(model);
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(off.switchDetail, "Separate heading, body and readout families. Turn it on to pick each one.");
    EXPECT_TRUE(off.parts.empty());
    EXPECT_FALSE(off.showsReset);
    EXPECT_EQ(off.samples, (std::vector<FontSampleLine>{{"Ready when you are.", Typography::Role::headline}}));
    EXPECT_EQ(off.footer, std::nullopt);

    // The family is written while overrides are still off. Writing does not depend on the switch,
    // and the choice has to turn up as the readout row's selection once the switch is on.
    FontOverridesSection::writeFamily(model, FontGroup::readout, "Beta Serif");
    FontOverridesSection::setEnabled(model, true);
    EXPECT_EQ(w.defaults->storedBool(prefs::keys::textFontOverridesEnabled), true);
    const FontOverridesScreen on = FontOverridesScreen::of(model);
    EXPECT_EQ(on.switchDetail, "Use the base text font, or choose a family for each part.");
    ASSERT_EQ(on.parts.size(), 3u);
    EXPECT_EQ(on.parts[0].title, "Heading");
    EXPECT_EQ(on.parts[1].popupTitle, "Choose body font");
    EXPECT_EQ(on.parts[2].identifier, "settings-font-readout");
    // The first entry carries an empty value, and the empty selection below matches it: that pair
    // is how "no family of its own" is shown. Installed families use one string for both label and
    // value.
    EXPECT_EQ(on.parts[0].entries, (std::vector<FontChoiceEntry>{
                                       {"Use base font", ""}, {"Alpha Sans", "Alpha Sans"}, {"Beta Serif", "Beta Serif"}}));
    EXPECT_EQ(on.parts[0].selection, "");
    EXPECT_EQ(on.parts[2].selection, "Beta Serif");
    EXPECT_EQ(on.parts[2].detail, std::nullopt);
    EXPECT_EQ(on.samples.size(), 3u);
    EXPECT_EQ(on.samples[2], (FontSampleLine{"00:42", Typography::Role::readout}));
    ASSERT_TRUE(on.footer);

    // Off again keeps the family stored, and so the reset row.
    FontOverridesSection::setEnabled(model, false);
    EXPECT_EQ(w.families().at("readout"), "Beta Serif");
    EXPECT_TRUE(FontOverridesScreen::of(model).showsReset);
    FontOverridesSection::setEnabled(model, true);
    EXPECT_EQ(FontOverridesScreen::of(model).parts[2].selection, "Beta Serif");
}

// An empty family erases the part's entry and is not stored as an empty string. Body is set and
// then cleared around the heading write, so the test fails if clearing touches another part.
TEST(FontOverridesSection, UseBaseFontRemovesOnlyItsPart) {
    AppearanceWorld w;
    SettingsModel& model = w.make();
    FontOverridesSection::setEnabled(model, true);
    FontOverridesSection::writeFamily(model, FontGroup::body, "Alpha Sans");
    // The blanks and the newline around the name are trimmed before storing, as the expected "Beta
    // Serif" shows.
    FontOverridesSection::writeFamily(model, FontGroup::heading, "  Beta Serif \n");
    FontOverridesSection::writeFamily(model, FontGroup::body, "");
    EXPECT_EQ(w.families(), (std::map<std::string, std::string, std::less<>>{{"heading", "Beta Serif"}}));
    // The model's copy is keyed by FontGroup and the stored one by role name; both must have lost
    // body.
    EXPECT_EQ(model.fontOverrides.get().families, (std::map<FontGroup, std::string>{{FontGroup::heading, "Beta Serif"}}));
}

TEST(FontOverridesSection, AMissingFamilyStaysVisibleAndSelected) {
    AppearanceWorld w;
    // Seeded before make(), so the model meets a family that is not installed right at its
    // construction, as after a font has been removed.
    prefs::setTextFontOverridesEnabled(*w.defaults, true);
    TextFontOverrides::setFamily(std::string("Gone Grotesk"), FontGroup::heading, *w.defaults);
    SettingsModel& model = w.make();
    const FontPartRow heading = FontOverridesScreen::of(model).parts[0];
    EXPECT_EQ(heading.detail, "Unavailable. Using the base font.");
    ASSERT_GE(heading.entries.size(), 2u);
    EXPECT_EQ(heading.entries[1], (FontChoiceEntry{"Gone Grotesk", "Gone Grotesk"}));
    // Four entries: the base font, the missing family, then the two installed ones. Without the
    // extra entry the stored selection would match nothing in the list.
    EXPECT_EQ(heading.entries.size(), 4u);
    EXPECT_EQ(heading.selection, "Gone Grotesk");
}

TEST(FontOverridesSection, TheResetRowAndWhatResetDoes) {
    // Each setUp works on the bare store before a model exists, so the reset row is judged from
    // stored values alone.
    struct Case {
        const char* what;
        std::function<void(Preferences&)> setUp;
        bool shows;
    };
    const Case cases[] = {
        {"defaults", [](Preferences&) {}, false},
        {"custom base", [](Preferences& p) { TextFontChoice::custom("Alpha Sans").save(p); }, true},
        {"overrides on", [](Preferences& p) { prefs::setTextFontOverridesEnabled(p, true); }, true},
        {"a family while off",
         [](Preferences& p) { TextFontOverrides::setFamily(std::string("Alpha Sans"), FontGroup::body, p); }, true},
    };
    for (const Case& c : cases) {
        AppearanceWorld w;
        c.setUp(*w.defaults);
        SettingsModel& model = w.make();
        EXPECT_EQ(FontOverridesScreen::of(model).showsReset, c.shows) << c.what;
        // Reset also runs in the "defaults" row, where there is nothing to undo, and must give the
        // same end state there.
        FontOverridesSection::reset(model);
        EXPECT_FALSE(FontOverridesScreen::of(model).showsReset) << c.what;
        // After a reset the key holds a value even in the row that began with an empty store, so
        // absence of the key is not what marks the default.
        EXPECT_EQ(w.text(prefs::keys::textFont), "systema") << c.what;
        EXPECT_EQ(AppearanceScreen::of(model, 0).fontSelection, "Default") << c.what;
        EXPECT_EQ(model.fontOverrides.get(), TextFontOverrides{}) << c.what;
    }
}

// --- The page ---------------------------------------------------------------

TEST(AppearancePage, RowsAndNotePerStyle) {
    struct Case {
        PillSkinKind skin;
        bool glassRow, glassOn, readoutRow, fontRows;
        const char* detail;
        std::optional<std::string> note;
    };
    const std::string shared = "Used by the pill\u2019s messages and the delivery cards.";
    const std::string hifiNote =
        "Hi-Fi keeps its own bitmap type, so the text font settings only show for the other styles.";
    // The detail column holds pointers into shared, so that string has to outlive the table and
    // stay unchanged. The notes are copies.
    const Case cases[] = {
        {PillSkinKind::classic, true, false, false, true, shared.c_str(), std::nullopt},
        {PillSkinKind::glass, true, true, false, true, shared.c_str(), std::nullopt},
        {PillSkinKind::matrix, false, false, false, true, shared.c_str(), std::nullopt},
        {PillSkinKind::minimal, false, false, false, true, "Used by the delivery cards.", std::nullopt},
        {PillSkinKind::hifi, false, false, true, false, "", hifiNote},
    };
    // One model goes through all the rows, so each row also checks the switch from the style
    // before it; a row or note left over from that style would fail.
    AppearanceWorld w;
    SettingsModel& model = w.make();
    for (const Case& c : cases) {
        model.setSkin(c.skin);
        const AppearanceScreen screen = AppearanceScreen::of(model, 0);
        EXPECT_EQ(screen.showsGlassRow, c.glassRow) << rawValue(c.skin);
        EXPECT_EQ(screen.glassOn, c.glassOn) << rawValue(c.skin);
        EXPECT_EQ(screen.showsReadoutRow, c.readoutRow) << rawValue(c.skin);
        EXPECT_EQ(screen.showsFontRows, c.fontRows) << rawValue(c.skin);
        EXPECT_EQ(screen.fontRowDetail, c.detail) << rawValue(c.skin);
        EXPECT_EQ(screen.note, c.note) << rawValue(c.skin);
    }
    // Overrides on: the row is renamed and the overrides note shows, but Hi-Fi keeps its own note.
    FontOverridesSection::setEnabled(model, true);
    // The model is still on Hi-Fi because that is the last row of the table. Reordering the table
    // would break this check.
    EXPECT_EQ(AppearanceScreen::of(model, 0).note, hifiNote);
    model.setSkin(PillSkinKind::matrix);
    const AppearanceScreen matrix = AppearanceScreen::of(model, 0);
    EXPECT_EQ(matrix.fontRowTitle, "Base text font");
    EXPECT_EQ(matrix.note,
              "Switching overrides off keeps your choices. Hi-Fi\u2019s bitmap readouts keep their own artwork.");
    FontOverridesSection::setEnabled(model, false);
    EXPECT_EQ(AppearanceScreen::of(model, 0).fontRowTitle, "Text font");
    EXPECT_EQ(AppearanceScreen::of(model, 0).note, std::nullopt);
}

TEST(AppearancePage, AFamilyFromTheFontPanelIsTheSixthEntry) {
    AppearanceWorld w;
    SettingsModel& model = w.make();
    // What the font panel stores, then the model's re-read.
    TextFontChoice::custom("Beta Serif").save(*w.defaults);
    model.reload();
    AppearanceScreen screen = AppearanceScreen::of(model, 0);
    // Five built-in labels come first and the custom family is appended. It leaves the list again
    // once a built-in font is picked, as the size of 5 further down shows.
    EXPECT_EQ(screen.fontEntries, (std::vector<std::string>{"Default", "System", "System Rounded", "System Serif",
                                                            "System Mono", "Beta Serif"}));
    EXPECT_EQ(screen.fontSelection, "Beta Serif");

    // The family's own entry writes nothing.
    int changes = 0;
    const Observation told = model.font.onChange(w.queue, [&] { ++changes; });
    // Put straight into the store without the model knowing. If picking the current family wrote
    // anything, the marker would be gone.
    w.defaults->set(prefs::keys::textFont, std::string("marker"));
    AppearancePage::pickFontLabel(model, "Beta Serif");
    EXPECT_EQ(w.text(prefs::keys::textFont), "marker");
    // Without draining, the count would be 0 even if a change had been announced.
    w.queue.drain();
    EXPECT_EQ(changes, 0);

    AppearancePage::pickFontLabel(model, "System Serif");
    EXPECT_EQ(w.text(prefs::keys::textFont), "serif");
    screen = AppearanceScreen::of(model, 0);
    EXPECT_EQ(screen.fontEntries.size(), 5u);
    EXPECT_EQ(screen.fontSelection, "System Serif");
}

// Neither setter changes the style, yet each calls the skin callback with the current one. That
// gives two entries of minimal, one for the size and one for the colour.
TEST(AppearancePage, SizeAndReadoutTellThePillTheCurrentStyle) {
    AppearanceWorld w;
    SettingsModel& model = w.make();
    model.setSkin(PillSkinKind::minimal);
    w.skinChanges.clear();
    model.setPillSize(PillSize::large);
    model.setReadoutColour(PillReadoutColour::red);
    EXPECT_EQ(w.skinChanges, (std::vector<PillSkinKind>{PillSkinKind::minimal, PillSkinKind::minimal}));
    EXPECT_EQ(w.text(prefs::keys::pillSize), "large");
}

TEST(AppearancePage, StyleSelectionKeepsGlassForTheClassicTile) {
    AppearanceWorld w;
    SettingsModel& model = w.make();
    model.setSkin(PillSkinKind::glass);
    w.skinChanges.clear();
    // With the key removed, any write by selectStyle would bring it back. The model is not
    // reloaded, so it still holds glass. Choosing the classic tile then must not switch glass off,
    // since that tile already stands for it.
    w.defaults->remove(prefs::keys::pillSkin);
    AppearancePage::selectStyle(model, PillSkinKind::classic);
    EXPECT_EQ(model.skin.get(), PillSkinKind::glass);
    EXPECT_EQ(w.text(prefs::keys::pillSkin), std::nullopt);
    EXPECT_TRUE(w.skinChanges.empty());
    AppearancePage::selectStyle(model, PillSkinKind::matrix);
    EXPECT_EQ(model.skin.get(), PillSkinKind::matrix);
    EXPECT_EQ(w.text(prefs::keys::pillSkin), "matrix");
    // Turning glass on replaces matrix, and turning it off lands on classic; the style before
    // glass is not remembered.
    AppearancePage::setGlass(model, true);
    AppearancePage::setGlass(model, false);
    EXPECT_EQ(model.skin.get(), PillSkinKind::classic);
    EXPECT_EQ(w.skinChanges, (std::vector<PillSkinKind>{PillSkinKind::matrix, PillSkinKind::glass,
                                                        PillSkinKind::classic}));
}

TEST(AppearancePage, StampCaptionsAndPreviewLabel) {
    AppearanceWorld w;
    SettingsModel& model = w.make();
    model.setSkin(PillSkinKind::hifi);
    // 220 is the width available for the preview: 220 / 440 gives the factor 0.5 and so the "50%"
    // in the caption. At 900 the caption has no such sentence.
    AppearanceScreen screen = AppearanceScreen::of(model, 220);
    EXPECT_EQ(screen.stamp, "HI-FI \u00b7 LIVE PREVIEW \u00b7 STANDARD SIZE");
    EXPECT_EQ(screen.previewLabel, "Hi-Fi floating pill preview");
    EXPECT_EQ(screen.sizeCaption,
              "Automatic shown at Standard. It picks Large on wide screens. Shown at 50% to fit.");
    model.setPillSize(PillSize::large);
    screen = AppearanceScreen::of(model, 900);
    EXPECT_EQ(screen.stamp, "HI-FI \u00b7 LIVE PREVIEW \u00b7 LARGE SIZE");
    EXPECT_EQ(screen.sizeCaption, "Large size, twice Standard.");
    // Width 0 gives 1, where plain division would give 0 and shrink the preview to nothing. The
    // tests above pass 0 when the width does not matter.
    EXPECT_DOUBLE_EQ(AppearancePage::fitFactor(0), 1);
    EXPECT_DOUBLE_EQ(AppearancePage::fitFactor(220), 0.5);
    EXPECT_DOUBLE_EQ(AppearancePage::fitFactor(440), 1);

    EXPECT_EQ(screen.glassCaption, std::nullopt);
    // The glass caption comes from the reported status, not from the selected style: the model is
    // still on Hi-Fi here, and the caption appears all the same.
    model.previewStatus.set(PreviewStatus{PreviewWallpaper::light, GlassPillPolicy::Glass{GlassPillPolicy::Variant::clear},
                                          GlassPillPolicy::Backdrop{0.8, 0.05}});
    EXPECT_EQ(AppearanceScreen::of(model, 900).glassCaption, "Glass \u00b7 clear over the Light swatch");
}

TEST(AppearancePage, EqualStatusesAndTheCurrentSwatchChangeNothing) {
    AppearanceWorld w;
    SettingsModel& model = w.make();
    int statusChanges = 0, wallpaperChanges = 0;
    const Observation a = model.previewStatus.onChange(w.queue, [&] { ++statusChanges; });
    const Observation b = model.previewWallpaper.onChange(w.queue, [&] { ++wallpaperChanges; });
    const PreviewStatus status{PreviewWallpaper::dark, std::nullopt, GlassPillPolicy::Backdrop{0.1, 0.02}};
    AppearancePage::storeStatus(model, status);
    w.queue.drain();
    EXPECT_EQ(statusChanges, 1);
    // An equal status is dropped before it reaches observers, so the count stays at 1 even after
    // draining.
    AppearancePage::storeStatus(model, status);
    w.queue.drain();
    EXPECT_EQ(statusChanges, 1);
    // Only the backdrop differs from the status before, and that is enough to count as a change.
    AppearancePage::storeStatus(model, PreviewStatus{PreviewWallpaper::dark, std::nullopt, std::nullopt});
    w.queue.drain();
    EXPECT_EQ(statusChanges, 2);

    // The next step relies on dark being current already; with another start, the first
    // setWallpaper would be a real change.
    ASSERT_EQ(model.previewWallpaper.get(), PreviewWallpaper::dark);
    AppearancePage::setWallpaper(model, PreviewWallpaper::dark);
    w.queue.drain();
    EXPECT_EQ(wallpaperChanges, 0);
    AppearancePage::setWallpaper(model, PreviewWallpaper::light);
    w.queue.drain();
    EXPECT_EQ(wallpaperChanges, 1);
}

}  // namespace
}  // namespace quillbox
