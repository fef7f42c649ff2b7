#pragma once

// The status item in the tray: a QSystemTrayIcon (a StatusNotifierItem where
// a tray host runs, else the X11 tray) with the glyph of the dictation state
// and the DailyMenu shown through one QMenu. Trays do not tint template
// images, so the glyphs (alpha masks) are tinted with the palette's text
// colour and tinted again when the appearance changes. Without any tray the
// rest runs and one log line says the menu cannot show. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QIcon>

#include "Platform/Appearance/Appearance.hpp"
#include "Support/Async/Observation.hpp"
#include "QuillboxApp/MenuBar/DailyMenu.hpp"
#include "QuillboxApp/MenuBar/StatusGlyphs.hpp"

class QMenu;
class QSystemTrayIcon;

namespace quillbox {

class QtMenu;

class MenuBarController {
public:
    struct Parts {
        Appearance& appearance;
        Executor& main;
        // Seconds on the steady clock, for the glyph gate.
        std::function<double()> now;
        // The folder of the "glyph-<name>.png" and "@2x" files.
        std::filesystem::path glyphFolder;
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
    bool trayAvailable() const { return tray_ != nullptr; }
    QMenu* qmenu() const { return qmenu_.get(); }
    QSystemTrayIcon* tray() const { return tray_.get(); }
    // The icon fixed by "--status-icon".
    bool isPinned = false;

    // "resources/MenuBar" beside the program.
    static std::filesystem::path bundledGlyphFolder();
    // The glyphs of a folder, tinted: a name whose 1x or 2x file is missing or
    // broken has no entry.
    static std::map<std::string, QIcon> loadGlyphs(const std::filesystem::path& folder, const QColor& tint);

private:
    void applyGlyph();
    void appearanceChanged(const AppearanceSettings& settings);

    Parts parts_;
    DailyMenu daily_;
    StatusIcon icon_ = StatusIcon::idle;
    float level_ = 0;
    StatusGlyphGate gate_;
    bool reduceMotion_ = false;
    bool dark_ = false;
    std::map<std::string, QIcon> images_;
    std::unique_ptr<QMenu> qmenu_;
    std::unique_ptr<QtMenu> adapter_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    Observation appearanceObservation_;
};

}  // namespace quillbox
