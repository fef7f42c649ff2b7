/*
 * Builds the plain values the appearance page draws from the settings model, and carries the
 * user's choices back into it. The two of() functions read the model's current values and fill a
 * fresh screen, so nothing is cached here and two screens can be compared with ==. Font changes
 * are written to the model's defaults as well as to its observable values, while style changes go
 * through setSkin(). Glass has no tile of its own: tileOf() folds it into Classic, and the tiles,
 * the arrow keys, selectStyle() and the Glass row all depend on that.
 */
#include "QuillboxApp/Settings/AppearancePageModel.hpp"

#include <algorithm>
#include <cctype>

#include "QuillboxApp/Settings/PillPreviewRules.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {

namespace {

// Shared by the override section's footer and the page's note, so both places read the same.
constexpr const char* overridesNote =
    "Switching overrides off keeps your choices. Hi-Fi\u2019s bitmap readouts keep their own artwork.";

// Only the first byte changes, and empty text comes back empty. The cast to unsigned char matters
// because std::toupper is undefined for negative char values.
std::string capitalised(std::string_view raw) {
    std::string text(raw);
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

std::string upper(std::string text) {
    // The stamp's words are ASCII; the middle dots pass through untouched.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

struct BuiltInFont {
    const char* label;
    TextFontChoice::Kind kind;
};
// One table serves fontLabel(), fontEntries() and pickFontLabel(), so a label changed here still
// maps back to its kind. The order is the order of the pop-up.
constexpr BuiltInFont builtInFonts[] = {
    {"Default", TextFontChoice::Kind::systema},      {"System", TextFontChoice::Kind::system},
    {"System Rounded", TextFontChoice::Kind::rounded}, {"System Serif", TextFontChoice::Kind::serif},
    {"System Mono", TextFontChoice::Kind::mono},
};

}  // namespace

// With no default case, the compiler can warn when a new kind is left out; the return after the
// switch covers a value outside the enum. The views point at literals, so they stay valid.
std::string_view styleName(PillSkinKind kind) {
    switch (kind) {
        case PillSkinKind::classic: return "Classic";
        case PillSkinKind::glass: return "Glass";
        case PillSkinKind::matrix: return "Matrix";
        case PillSkinKind::minimal: return "Minimal";
        case PillSkinKind::hifi: return "Hi-Fi";
    }
    return "Classic";
}

std::string_view rawValue(PreviewWallpaper wallpaper) {
    return wallpaper == PreviewWallpaper::dark ? "dark" : "light";
}

// --- The style tiles ------------------------------------------------------

std::string AppearanceStyleTileModel::accessibilityLabel() const {
    return std::string(styleName(skin)) + " pill style";
}

// Built from the raw value and not from styleName(), so rewording a displayed name leaves the
// identifier alone.
std::string AppearanceStyleTileModel::identifier() const {
    return "settings-pill-style-" + std::string(rawValue(skin));
}

namespace AppearanceStyles {

const std::vector<PillSkinKind>& order() {
    static const std::vector<PillSkinKind> tiles{PillSkinKind::classic, PillSkinKind::matrix, PillSkinKind::minimal,
                                                 PillSkinKind::hifi};
    return tiles;
}

namespace {
// Folds Glass into Classic before any lookup in order(), which has no Glass entry.
PillSkinKind tileOf(PillSkinKind selection) {
    return selection == PillSkinKind::glass ? PillSkinKind::classic : selection;
}
}  // namespace

std::vector<AppearanceStyleTileModel> tiles(PillSkinKind selection) {
    std::vector<AppearanceStyleTileModel> result;
    for (PillSkinKind entry : order()) {
        // Selecting Glass gives the first tile skin classic, drawn glass and selected true. The
        // tile keeps its own style and identifier, and only its art follows Glass.
        const bool glassOnClassic = entry == PillSkinKind::classic && selection == PillSkinKind::glass;
        result.push_back({entry, glassOnClassic ? PillSkinKind::glass : entry, entry == tileOf(selection)});
    }
    return result;
}

std::optional<PillSkinKind> moved(PillSkinKind selection, int step) {
    const auto& tiles = order();
    const auto found = std::find(tiles.begin(), tiles.end(), tileOf(selection));
    const int index = static_cast<int>(found - tiles.begin());
    // Clamping makes a step past either end land on the current index, which then returns none.
    // From Glass (index 0), +1 gives 1, Matrix, and -1 is clamped back to 0; from Hi-Fi (index 3),
    // +1 gives 4 and is clamped back to 3.
    const int target = std::clamp(index + step, 0, static_cast<int>(tiles.size()) - 1);
    if (target == index) return std::nullopt;
    return tiles[static_cast<std::size_t>(target)];
}

// Pass the style that is drawn, not the tile's own, or Glass and Classic art would share an entry.
std::string artKey(PillSkinKind skin, PillReadoutColour readout, PreviewWallpaper wallpaper) {
    return std::string(rawValue(skin)) + "-" + std::string(rawValue(readout)) + "-" + std::string(rawValue(wallpaper));
}

}  // namespace AppearanceStyles

// --- The font override rows -----------------------------------------------

FontOverridesScreen FontOverridesScreen::of(const SettingsModel& model) {
    const TextFontOverrides overrides = model.fontOverrides.get();
    const std::vector<std::string> families = model.fontFamilies.get();
    FontOverridesScreen screen;
    screen.enabled = overrides.enabled;
    screen.switchDetail = overrides.enabled
                              ? "Use the base text font, or choose a family for each part."
                              : "Separate heading, body and readout families. Turn it on to pick each one.";
    if (overrides.enabled) {
        for (FontGroup group : allFontGroups) {
            FontPartRow row;
            row.group = group;
            row.title = capitalised(rawValue(group));
            std::string lower(rawValue(group));
            row.popupTitle = "Choose " + lower + " font";
            row.identifier = "settings-font-" + lower;
            // The empty value is the one writeFamily() takes as a request to remove the part's
            // entry; selection is also empty when no family is stored, so the two match.
            row.entries.push_back({"Use base font", ""});
            const auto stored = overrides.families.find(group);
            if (stored != overrides.families.end()) {
                row.selection = stored->second;
                // A stored family that is not installed gets an entry of its own. Without it the
                // selection would match nothing in the pop-up, and the user could not see which
                // family was stored.
                if (!contains(families, stored->second)) {
                    row.detail = "Unavailable. Using the base font.";
                    row.entries.push_back({stored->second, stored->second});
                }
            }
            for (const std::string& family : families) row.entries.push_back({family, family});
            screen.parts.push_back(std::move(row));
        }
    }
    // Asked of the model whether or not the switch is on, so the reset does not depend on the rows
    // above being shown.
    screen.showsReset = model.fontsCustomised();
    screen.samples.push_back({"Ready when you are.", Typography::Role::headline});
    if (overrides.enabled) {
        screen.samples.push_back({"The words stay yours.", Typography::Role::body});
        screen.samples.push_back({"00:42", Typography::Role::readout});
        screen.footer = overridesNote;
    }
    return screen;
}

namespace FontOverridesSection {

// Saves first, then announces, then reloads. The model's value is loaded back from the defaults
// and not edited in place, so it shows what was really stored.
void setEnabled(SettingsModel& model, bool on) {
    prefs::setTextFontOverridesEnabled(*model.defaults(), on);
    TextFontChange::post();
    model.fontOverrides.set(TextFontOverrides::load(*model.defaults()));
}

void writeFamily(SettingsModel& model, FontGroup group, const std::string& value) {
    TextFontOverrides::setFamily(value.empty() ? std::nullopt : std::optional(value), group, *model.defaults());
    model.fontOverrides.set(TextFontOverrides::load(*model.defaults()));
}

// The reset covers the base font too, so both observable values have to be reloaded; refreshing
// only the overrides would leave the page showing the old base font.
void reset(SettingsModel& model) {
    TextFontOverrides::reset(*model.defaults());
    model.font.set(TextFontChoice::load(*model.defaults()));
    model.fontOverrides.set(TextFontOverrides::load(*model.defaults()));
}

// Takes the model's values as they are now; after a font change the samples need a new Typography.
Typography sampleTypography(const SettingsModel& model, std::function<bool(const std::string&)> isInstalled) {
    Typography typography;
    typography.choice = model.font.get();
    typography.overrides = model.fontOverrides.get();
    typography.isInstalled = std::move(isInstalled);
    return typography;
}

}  // namespace FontOverridesSection

// --- The page ---------------------------------------------------------------

namespace AppearancePage {

// A 330 point preview gives 0.75, while 880 is capped at 1 so the pill is not enlarged. Zero or
// negative widths, as before the first layout, also give 1.
double fitFactor(double previewWidth) { return previewWidth > 0 ? std::min(previewWidth / 440, 1.0) : 1.0; }

// A custom choice matches no row of the table and falls through to its family name.
std::string fontLabel(const TextFontChoice& choice) {
    for (const BuiltInFont& font : builtInFonts)
        if (font.kind == choice.kind) return font.label;
    return choice.family;
}

std::vector<std::string> fontEntries(const TextFontChoice& current) {
    std::vector<std::string> entries;
    for (const BuiltInFont& font : builtInFonts) entries.emplace_back(font.label);
    if (current.kind == TextFontChoice::Kind::custom) entries.push_back(current.family);
    return entries;
}

// The custom family's label matches no row, so the loop ends with nothing saved or set.
void pickFontLabel(SettingsModel& model, const std::string& label) {
    for (const BuiltInFont& font : builtInFonts) {
        if (label != font.label) continue;
        const TextFontChoice choice = TextFontChoice::of(font.kind);
        choice.save(*model.defaults());
        model.font.set(choice);
        return;
    }
}

void selectStyle(SettingsModel& model, PillSkinKind kind) {
    // The Classic tile is already the selected one while Glass is on, so picking it must not
    // switch Glass off. Leaving Glass for plain Classic is the job of setGlass().
    if (kind == PillSkinKind::classic && model.skin.get() == PillSkinKind::glass) return;
    model.setSkin(kind);
}

void setGlass(SettingsModel& model, bool on) { model.setSkin(on ? PillSkinKind::glass : PillSkinKind::classic); }

void setWallpaper(SettingsModel& model, PreviewWallpaper wallpaper) {
    // Raised before the swatch is set, so code that reacts to the swatch already finds the flag
    // up.
    model.previewWallpaperPicked = true;
    model.previewWallpaper.set(wallpaper);
}

void storeStatus(SettingsModel& model, const PreviewStatus& status) {
    const std::optional<PreviewStatus> stored = model.previewStatus.get();
    // Without this test, a redraw that reports an unchanged status would set it again, and the
    // page could keep answering its own reports.
    if (stored && *stored == status) return;
    model.previewStatus.set(status);
}

}  // namespace AppearancePage

AppearanceScreen AppearanceScreen::of(const SettingsModel& model, double previewWidth) {
    const PillSkinKind skin = model.skin.get();
    const PillSize size = model.pillSize.get();
    const TextFontChoice font = model.font.get();
    const bool overridesOn = model.fontOverrides.get().enabled;
    const std::string name(styleName(skin));

    AppearanceScreen screen;
    screen.previewLabel = name + " floating pill preview";
    screen.stamp = upper(name + " \u00b7 live preview \u00b7 " + (size == PillSize::large ? "Large" : "Standard") +
                         " size");
    screen.sizeCaption = PillPreviewRules::sizeCaption(size, AppearancePage::fitFactor(previewWidth));
    screen.glassCaption = PillPreviewRules::glassCaption(model.previewStatus.get());
    screen.wallpaper = model.previewWallpaper.get();

    // The row shows for both styles because its switch is what moves between them.
    screen.showsGlassRow = skin == PillSkinKind::classic || skin == PillSkinKind::glass;
    screen.glassOn = skin == PillSkinKind::glass;
    screen.showsReadoutRow = skin == PillSkinKind::hifi;
    screen.showsFontRows = skin != PillSkinKind::hifi;
    // For Hi-Fi the font titles, entries and selection stay empty, so check showsFontRows before
    // using them.
    if (screen.showsFontRows) {
        screen.fontRowTitle = overridesOn ? "Base text font" : "Text font";
        screen.fontRowDetail = skin == PillSkinKind::minimal ? "Used by the delivery cards."
                                                             : "Used by the pill\u2019s messages and the delivery cards.";
        screen.fontEntries = AppearancePage::fontEntries(font);
        screen.fontSelection = AppearancePage::fontLabel(font);
    }
    // Hi-Fi is tested first and so wins when overrides are on as well. With neither, the note
    // stays unset.
    if (skin == PillSkinKind::hifi)
        screen.note = "Hi-Fi keeps its own bitmap type, so the text font settings only show for the other styles.";
    else if (overridesOn)
        screen.note = overridesNote;
    return screen;
}

}  // namespace quillbox
