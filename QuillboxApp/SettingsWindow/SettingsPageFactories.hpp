#pragma once

// What the page area shows for each sidebar page, made through one small
// table of factories: one entry per page builds the page's own content, the
// page area puts the page's header (settingsPageHeader()) above it, and a
// page whose model the application did not give says it is unavailable.

#include <array>
#include <functional>

#include <QWidget>

#include "Platform/Appearance/Appearance.hpp"
#include "QuillboxApp/Pill/GlassPillView.hpp"
#include "QuillboxApp/Settings/PillPreviewStage.hpp"
#include "QuillboxApp/Settings/SettingsDestinations.hpp"
#include "QuillboxApp/StylePages/StylePageView.hpp"

namespace quillbox {

class SettingsModel;
class SettingsSheetOverlay;

// What the pages need of the application beyond the model and the actions.
// Each has a default that works without the application: a page then does
// without what the service gives, it never fails for want of one.
struct SettingsPageServices {
    // The Style page's installed applications, tagger and download question
    // (none: the actions' confirmDownload).
    StylePageServices style = {};
    // The real pill's Glass checks, for the Appearance page's preview; none:
    // no material, so the Glass style previews its solid fallback.
    GlassPillEnvironment glass = {};
    // The skins the Appearance page previews; by default over the
    // application's resources.
    PreviewSkinFactory previewSkins = makePreviewSkin;
    // Seconds on a steady clock for the preview; none: the process's.
    std::function<double()> mediaClock = {};
};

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

// Builds a page's content.
using SettingsPageFactory = QWidget* (*)(const SettingsPageContext& context);

// The content factories, in sidebar order.
const std::array<SettingsPageFactory, 6>& settingsPageFactories();

// The page area for `page`: its header with the content under it (the
// Dictionary page brings its own header). Home's "Transcribe a file…" opens
// the transcription window.
QWidget* buildSettingsPage(SettingsPage page, const SettingsPageContext& context);
// The settings sheet over `over` (the whole window's view: the sheet is wider
// than the page area), made once: it covers `over`, dims it and shows exactly
// while the model's settingsOpen holds; its close button and Escape close it.
SettingsSheetOverlay* buildSettingsSheet(const SettingsPageContext& context, QWidget& over);

}  // namespace quillbox
