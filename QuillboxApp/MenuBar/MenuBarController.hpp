#pragma once

// The status item in the tray with the glyph of the dictation state and the
// DailyMenu. Where a StatusNotifierWatcher runs at the start (a panel's
// tray), the item is our own StatusNotifierItem with the menu exported
// beside it (DBusMenuExport), which the panel draws on either click; else a
// QSystemTrayIcon on the X11 tray shows the menu as a QMenu. The same QMenu
// opens for a host's Activate. Each glyph is the named symbolic icon
// "quillbox-<glyph>-symbolic" (a StatusNotifier host recolours it to suit
// its panel, found through the exported IconThemePath) with the alpha
// masks as pixmaps beside it. The tray decides their colour: on the X11
// tray the masks take the light or dark text colour that reads on the
// tray's own background; for a host that falls back to the pixmaps they are
// a neutral grey, as its panel's colour is not known. Without any tray the
// rest runs and one log line says the menu cannot show. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QColor>
#include <QIcon>

#include "Platform/Appearance/Appearance.hpp"
#include "Support/Async/Observation.hpp"
#include "QuillboxApp/MenuBar/DailyMenu.hpp"
#include "QuillboxApp/MenuBar/StatusGlyphs.hpp"

class QImage;
class QMenu;
class QRect;
class QSystemTrayIcon;

namespace quillbox {

class DBusMenuExport;
class QtMenu;
class StatusNotifierItem;

class MenuBarController {
public:
    struct Parts {
        Appearance& appearance;
        Executor& main;
        // Seconds on the steady clock, for the glyph gate.
        std::function<double()> now;
        // The folder of the "glyph-<name>.png" and "@2x" files.
        std::filesystem::path glyphFolder;
        // The icon theme folder that holds hicolor/scalable/status.
        std::filesystem::path iconThemeFolder;
    };

    explicit MenuBarController(Parts parts);
    ~MenuBarController();
    MenuBarController(const MenuBarController&) = delete;
    MenuBarController& operator=(const MenuBarController&) = delete;

    void add(std::shared_ptr<MenuSection> section, bool startsGroup, bool isFooter);
    // Refreshes the sections and rebuilds the menu (also the exported one).
    void refresh();
    void setIcon(StatusIcon icon);
    void setLevel(float level);
    void setHandsFree(bool handsFree);

    DailyMenu& daily() { return daily_; }
    StatusIcon icon() const { return icon_; }
    const StatusGlyphGate& gate() const { return gate_; }
    // The glyph table: a name is there only when both its files loaded.
    const std::map<std::string, QIcon>& images() const { return images_; }
    bool trayAvailable() const { return tray_ != nullptr || statusItem_ != nullptr; }
    QMenu* qmenu() const { return qmenu_.get(); }
    // The icon fixed by "--status-icon".
    bool isPinned = false;

    // "resources/MenuBar" and "resources/icons" beside the program.
    static std::filesystem::path bundledGlyphFolder();
    static std::filesystem::path bundledIconThemeFolder();
    // "quillbox-<glyph>-symbolic".
    static std::string symbolicIconName(const std::string& glyph);
    // The glyphs of a folder, tinted and named after their symbolic icons: a
    // name whose 1x or 2x file is missing or broken has no entry.
    static std::map<std::string, QIcon> loadGlyphs(const std::filesystem::path& folder, const QColor& tint);

    // Where the glyph is shown, for its colour.
    enum class Tray { statusNotifier, x11, none };
    // The masks' colour: on the X11 tray the text colour of the tray's
    // background (of the appearance while that is not known yet), grey for
    // a StatusNotifier host.
    static QColor glyphTint(Tray tray, std::optional<bool> trayDark, const AppearanceSettings& settings);
    // Whether the pixels of `grab` around `inner` (the glyph's own place)
    // are dark on average; none when there are none.
    static std::optional<bool> darkAround(const QImage& grab, const QRect& inner);
    Tray trayKind() const { return kind_; }

    // Opens the QMenu at the pointer, as a click on the glyph of the X11 tray
    // does.
    void popUpMenu();

private:
    void applyGlyph();
    void appearanceChanged(const AppearanceSettings& settings);
    void showIcon(const QIcon& icon);
    // Reads the X11 tray's background behind the glyph and retints on a change.
    void probeTrayBackground();
    void reloadGlyphs();

    Parts parts_;
    DailyMenu daily_;
    StatusIcon icon_ = StatusIcon::idle;
    float level_ = 0;
    StatusGlyphGate gate_;
    bool reduceMotion_ = false;
    AppearanceSettings settings_;
    Tray kind_ = Tray::none;
    std::optional<bool> trayDark_;
    std::map<std::string, QIcon> images_;
    std::unique_ptr<QMenu> qmenu_;
    std::unique_ptr<QtMenu> adapter_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<DBusMenuExport> menuExport_;
    std::unique_ptr<StatusNotifierItem> statusItem_;
    Observation appearanceObservation_;
};

}  // namespace quillbox
