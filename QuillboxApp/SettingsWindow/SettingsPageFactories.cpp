/*
 * Builds the widget for a sidebar page, and the settings sheet over the window.
 * buildSettingsPage() first checks that the page's model exists, then takes either a notice or the
 * table's content, and last wraps it in a titled page where the header asks for one. The widgets
 * refer to the model and services in the context without owning them, and the returned page has no
 * parent until the caller places it in a layout.
 */
#include "QuillboxApp/SettingsWindow/SettingsPageFactories.hpp"

#include "QuillboxApp/Design/DesignBinding.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/HomeLog/HomePageView.hpp"
#include "QuillboxApp/Settings/SettingsAppearancePage.hpp"
#include "QuillboxApp/Settings/SettingsModalView.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/SettingsWindow/SettingsPageHosts.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindowModel.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindowTexts.hpp"
#include "QuillboxApp/Stats/StatsPageView.hpp"
#include "QuillboxApp/StylePages/StylePageView.hpp"

namespace quillbox {

namespace Texts = SettingsWindowTexts;

namespace {

DesignText* pageNotice(const QString& text) {
    return new DesignText(text, {.font = DesignFont::sans(DesignFont::Weight::regular, 13),
                                 .colour = DesignPaletteNames::secondary,
                                 .wraps = true});
}

// Indexed by the numeric value of SettingsPage, so the entries must stay in the order of that
// enum. The lambdas capture nothing, which lets them convert to plain function pointers.
const std::array<SettingsPageFactory, 6> pageFactories = {
    // Home
    [](const SettingsPageContext& c) -> QWidget* { return new HomePageView(*c.model.home()); },
    // Stats
    [](const SettingsPageContext& c) -> QWidget* { return new StatsHostPage(*c.model.stats()); },
    // Dictionary
    [](const SettingsPageContext& c) -> QWidget* { return new SavedSpellingsPage(c.model); },
    // Transforms
    [](const SettingsPageContext& c) -> QWidget* { return new PhrasesPage(c.model, c.actions.cleaner); },
    // Style
    [](const SettingsPageContext& c) -> QWidget* {
        // Works on a copy, since the context's services are const and shared by later builds; the
        // fallback question is filled in for this page alone.
        StylePageServices services = c.services.style;
        if (!services.confirmDownload) services.confirmDownload = c.actions.confirmDownload;
        return new StylePageView(c.model, c.actions, std::move(services));
    },
    // Appearance
    [](const SettingsPageContext& c) -> QWidget* {
        // The preview width goes in by address: pages are deleted and rebuilt on a page change,
        // while the variable stays with the view.
        return new SettingsAppearancePage({.model = c.model,
                                           .actions = c.actions,
                                           .appearance = c.appearance,
                                           .glass = c.services.glass,
                                           .makeSkin = c.services.previewSkins,
                                           .mediaClock = c.services.mediaClock,
                                           .keptPreviewWidth = &c.previewWidth});
    },
};

// The page models the window cannot do without; a page over none says it is
// unavailable.
bool hasPageModel(SettingsPage page, const SettingsModel& model) {
    if (page == SettingsPage::home) return model.home() != nullptr;
    if (page == SettingsPage::stats) return model.stats() != nullptr;
    // The Dictionary and Transforms pages check their own models and show their own notices.
    return true;
}

}  // namespace

const std::array<SettingsPageFactory, 6>& settingsPageFactories() { return pageFactories; }

QWidget* buildSettingsPage(SettingsPage page, const SettingsPageContext& context) {
    const auto position = static_cast<std::size_t>(page);
    const SettingsPageHeader header = settingsPageHeader(page);
    QWidget* content = nullptr;
    // This check must come before the factory call, because the Home and Stats factories
    // dereference their model pointers.
    if (!hasPageModel(page, context.model))
        content = pageNotice(designString(SettingsPages::title(page)) + designString(Texts::unavailableSuffix));
    else
        content = pageFactories.at(position)(context);
    // Without a scaffold the content is the whole page, and the title and the trailing button
    // below are skipped.
    if (!header.scaffold) return content;
    DesignBuilder trailing;
    if (header.transcribeButton) {
        // The click comes long after this call, when the context may be gone, so the lambdas hold
        // the model's address and not the context.
        SettingsModel* model = &context.model;
        trailing = [model] {
            auto* button = new DesignButton(designString(Texts::transcribeButton),
                                            DesignButtonStyle{DesignButtonStyle::Kind::secondary});
            button->setObjectName(designString(Texts::transcribeIdentifier));
            button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            // The button is the sender, so the connection ends with it; the model has to outlive
            // the button.
            QObject::connect(button, &QAbstractButton::clicked,
                             [model] { model->navigate(SettingsDestination::transcribe()); });
            return DesignViews{button};
        };
    }
    return new DesignPage(designString(header.title), designString(header.summary), trailing, builderOf({content}));
}

SettingsSheetOverlay* buildSettingsSheet(const SettingsPageContext& context, QWidget& over) {
    // The sheet takes the keyboard check by reference, so the function behind it must be set
    // before this call and stay in place as long as the sheet.
    auto* sheet = new SettingsModalView(context.model, context.actions, context.appearance, context.fullKeyboardAccess);
    sheet->setObjectName("settings-sheet");
    return new SettingsSheetOverlay(context.model, sheet, over);
}

}  // namespace quillbox
