#pragma once

// The settings sheet: a fixed 760 x 540 panel with its own sidebar of sheet
// pages (General, Mac, Health, and Advanced while advanced options are on),
// the advanced-options switch and the version line, and a scrolling body
// with the selected page under a close button. It reads the page and the
// switch from the settings model and writes them only through the model's
// operations; the close button and Escape clear settingsOpen.
//
// X11 has no sheets: SettingsSheetOverlay lays the sheet over a window's
// page area, dims the page, shows while settingsOpen holds and keeps the
// keyboard focus inside the sheet. Main thread only.

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Settings/SettingsSheetModel.hpp"

class QVBoxLayout;

namespace quillbox {

class Appearance;
class SettingsModel;

class SettingsModalView final : public QWidget {
public:
    static constexpr int sheetWidth = 760;
    static constexpr int sheetHeight = 540;
    static constexpr int sidebarWidth = 200;

    // The model and the appearance must outlive the sheet. `fullKeyboardAccess`
    // tells whether every control takes focus (none: the appearance's setting).
    SettingsModalView(SettingsModel& model, SettingsActions actions, Appearance& appearance,
                      std::function<bool()> fullKeyboardAccess = {}, QWidget* parent = nullptr);

    const SheetScreen& screen() const { return *shown_; }
    // The sidebar's rows in order, and the list that holds them.
    const std::vector<DesignNavRow*>& navRows() const { return navRows_; }
    QWidget& navList() const { return *navList_; }
    DesignSwitch& advancedSwitch() const { return *advanced_; }
    DesignCloseButton& closeButton() const { return *close_; }
    // The page under its header, which scrolls.
    QScrollArea& scrollArea() const { return *scroll_; }
    QWidget& sidebar() const { return *sidebar_; }
    DesignPageHeader& header() const { return *header_; }
    // The shown page's content under its header.
    QWidget& pageContent() const { return *pageContent_; }

    // When a window becomes key: reads the full-keyboard-access setting again.
    void refreshKeyboardNavigation();
    // An arrow key on the sidebar list (-1 Up, +1 Down); always handled.
    void stepPage(int delta);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void rebuildNav();
    void rebuildBody();
    bool keyboardNavigation() const;
    std::optional<SettingsModalPage> focusedPage() const;

    SettingsModel& model_;
    SettingsActions actions_;
    std::function<bool()> fullKeyboardAccess_;
    std::optional<bool> keyboardNavigation_;
    std::optional<SheetScreen> shown_;
    QWidget* sidebar_ = nullptr;
    QWidget* navList_ = nullptr;
    QVBoxLayout* navStack_ = nullptr;
    std::vector<DesignNavRow*> navRows_;
    DesignSwitch* advanced_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    DesignCloseButton* close_ = nullptr;
    QWidget* headerArea_ = nullptr;
    QVBoxLayout* headerLine_ = nullptr;
    DesignPageHeader* header_ = nullptr;
    QWidget* pageContent_ = nullptr;
    TrackedRefresh tracking_;
};

// Covers its parent (the window's page area), dims it, centres the sheet
// and shows exactly while settingsOpen is set. While shown, clicks outside
// the sheet do nothing and the focus cannot leave it.
class SettingsSheetOverlay final : public QWidget {
public:
    // The sheet becomes the overlay's child. The model must outlive it.
    SettingsSheetOverlay(SettingsModel& model, SettingsModalView* sheet, QWidget& pageArea);

    SettingsModalView& sheet() const { return *sheet_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void follow();
    void place();

    SettingsModel& model_;
    SettingsModalView* sheet_;
    QPointer<QWidget> pageArea_;
    TrackedRefresh tracking_;
    QMetaObject::Connection focusWatch_;
};

}  // namespace quillbox
