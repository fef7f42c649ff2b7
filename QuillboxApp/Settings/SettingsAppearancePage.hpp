#pragma once

// The appearance page, one plain widget for the settings window's page area:
// the live preview with its captions, stamp and Light/Dark switch, the style
// tiles, the card of rows the current style offers (Glass, size, readout
// colour, text font and the font overrides with their samples) and the note
// under it. Everything it shows is read from the settings model (and redrawn
// when what it read changes); every change goes through the model. Main
// thread only.

#include <optional>

#include <QWidget>

#include "Platform/Appearance/Appearance.hpp"
#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignText.hpp"
#include "QuillboxApp/Settings/AppearancePageModel.hpp"
#include "QuillboxApp/Settings/AppearanceStylePicker.hpp"
#include "QuillboxApp/Settings/PillPreviewStage.hpp"
#include "QuillboxApp/Settings/SettingsDestinations.hpp"
#include "Support/Async/Observation.hpp"

class QVBoxLayout;

namespace quillbox {

class DesignCard;
class SettingsModel;

class SettingsAppearancePage final : public QWidget {
public:
    struct Parts {
        // The model, the appearance and the Glass checks must outlive the page.
        SettingsModel& model;
        // "Choose Font…" calls chooseFont.
        SettingsActions actions;
        Appearance& appearance;
        GlassPillEnvironment glass;
        PreviewSkinFactory makeSkin = makePreviewSkin;
        std::function<double()> mediaClock;
        // Where the preview's last measured width is kept while pages come
        // and go (the settings window's view keeps it): read when the page
        // is made, written as it changes. None: the page keeps its own.
        double* keptPreviewWidth = nullptr;
    };

    explicit SettingsAppearancePage(Parts parts, QWidget* parent = nullptr);
    ~SettingsAppearancePage() override;

    PillPreviewStage& stage() const { return *stage_; }
    AppearanceStylePicker& picker() const { return *picker_; }
    QWidget& previewBox() const;
    // The control with this object name, or nullptr.
    QWidget* control(const QString& identifier) const;
    // The caption texts as shown.
    QString sizeCaption() const;
    std::optional<QString> glassCaption() const;
    std::optional<QString> note() const;
    QString stamp() const;
    // The card's row titles in order.
    std::vector<QString> rowTitles() const;
    double previewWidth() const { return previewWidth_; }

private:
    class PreviewBox;

    void refresh();
    void rebuildCard(const AppearanceScreen& screen, const FontOverridesScreen& fonts);
    void previewResized(double width);

    Parts parts_;
    PreviewBox* box_;
    PillPreviewStage* stage_;
    DesignText* sizeCaption_;
    DesignText* glassCaption_;
    AppearanceStylePicker* picker_;
    QWidget* cardHolder_;
    DesignCard* card_ = nullptr;
    DesignText* note_;
    double previewWidth_ = 0;
    Observation schemeChanges_;
    std::optional<std::pair<AppearanceScreen, FontOverridesScreen>> built_;
    TrackedRefresh tracking_;
};

}  // namespace quillbox
