#pragma once

// What the appearance page shows, as plain values read from the settings
// model: the preview block (captions, stamp, the Light/Dark switch), the
// style tiles, the card's rows for the current style, the font override
// rows with their samples, and the note under the card; and the page's
// operations, which all go through the model's setters or the typography
// functions and then re-read what they changed. Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/Pill/PillTypes.hpp"
#include "QuillboxApp/Settings/SettingsPreview.hpp"

namespace quillbox {

class SettingsModel;

// "Classic", "Glass", "Matrix", "Minimal", "Hi-Fi".
std::string_view styleName(PillSkinKind kind);
std::string_view rawValue(PreviewWallpaper wallpaper);

// --- The style tiles ------------------------------------------------------

struct AppearanceStyleTileModel {
    PillSkinKind skin = PillSkinKind::classic;   // the tile's own style
    PillSkinKind drawn = PillSkinKind::classic;  // the style its art draws
    bool selected = false;

    bool operator==(const AppearanceStyleTileModel&) const = default;
    // "Matrix pill style".
    std::string accessibilityLabel() const;
    // "settings-pill-style-matrix".
    std::string identifier() const;
};

namespace AppearanceStyles {
// classic, matrix, minimal, hifi: Glass shows on the Classic tile.
const std::vector<PillSkinKind>& order();
// One tile per entry of the order; Glass selects (and draws on) the Classic tile.
std::vector<AppearanceStyleTileModel> tiles(PillSkinKind selection);
// The style an arrow key moves to (step -1 or +1), none at either end.
std::optional<PillSkinKind> moved(PillSkinKind selection, int step);
// The tile art's cache key: "matrix-amber-dark".
std::string artKey(PillSkinKind skin, PillReadoutColour readout, PreviewWallpaper wallpaper);
}  // namespace AppearanceStyles

// --- The font override rows -----------------------------------------------

struct FontChoiceEntry {
    std::string label;
    std::string value;
    bool operator==(const FontChoiceEntry&) const = default;
};

struct FontPartRow {
    FontGroup group = FontGroup::heading;
    std::string title;                  // "Heading"
    std::optional<std::string> detail;  // the unavailable mark
    std::string popupTitle;             // "Choose heading font"
    std::string identifier;             // "settings-font-heading"
    std::vector<FontChoiceEntry> entries;
    std::string selection;  // the stored family, or "" for the base font

    bool operator==(const FontPartRow&) const = default;
};

struct FontSampleLine {
    std::string text;
    Typography::Role role = Typography::Role::headline;
    bool operator==(const FontSampleLine&) const = default;
};

struct FontOverridesScreen {
    bool enabled = false;
    std::string switchDetail;
    // Only while the overrides are on.
    std::vector<FontPartRow> parts;
    bool showsReset = false;
    std::vector<FontSampleLine> samples;
    // The section's footer when it stands on its own; none while off.
    std::optional<std::string> footer;

    bool operator==(const FontOverridesScreen&) const = default;

    static FontOverridesScreen of(const SettingsModel& model);
};

namespace FontOverridesSection {
// Writes the switch, announces the change and re-reads the overrides.
void setEnabled(SettingsModel& model, bool on);
// An entry's value for a part: a family stores it, "" removes the part's
// entry; then the overrides are re-read.
void writeFamily(SettingsModel& model, FontGroup group, const std::string& value);
// Every font setting back to its default; the choice and overrides re-read.
void reset(SettingsModel& model);
// The typography the samples are set in, over the installed-family test.
Typography sampleTypography(const SettingsModel& model, std::function<bool(const std::string&)> isInstalled);
}  // namespace FontOverridesSection

// --- The page ---------------------------------------------------------------

struct AppearanceScreen {
    std::string previewLabel;  // "Glass floating pill preview"
    std::string stamp;         // "GLASS · LIVE PREVIEW · STANDARD SIZE"
    std::string sizeCaption;
    std::optional<std::string> glassCaption;
    PreviewWallpaper wallpaper = PreviewWallpaper::dark;

    bool showsGlassRow = false;
    bool glassOn = false;
    bool showsReadoutRow = false;
    bool showsFontRows = false;
    std::string fontRowTitle;   // "Text font" or "Base text font"
    std::string fontRowDetail;  // what the text font reaches for this style
    std::vector<std::string> fontEntries;
    std::string fontSelection;
    std::optional<std::string> note;

    bool operator==(const AppearanceScreen&) const = default;

    // `previewWidth` is the preview box's last measured width (0: not yet).
    static AppearanceScreen of(const SettingsModel& model, double previewWidth);
};

namespace AppearancePage {
// min(width / 440, 1); 1 until the width is known.
double fitFactor(double previewWidth);
// The label a text-font choice shows as: "Default", "System", ... or the family.
std::string fontLabel(const TextFontChoice& choice);
// The pop-up's labels: the five built-in ones, then the custom family.
std::vector<std::string> fontEntries(const TextFontChoice& current);
// A label picked in the pop-up: a built-in one is saved and shown; the
// custom family's own entry changes nothing.
void pickFontLabel(SettingsModel& model, const std::string& label);
// A tile's choice: Classic while Glass is current keeps Glass; anything
// else goes to the model's skin setter.
void selectStyle(SettingsModel& model, PillSkinKind kind);
// The Glass row's switch: on is Glass, off is Classic.
void setGlass(SettingsModel& model, bool on);
// The Light/Dark switch; the current swatch changes nothing.
void setWallpaper(SettingsModel& model, PreviewWallpaper wallpaper);
// The preview's report, stored unless equal to the stored one (the page
// calls it on a later turn of the event loop, never while it draws).
void storeStatus(SettingsModel& model, const PreviewStatus& status);
}  // namespace AppearancePage

}  // namespace quillbox
