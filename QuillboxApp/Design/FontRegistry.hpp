#pragma once

// The application's own fonts and the text fonts of what it draws itself (the
// pill, the cards): registering the bundled families for this process, the
// user's text-font choice and per-group overrides, and the font of each role.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QFont>
#include <QString>

#include "Support/Async/Executor.hpp"
#include "Support/Async/Observation.hpp"

namespace quillbox {

class Preferences;

enum class FontGroup { heading, body, readout };

inline constexpr FontGroup allFontGroups[] = {FontGroup::heading, FontGroup::body, FontGroup::readout};
std::string_view rawValue(FontGroup group);
std::optional<FontGroup> fontGroupFromRawValue(std::string_view raw);

// The families the application ships, in this order.
inline constexpr std::string_view requiredFontFamilies[] = {"Instrument Serif", "Instrument Sans", "JetBrains Mono"};

struct TextFontChoice {
    enum class Kind { custom, systema, system, rounded, serif, mono };

    Kind kind = Kind::systema;
    std::string family;  // the custom choice's family; empty otherwise

    static TextFontChoice custom(std::string family) { return {Kind::custom, std::move(family)}; }
    static TextFontChoice of(Kind kind) { return {kind, {}}; }
    bool operator==(const TextFontChoice&) const = default;

    static TextFontChoice load(const Preferences& preferences);
    // Writes the choice and announces the change.
    void save(Preferences& preferences) const;
};

struct TextFontOverrides {
    bool enabled = false;
    std::map<FontGroup, std::string> families;
    bool operator==(const TextFontOverrides&) const = default;

    static TextFontOverrides load(const Preferences& preferences);
    // Sets (a name that is not blank, stored trimmed) or removes one group's
    // family, and announces the change.
    static void setFamily(const std::optional<std::string>& family, FontGroup group, Preferences& preferences);
    // Clears the overrides and the choice (the custom family stays stored),
    // and announces the change.
    static void reset(Preferences& preferences);
};

// A font for drawn text: the Qt font, its size in points (device-independent
// pixels) and whether its digits must be drawn at one width (Qt 6.4 has no
// OpenType feature switch: TabularText draws them so).
struct TextFont {
    QFont font;
    double points = 0;
    bool tabularDigits = false;
};

struct Typography {
    // The six text roles, numbered as the drawing code refers to them.
    enum class Role { header = 0, body = 1, button = 2, readout = 3, headline = 4, detail = 5 };

    TextFontChoice choice;
    TextFontOverrides overrides;
    std::function<bool(const std::string&)> isInstalled;
    // Whether all five design faces can be made; by default designFacesAvailable().
    std::function<bool()> designFaces;

    // The font of a role at `size` times its base size.
    TextFont font(Role role, double size) const;

    // The role's size in points for the choice as resolved, for layout code
    // that needs the size without the font.
    double pointSize(Role role, double size) const;

private:
    // The choice with the design faces, or a custom family, that cannot be
    // had standing down to the system font.
    TextFontChoice baseChoice() const;
    static double sizeFor(Role role, double size, const TextFontChoice& base);
};

// Registers the font files of `folder` ("*.ttf", then "*.otf", in file-name
// order) for this process and returns the required families now available.
// Registers at most once per process: later calls return the first result,
// whatever folder they pass. Logs the outcome in category "app": the number
// of faces registered, or one line when the folder is missing.
std::vector<std::string> registerBundledFonts(const std::filesystem::path& folder);
// The folder of the application's fonts: resources/Fonts beside the program.
std::filesystem::path bundledFontsFolder();

// Whether all five design faces can be created (not cached).
bool designFacesAvailable();
// Whether the font database lists exactly this family.
bool isFamilyInstalled(const std::string& family);

// The app-wide "QuillboxTextFontDidChange" signal: every writer of the font
// settings posts it; observers hear of it on the executor they chose. Process
// wide by nature, like the notification centre it stands for.
class TextFontChange {
public:
    static constexpr std::string_view name = "QuillboxTextFontDidChange";
    static void post();
    static Observation observe(std::function<void()> callback, Executor& executor = MainQueue::shared());
};

// Qt's point size for a size in device-independent pixels.
qreal qtPointSize(double points);

// The system's fonts at a size in points (device-independent pixels). On
// Linux the serif design is fontconfig's generic serif and the monospaced one
// Qt's fixed system font.
namespace SystemFonts {
QFont general(double points, QFont::Weight weight = QFont::Normal);
QFont serif(double points, QFont::Weight weight = QFont::Normal);
QFont mono(double points, QFont::Weight weight = QFont::Normal);
}  // namespace SystemFonts

// A face of a registered family by its style name ("Instrument Sans",
// "Medium") at a size in points.
QFont bundledFace(std::string_view family, std::string_view style, double points);

}  // namespace quillbox
