/*
 * Decides which font each text role is drawn in and at what size. Preferences give a base choice
 * and optional families for groups of roles; the base is first replaced when its fonts are not
 * available, then an override may change the family, and the result becomes a Qt font. Bundled
 * font files must be registered before the design faces among them can be found, and registration
 * runs once per process. Saving a choice, setting a family or resetting notifies one shared list
 * of observers.
 */
#include "QuillboxApp/Design/FontRegistry.hpp"

#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Support/ResourceFolder.hpp"

#include <QFontDatabase>
#include <QStringList>
#include <algorithm>
#include <mutex>
#include <set>

#include "Support/Log/Log.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

namespace {

QString qstring(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string trimmed(std::string_view text) { return std::string(text::trimWhiteSpace(text)); }

// A face by its PostScript name: the family and style the font database lists.
struct Face {
    std::string_view postScriptName;
    std::string_view family;
    std::string_view style;
};

constexpr Face serifRegular{"InstrumentSerif-Regular", "Instrument Serif", "Regular"};
constexpr Face monoMedium{"JetBrainsMono-Medium", "JetBrains Mono", "Medium"};
constexpr Face sansRegular{"InstrumentSans-Regular", "Instrument Sans", "Regular"};
constexpr Face sansMedium{"InstrumentSans-Medium", "Instrument Sans", "Medium"};
constexpr Face sansSemiBold{"InstrumentSans-SemiBold", "Instrument Sans", "SemiBold"};
// The design look counts as available only when every face listed here can be created, so an added
// face becomes a requirement.
constexpr const Face* designFaceList[] = {&serifRegular, &monoMedium, &sansRegular, &sansMedium, &sansSemiBold};

bool canCreate(const Face& face) {
    // An unknown family yields an empty style list and so gives false.
    return QFontDatabase::styles(qstring(face.family)).contains(qstring(face.style));
}

using Weight = DesignFont::Weight;

QFont systemFont(double points, Weight weight) { return SystemFonts::general(points, DesignFont::qtWeight(weight)); }

// What a role needs under either look: the face and design size serve the design fonts, the system
// size serves the other choices, and the weight applies where no bundled face is used. The group
// decides which family override reaches the role.
struct RoleSpec {
    FontGroup group;
    const Face* face;
    double designSize;
    double systemSize;
    Weight weight;
};

const RoleSpec& specOf(Typography::Role role) {
    static constexpr RoleSpec specs[] = {
        {FontGroup::heading, &serifRegular, 15, 12, Weight::semibold},  // header
        {FontGroup::body, &sansRegular, 13, 13, Weight::regular},       // body
        {FontGroup::body, &sansSemiBold, 12, 12, Weight::semibold},     // button
        {FontGroup::readout, &monoMedium, 11, 11, Weight::medium},      // readout
        {FontGroup::heading, &serifRegular, 14, 12, Weight::medium},    // headline
        {FontGroup::body, &sansRegular, 11, 11, Weight::regular},       // detail
    };
    // The role's number is the index, so the rows must stay in the order of the enum and a new
    // role needs its own row.
    return specs[static_cast<int>(role)];
}

// Preferences hold the custom family under "textFontFamily" and the choice's
// name under "textFont".
constexpr std::pair<std::string_view, TextFontChoice::Kind> namedKinds[] = {
    {"systema", TextFontChoice::Kind::systema}, {"system", TextFontChoice::Kind::system},
    {"rounded", TextFontChoice::Kind::rounded}, {"serif", TextFontChoice::Kind::serif},
    {"mono", TextFontChoice::Kind::mono}};

// The custom kind is answered apart because it is not in the table: it makes sense only together
// with a family, which loading has to check.
std::string_view nameOf(TextFontChoice::Kind kind) {
    if (kind == TextFontChoice::Kind::custom) return "custom";
    for (const auto& [name, named] : namedKinds)
        if (named == kind) return name;
    return "systema";
}

Observers<>& textFontObservers() {
    // Created on first use, so posting and observing share one list whatever the order of static
    // initialisation.
    static Observers<> observers;
    return observers;
}

}  // namespace

// These names are also the keys under which family overrides are looked up in preferences, so
// changing one would leave stored choices unread.
std::string_view rawValue(FontGroup group) {
    switch (group) {
        case FontGroup::heading: return "heading";
        case FontGroup::body: return "body";
        case FontGroup::readout: return "readout";
    }
    return "body";
}

std::optional<FontGroup> fontGroupFromRawValue(std::string_view raw) {
    // Searches through rawValue instead of keeping a second table, so the two directions cannot
    // disagree.
    for (FontGroup group : allFontGroups)
        if (rawValue(group) == raw) return group;
    return std::nullopt;
}

qreal qtPointSize(double points) {
    // Qt turns points into pixels at 96 logical dots per inch.
    return points * 72.0 / 96.0;
}

namespace SystemFonts {

QFont general(double points, QFont::Weight weight) {
    // Starts from the desktop's own font, so the family follows the user's system settings.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(qtPointSize(points));
    font.setWeight(weight);
    return font;
}

QFont serif(double points, QFont::Weight weight) {
    QFont font = general(points, weight);
    font.setFamily("serif");
    // The hint guides Qt's choice if the family name finds no match.
    font.setStyleHint(QFont::Serif);
    return font;
}

QFont mono(double points, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(qtPointSize(points));
    font.setWeight(weight);
    return font;
}

}  // namespace SystemFonts

QFont bundledFace(std::string_view family, std::string_view style, double points) {
    // The database call takes a whole number of points, so 12 is a starting value that the next
    // line replaces; a design size of 15 needs 11.25.
    QFont font = QFontDatabase::font(qstring(family), qstring(style), 12);
    font.setPointSizeF(qtPointSize(points));
    return font;
}

// Falls back to the design look for a missing or unknown name, and also for a custom choice that
// has no family stored.
TextFontChoice TextFontChoice::load(const Preferences& preferences) {
    const std::string stored = preferences.string(prefs::keys::textFont).value_or("");
    if (stored == "custom") {
        std::string family = preferences.string(prefs::keys::textFontFamily).value_or("");
        return family.empty() ? of(Kind::systema) : custom(std::move(family));
    }
    for (const auto& [name, kind] : namedKinds)
        if (name == stored) return of(kind);
    return of(Kind::systema);
}

void TextFontChoice::save(Preferences& preferences) const {
    prefs::setTextFont(preferences, nameOf(kind), family);
    // Posted after the write, so an observer that reloads the preferences reads the new choice.
    TextFontChange::post();
}

// Reads the families even when overrides are switched off; the switch is applied when a font is
// made.
TextFontOverrides TextFontOverrides::load(const Preferences& preferences) {
    TextFontOverrides overrides;
    overrides.enabled = preferences.storedBool(prefs::keys::textFontOverridesEnabled).value_or(false);
    const auto stored = preferences.dictionary(prefs::keys::textFontRoleFamilies);
    if (!stored) return overrides;
    for (FontGroup group : allFontGroups) {
        const auto found = stored->find(rawValue(group));
        if (found == stored->end()) continue;
        const auto family = found->second.get<std::string>();
        // A family that is blank after trimming is ignored, while an accepted one is kept exactly
        // as stored.
        if (family && !trimmed(*family).empty()) overrides.families[group] = *family;
    }
    return overrides;
}

void TextFontOverrides::setFamily(const std::optional<std::string>& family, FontGroup group,
                                  Preferences& preferences) {
    prefs::setTextFontRoleFamily(preferences, rawValue(group),
                                 family ? std::optional<std::string_view>(*family) : std::nullopt);
    TextFontChange::post();
}

void TextFontOverrides::reset(Preferences& preferences) {
    prefs::resetTextFonts(preferences);
    TextFontChange::post();
}

// Swaps a choice that cannot be drawn for the system font. The design look needs all its faces,
// checked through the designFaces callback if one is set and against the font database otherwise.
// A custom family needs an isInstalled callback that accepts it; without that callback it counts
// as not installed.
TextFontChoice Typography::baseChoice() const {
    if (choice.kind == TextFontChoice::Kind::systema && !(designFaces ? designFaces() : designFacesAvailable()))
        return TextFontChoice::of(TextFontChoice::Kind::system);
    if (choice.kind == TextFontChoice::Kind::custom && !(isInstalled && isInstalled(choice.family)))
        return TextFontChoice::of(TextFontChoice::Kind::system);
    return choice;
}

double Typography::pointSize(Role role, double size) const { return sizeFor(role, size, baseChoice()); }

double Typography::sizeFor(Role role, double size, const TextFontChoice& base) {
    const RoleSpec& spec = specOf(role);
    // An enlarged headline grows from 14 under any base choice: a size of 1.5 gives 21. At 1 or
    // below the table applies, so a size of 1 gives 14 with the design fonts and 12 with the
    // others.
    if (role == Role::headline && size > 1) return size * 14;
    return size * (base.kind == TextFontChoice::Kind::systema ? spec.designSize : spec.systemSize);
}

// Works out the base choice, lets an installed family override replace it for drawing, and then
// builds the font. An override whose family is not installed is passed over and the base choice
// stands.
TextFont Typography::font(Role role, double size) const {
    const RoleSpec& spec = specOf(role);
    const TextFontChoice base = baseChoice();
    TextFontChoice drawn = base;
    if (overrides.enabled && !overrides.families.empty()) {
        const auto found = overrides.families.find(spec.group);
        if (found != overrides.families.end() && isInstalled && isInstalled(found->second))
            drawn = TextFontChoice::custom(found->second);
    }

    // The size follows the base choice, also when an override gives the family.
    const double points = sizeFor(role, size, base);
    TextFont result;
    result.points = points;
    result.tabularDigits = role == Role::readout;
    switch (drawn.kind) {
        case TextFontChoice::Kind::systema:
            // The base choice may have been accepted by a callback, so the real database is asked
            // again for this one face before it is used.
            if (canCreate(*spec.face)) {
                result.font = bundledFace(spec.face->family, spec.face->style, points);
            } else {
                result.font = systemFont(points, spec.weight);
            }
            break;
        case TextFontChoice::Kind::system:
        case TextFontChoice::Kind::rounded:  // no rounded design on Linux: the plain system font
            result.font = systemFont(points, spec.weight);
            break;
        case TextFontChoice::Kind::serif:
            result.font = SystemFonts::serif(points, DesignFont::qtWeight(spec.weight));
            break;
        case TextFontChoice::Kind::mono:
            result.font = SystemFonts::mono(points, DesignFont::qtWeight(spec.weight));
            break;
        case TextFontChoice::Kind::custom:
            // Qt quietly substitutes another family for an unknown one; checking here makes the
            // fallback the system font instead.
            if (isFamilyInstalled(drawn.family)) {
                result.font = QFont(QString::fromStdString(drawn.family));
                result.font.setPointSizeF(qtPointSize(points));
                result.font.setWeight(DesignFont::qtWeight(spec.weight));
            } else {
                result.font = systemFont(points, spec.weight);
            }
            break;
    }
    return result;
}

// Needs a running QGuiApplication, as the font database does. The first call does the work and
// later calls return the same list, whatever folder they pass.
std::vector<std::string> registerBundledFonts(const std::filesystem::path& folder) {
    static std::once_flag once;
    static std::vector<std::string> available;
    std::call_once(once, [&] {
        auto log = Log::category("app");
        // The error_code overload reports a missing or unreadable folder as false instead of
        // throwing.
        std::error_code missing;
        if (!std::filesystem::is_directory(folder, missing)) {
            log->error("fonts folder missing: {}; the system fonts are used", folder.string());
            // This still completes the once-only call, so the list stays empty for the rest of the
            // process and no later call tries again.
            return;
        }
        std::vector<std::filesystem::path> files;
        for (const char* extension : {".ttf", ".otf"}) {
            std::vector<std::filesystem::path> ofKind;
            std::error_code error;
            // Errors while opening or advancing end the loop, and the files found up to then are
            // still registered.
            for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
                 entry.increment(error)) {
                if (entry->path().extension() == extension) ofKind.push_back(entry->path());
            }
            files.insert(files.end(), ofKind.begin(), ofKind.end());
        }
        // Directory order is unspecified; sorting by file name across both extensions makes the
        // registration order the same on each run.
        std::sort(files.begin(), files.end(),
                  [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });

        bool failed = false;
        std::size_t faces = 0;
        for (const auto& file : files) {
            // A negative id means Qt could not load the file. The loop goes on, so one bad file
            // does not hold back the others.
            if (QFontDatabase::addApplicationFont(QString::fromStdString(file.string())) < 0) {
                log->error("font registration failed for {}", file.filename().string());
                failed = true;
            } else {
                // Counts files that were added, one for each successful call.
                ++faces;
            }
        }
        // Asked after registration, so the new families are included. Families installed on the
        // system are listed too, and a required one found there counts as available.
        const QStringList families = QFontDatabase::families();
        std::string joined;
        for (std::string_view family : requiredFontFamilies) {
            if (!families.contains(qstring(family))) continue;
            available.emplace_back(family);
            joined += (joined.empty() ? "" : ", ") + std::string(family);
        }
        // Two separate signs of trouble: a file may fail while its family is still present, or a
        // family may be absent although each file loaded.
        if (failed || available.size() < std::size(requiredFontFamilies)) {
            log->error("bundled fonts incomplete ({}); {} {} registered; falling back to system fonts", joined, faces,
                       faces == 1 ? "face" : "faces");
        } else {
            log->info("fonts registered: {} faces of {}", faces, joined);
        }
    });
    return available;
}

std::filesystem::path bundledFontsFolder() {
    return applicationResources() / "Fonts";
}

bool designFacesAvailable() {
    // One missing face is enough for false, which keeps the design look from being mixed with
    // substitutes.
    return std::all_of(std::begin(designFaceList), std::end(designFaceList),
                       [](const Face* face) { return canCreate(*face); });
}

bool isFamilyInstalled(const std::string& family) {
    // The comparison is exact, including upper and lower case.
    return QFontDatabase::families().contains(QString::fromStdString(family));
}

void TextFontChange::post() { textFontObservers().notify(); }

Observation TextFontChange::observe(std::function<void()> callback, Executor& executor) {
    return textFontObservers().observe(executor, std::move(callback));
}

}  // namespace quillbox
