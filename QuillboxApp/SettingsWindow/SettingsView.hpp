#pragma once

// The content of the settings window: the sidebar (the brand, one row per
// page, the Settings row that opens the sheet, the version) beside the page
// area, with the sheet over both while the model says it is open. The view
// owns the navigation: rows by mouse, the Up and Down keys (through the
// model's draft question), the keyboard focus following the page while a
// row has it, with and without the desktop's keyboard navigation. It wakes
// the statistics as their page comes and goes and reloads the model after
// every change of the preferences.
//
// Main thread only. The page, the sheet and the drafts live in the model;
// the view's own state (the keyboard-navigation reading, the row focus, the
// preview width) starts afresh with each view.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

#include "Platform/Appearance/Appearance.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Design/DesignText.hpp"
#include "QuillboxApp/Settings/SettingsModalView.hpp"
#include "QuillboxApp/Settings/SettingsDestinations.hpp"
#include "QuillboxApp/SettingsWindow/SettingsPageFactories.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindowModel.hpp"
#include "Support/Async/Observation.hpp"
#include "Support/Preferences/Preferences.hpp"

class QVBoxLayout;

namespace quillbox {

class SettingsModel;

// The sidebar's brand picture: the application's window icon when one is
// set, else the picture in `file` redrawn at 256 x 256 with its corners
// rounded; none when neither is there or the file cannot be read.
QImage settingsBrandImage(const std::filesystem::path& file);
// resources/Settings/quillbox.png beside the program.
std::filesystem::path settingsBrandFile();

class SettingsView final : public QWidget {
public:
    struct Parts {
        // The desktop's appearance; must outlive the view.
        Appearance& appearance;
        // Whether the desktop's keyboard navigation is on, read live.
        std::function<bool()> fullKeyboardAccess = {};
        std::filesystem::path brandFile = settingsBrandFile();
        std::string version = {};
        // What the pages need of the application beyond the model and the actions.
        SettingsPageServices pages = {};
    };

    // The model must outlive the view; `solid` draws opaque backgrounds.
    SettingsView(SettingsModel& model, SettingsActions actions, bool solid, Parts parts, QWidget* parent = nullptr);
    ~SettingsView() override;

    bool solid() const { return solid_; }
    const SettingsSidebarNavigation& navigation() const { return navigation_; }

    // A window of the application became active (the view hears of every
    // one): the keyboard-navigation setting is sampled, and the first time
    // the row focus is aligned with the page on the next turn.
    void windowBecameKey();
    // Up (-1) or Down (+1) in the sidebar.
    void moveSidebarSelection(int offset);
    // Gives the focus to what should have it first: the current page's row
    // with keyboard navigation on, else the list.
    void focusSidebar();

    // The parts, for the window and tests.
    QWidget& sidebar() const { return *sidebar_; }
    QWidget& sidebarList() const { return *list_; }
    // The page rows in sidebar order.
    const std::vector<DesignNavRow*>& pageRows() const { return rows_; }
    DesignNavRow& settingsRow() const { return *settingsRow_; }
    // The brand picture's widget, nullptr without a picture.
    QWidget* brandPicture() const { return brand_; }
    DesignText& brandName() const { return *brandName_; }
    DesignText& versionLabel() const { return *version_; }
    // The page area's current content, and the page it shows.
    QWidget& pageContent() const { return *page_; }
    SettingsPage shownPage() const { return shownPage_; }
    // The sheet's layer over the whole view, shown while the sheet is open.
    SettingsSheetOverlay& sheet() const { return *sheet_; }
    // How many reloads changes of the preferences started.
    int preferenceReloads() const { return preferenceReloads_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildSidebar();
    void showPage();
    void pageChanged();
    void sheetChanged();
    bool focusSidebarRow(SettingsPage page);
    void applyKeyboardNavigation();
    void applySidebarFocus();
    SettingsPageContext pageContext();

    SettingsModel& model_;
    SettingsActions actions_;
    bool solid_;
    Parts parts_;
    SettingsSidebarNavigation navigation_;
    double previewWidth_ = 0;

    QWidget* sidebar_ = nullptr;
    QWidget* edge_ = nullptr;
    QWidget* list_ = nullptr;
    std::vector<DesignNavRow*> rows_;
    DesignNavRow* settingsRow_ = nullptr;
    QWidget* brand_ = nullptr;
    DesignText* brandName_ = nullptr;
    DesignText* version_ = nullptr;
    QWidget* pageArea_ = nullptr;
    QVBoxLayout* pageLayout_ = nullptr;
    QWidget* page_ = nullptr;
    SettingsPage shownPage_;
    SettingsSheetOverlay* sheet_ = nullptr;
    int preferenceReloads_ = 0;

    Observation pageChanges_;
    Observation sheetChanges_;
    PreferencesObservation preferenceChanges_;
};

}  // namespace quillbox
