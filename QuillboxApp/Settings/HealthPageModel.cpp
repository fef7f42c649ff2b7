/*
 * Turns the health record, the settings model and the application's actions into the rows of the
 * Health page, and carries out its buttons. HealthScreen::of() reads the current values and builds
 * the sections from top to bottom, tagging a row with a HealthControl where it offers a repair.
 * HealthPage::press() later takes such a tag and runs the matching action. Nothing is remembered
 * between the two, so a changed condition shows only in a newly built screen.
 */
#include "QuillboxApp/Settings/HealthPageModel.hpp"

#include <algorithm>
#include <cmath>

#include "QuillboxApp/AudioCapture/MicrophoneAccess.hpp"
#include "QuillboxApp/Dictation/SmartCleaning.hpp"
#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsSheetTexts.hpp"

namespace quillbox {

namespace SheetTexts = SettingsSheetTexts;

namespace {

// Copies its views into the item, so callers may pass text that lives only for the call. Leaving
// out the last three arguments gives a row without a button.
HealthItem healthRow(std::string_view title, std::optional<std::string> detail, HealthControl control = HealthControl::none,
                     std::string_view button = {}, std::string_view identifier = {}) {
    HealthItem item;
    item.title = std::string(title);
    item.detail = std::move(detail);
    item.control = control;
    item.buttonTitle = std::string(button);
    item.identifier = std::string(identifier);
    return item;
}

HealthItem healthNote(std::string text) {
    HealthItem item;
    item.note = std::move(text);
    return item;
}

std::string microphoneText(const SettingsDiagnostics& state) {
    const MicrophoneAuthorization status = state.microphoneStatus.get();
    // A missing input device matters only once access is granted; until then the authorization
    // text comes first, as no device could be used without it.
    if (status == MicrophoneAuthorization::authorized && state.inputDeviceMissing.get())
        return std::string(SheetTexts::microphoneNoInput);
    return MicrophoneAccess::statusText(status);
}

// Chooses the button from the state alone. A failed download can be tried again just like one
// never made, while a ready, loading, unloaded or unavailable model gets no button.
HealthControl cleanerControl(const CleanerState& state) {
    if (state.is<CleanerState::Downloading>()) return HealthControl::cancelDownload;
    if (state.is<CleanerState::Failed>() || state.is<CleanerState::Absent>()) return HealthControl::download;
    return HealthControl::none;
}

}  // namespace

std::string HealthPage::cleanerStatus(const CleanupModelManaging& cleaner, CleanupLevel level) {
    const std::string name = cleaner.modelName();
    const CleanerState state = cleaner.state();
    // A level that needs no model names none when no model can run here.
    if (!needsModel(level) && state.is<CleanerState::Unavailable>())
        return std::string(title(level)) + std::string(SheetTexts::noModelNeeded);
    // The branches must be if constexpr because the states have different fields: only the chosen
    // branch is compiled for each state, so now.fraction and now.message are not looked up in a
    // state without them. The last branch takes the states not named above it.
    std::string sentence = std::visit(
        [&](const auto& now) -> std::string {
            using Case = std::decay_t<decltype(now)>;
            if constexpr (std::is_same_v<Case, CleanerState::Downloading>) {
                // NaN counts as nothing downloaded yet.
                const double fraction = std::isnan(now.fraction) ? 0.0 : std::clamp(now.fraction, 0.0, 1.0);
                // The percentage is cut, not rounded: a fraction of 0.756 shows 75, and 0.999
                // shows 99, so 100 appears only when the fraction reaches 1. A fraction of 1.3 is
                // first clamped to 1 and also shows 100.
                return name + std::string(SheetTexts::downloadingMiddle) +
                       std::to_string(static_cast<int>(fraction * 100)) + std::string(SheetTexts::percentEnd);
            } else if constexpr (std::is_same_v<Case, CleanerState::Ready>) {
                return name + std::string(SheetTexts::readyEnd);
            } else if constexpr (std::is_same_v<Case, CleanerState::Failed>) {
                return name + std::string(SheetTexts::failedMiddle) + now.message;
            } else if constexpr (std::is_same_v<Case, CleanerState::Absent>) {
                return name + std::string(SheetTexts::absentEnd);
            } else if constexpr (std::is_same_v<Case, CleanerState::Loading>) {
                return name + std::string(SheetTexts::loadingEnd);
            } else if constexpr (std::is_same_v<Case, CleanerState::Unavailable>) {
                return unavailableSentence(name);
            } else {
                return name + std::string(SheetTexts::unloadedEnd);
            }
        },
        state.value());
    // Adds what happens to cleanup in the meantime. Unavailable has to be tested first, since it
    // is also not Ready and would otherwise promise a wait that never ends. A level that needs no
    // model gets neither addition.
    if (needsModel(level) && state.is<CleanerState::Unavailable>()) sentence += SheetTexts::basicInstead;
    else if (needsModel(level) && !state.is<CleanerState::Ready>()) sentence += SheetTexts::basicUntilReady;
    return sentence;
}

std::string_view HealthPage::globeMenuText(GlobeKeyCheck::Action action) {
    return action == GlobeKeyCheck::Action::doNothing ? std::string_view() : SheetTexts::globeDesktopAction;
}

HealthScreen HealthScreen::of(const SettingsDiagnostics& state, const SettingsModel& model,
                              const SettingsActions& actions) {
    // Sections appear in the order they are pushed. There are five, or six when a library has an
    // error to report.
    HealthScreen screen;

    screen.sections.push_back({std::string(SheetTexts::setUpEyebrow),
                               {healthRow(SheetTexts::setUpTitle, std::string(SheetTexts::setUpDetail), HealthControl::setUp,
                                          SheetTexts::setUpButton, SheetTexts::setUpIdentifier)}});

    HealthSection models{std::string(SheetTexts::modelsEyebrow), {}};
    // The status text is the same in both cases; a failed engine only adds the retry button.
    models.items.push_back(state.engineFailed.get()
                               ? healthRow(SheetTexts::speechTitle, state.engineStatus.get(), HealthControl::retrySpeech,
                                           SheetTexts::retryModel)
                               : healthRow(SheetTexts::speechTitle, state.engineStatus.get()));
    // Without a cleaner the section holds the speech row alone.
    if (const CleanupModelManaging* cleaner = actions.cleaner.get()) {
        const HealthControl control = cleanerControl(cleaner->state());
        // The button's words follow from the control, so the two cannot disagree; a row with no
        // control gets an empty title.
        const std::string_view button = control == HealthControl::cancelDownload ? SheetTexts::cancelDownload
                                        : control == HealthControl::download     ? SheetTexts::download
                                                                                 : std::string_view();
        models.items.push_back(healthRow(SheetTexts::cleanupTitle,
                                         HealthPage::cleanerStatus(*cleaner, model.cleanup.get().level), control,
                                         button));
    }
    screen.sections.push_back(std::move(models));

    // A settings button shows only when the desktop's settings program is
    // installed; otherwise the row's detail goes on to say what to install.
    HealthSection permissions{std::string(SheetTexts::permissionsEyebrow), {}};
    // Adds one row to the section above. The detail arrives as a view and is copied before the
    // call returns, which matters for microphoneText(): its string is a temporary that lives only
    // until the end of that call.
    const auto permission = [&permissions](std::string_view title, std::string_view detail, bool installed,
                                           HealthControl control, std::string_view button,
                                           std::string_view installHint) {
        permissions.items.push_back(installed ? healthRow(title, std::string(detail), control, button)
                                              : healthRow(title, std::string(detail) + ". " + std::string(installHint)));
    };
    permission(SheetTexts::microphoneTitle, microphoneText(state),
               state.soundSettingsInstalled.get(), HealthControl::microphoneSettings, SheetTexts::microphoneSettings,
               SheetTexts::installSoundSettings);
    permission(SheetTexts::accessibilityTitle,
               state.accessibilityGranted.get() ? SheetTexts::accessibilityAllowed : SheetTexts::accessibilityNeeded,
               state.accessibilitySettingsInstalled.get(), HealthControl::accessibilitySettings,
               SheetTexts::accessibilitySettings, SheetTexts::installAccessibilitySettings);
    screen.sections.push_back(std::move(permissions));

    HealthSection input{std::string(SheetTexts::inputEyebrow), {}};
    input.items.push_back(healthRow(SheetTexts::listenerTitle, state.inputStatusText(), HealthControl::changeShortcut,
                                    SheetTexts::changeShortcutButton));
    // This row comes on top of the listener row and leads to the same shortcut action, with a
    // button that asks for a key to be chosen.
    if (state.needsDictationKey())
        input.items.push_back(healthRow(SheetTexts::dictationKeyTitle, std::string(SheetTexts::dictationKeyMissing),
                                        HealthControl::changeShortcut, SheetTexts::chooseKeyButton));
    input.items.push_back(healthRow(SheetTexts::howItWorksTitle, model.recordingBehaviourHelp()));
    if (state.hotkeyHealth.get() == HotkeyHealth::secureInputOn)
        input.items.push_back(healthNote(std::string(SheetTexts::secureInputNote)));
    const std::optional<GlobeKeyCheck> globe = state.globe.get();
    // The warning needs all four conditions: no custom shortcut, no remap ticked, a finished globe
    // check and a conflict in it. hasConflict() rules out doNothing, so globeMenuText() is not
    // empty here.
    if (!state.shortcut.get() && !state.remapChecked.get() && globe && globe->hasConflict())
        input.items.push_back(healthRow(SheetTexts::globeTitle,
                                        std::string(HealthPage::globeMenuText(globe->action)) + "." +
                                            std::string(SheetTexts::globeRemapHint),
                                        HealthControl::keyboardSettings, SheetTexts::keyboardSettings));
    screen.sections.push_back(std::move(input));

    // Each library adds an item only when it has an error, and the section is left out when none
    // has, so the page shows no empty heading. The history error is a plain note because it has no
    // control to offer.
    HealthSection libraries{std::string(SheetTexts::librariesEyebrow), {}};
    if (auto error = state.dictionaryError.get())
        libraries.items.push_back(
            healthRow(SheetTexts::spellingsTitle, *error, HealthControl::editDictionary, SheetTexts::editDictionary));
    if (auto error = state.phrasesError.get())
        libraries.items.push_back(
            healthRow(SheetTexts::phrasesTitle, *error, HealthControl::editPhrasesFile, SheetTexts::editPhrasesFile));
    if (auto error = state.historyError.get())
        libraries.items.push_back(healthNote(std::string(SheetTexts::recentTakesPrefix) + *error));
    if (!libraries.items.empty()) screen.sections.push_back(std::move(libraries));

    screen.sections.push_back({std::string(SheetTexts::statusEyebrow),
                               {healthRow(SheetTexts::refreshTitle, std::nullopt, HealthControl::refresh,
                                          SheetTexts::refreshButton)}});
    return screen;
}

void HealthPage::startSetup(SettingsModel& model, const SettingsActions& actions) {
    // The sheet is closed before the setup opens, and the value is written only if it was open.
    if (model.settingsOpen.get()) model.settingsOpen.set(false);
    if (actions.openSetup) actions.openSetup();
}

void HealthPage::press(HealthControl control, SettingsModel& model, const SettingsActions& actions) {
    // Calling an empty std::function throws, so a button whose action was not supplied does
    // nothing instead.
    const auto run = [](const std::function<void()>& callback) {
        if (callback) callback();
    };
    switch (control) {
        case HealthControl::setUp: startSetup(model, actions); return;
        case HealthControl::retrySpeech: run(actions.retrySpeech); return;
        case HealthControl::cancelDownload:
            if (actions.cleaner) actions.cleaner->cancelDownload();
            return;
        case HealthControl::download: {
            if (!actions.cleaner) return;
            // The host is fetched once, so the name and size shown in the question belong to the
            // same model that is then downloaded. Without a confirmation callback nothing is
            // downloaded, just as when the answer is no.
            CleanupModelManaging& manager = actions.cleaner->activeHost();
            const auto& confirm = actions.confirmDownload;
            if (confirm && confirm(manager.modelName(), manager.downloadSizeMB())) manager.download();
            return;
        }
        case HealthControl::microphoneSettings: run(actions.openMicSettings); return;
        case HealthControl::accessibilitySettings: run(actions.openAccessibilitySettings); return;
        case HealthControl::changeShortcut: run(actions.changeShortcut); return;
        case HealthControl::keyboardSettings: run(actions.openKeyboardSettings); return;
        case HealthControl::editDictionary: run(actions.editDictionary); return;
        case HealthControl::editPhrasesFile: run(actions.editPhrasesFile); return;
        case HealthControl::refresh: run(actions.refreshDiagnostics); return;
        case HealthControl::none: return;
    }
}

}  // namespace quillbox
