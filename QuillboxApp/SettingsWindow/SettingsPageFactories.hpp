#pragma once

// What the page area shows for each sidebar page, made through one small
// table of factories: one entry per page builds the page's own content, the
// page area puts the page's header (settingsPageHeader()) above it, and a
// page this build does not have yet shows a plain notice.

#include <array>
#include <functional>

#include <QWidget>

#include "Platform/Appearance/Appearance.hpp"
#include "QuillboxApp/Settings/SettingsDestinations.hpp"

namespace quillbox {

class SettingsModel;
class SettingsSheetOverlay;

// What the pages need of the application beyond the model and the actions.
struct SettingsPageServices {};

// What a page is built from; everything outlives the page.
struct SettingsPageContext {
    SettingsModel& model;
    const SettingsActions& actions;
    Appearance& appearance;
    // Whether the desktop's keyboard navigation is on, read live.
    const std::function<bool()>& fullKeyboardAccess;
    // The width the Appearance page's live preview reports; kept by the view.
    double& previewWidth;
    const SettingsPageServices& services;
};

// Builds a page's content; nullptr in the table for a page not built yet.
using SettingsPageFactory = QWidget* (*)(const SettingsPageContext& context);

// The content factories, in sidebar order.
const std::array<SettingsPageFactory, 6>& settingsPageFactories();

// The page area for `page`: its header with the content under it (the
// Dictionary page brings its own header), or the notice for a page not
// built yet. Home's "Transcribe a file…" opens the transcription window.
QWidget* buildSettingsPage(SettingsPage page, const SettingsPageContext& context);
// The settings sheet over `over` (the whole window's view: the sheet is wider
// than the page area), made once: it covers `over`, dims it and shows exactly
// while the model's settingsOpen holds; its close button and Escape close it.
SettingsSheetOverlay* buildSettingsSheet(const SettingsPageContext& context, QWidget& over);

}  // namespace quillbox
