#include "QuillboxApp/Settings/HealthPageModel.hpp"

#include <algorithm>
#include <cmath>

#include "QuillboxApp/Dictation/SmartCleaning.hpp"
#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsSheetTexts.hpp"

namespace quillbox {

namespace Texts = SettingsSheetTexts;

namespace {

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

std::string_view microphoneText(MicrophoneAuthorization status) {
    switch (status) {
        case MicrophoneAuthorization::authorized: return Texts::microphoneAllowed;
        case MicrophoneAuthorization::restricted:
        case MicrophoneAuthorization::denied: return Texts::microphoneNotAllowed;
        case MicrophoneAuthorization::notDetermined: break;
    }
    return Texts::microphoneNotAsked;
}

HealthControl cleanerControl(const CleanerState& state) {
    if (state.is<CleanerState::Downloading>()) return HealthControl::cancelDownload;
    if (state.is<CleanerState::Failed>() || state.is<CleanerState::Absent>()) return HealthControl::download;
    return HealthControl::none;
}

}  // namespace

std::string HealthPage::cleanerStatus(const CleanupModelManaging& cleaner, CleanupLevel level) {
    const std::string name = cleaner.modelName();
    const CleanerState state = cleaner.state();
    std::string sentence = std::visit(
        [&](const auto& now) -> std::string {
            using Case = std::decay_t<decltype(now)>;
            if constexpr (std::is_same_v<Case, CleanerState::Downloading>) {
                // NaN counts as nothing downloaded yet.
                const double fraction = std::isnan(now.fraction) ? 0.0 : std::clamp(now.fraction, 0.0, 1.0);
                return name + std::string(Texts::downloadingMiddle) +
                       std::to_string(static_cast<int>(fraction * 100)) + std::string(Texts::percentEnd);
            } else if constexpr (std::is_same_v<Case, CleanerState::Ready>) {
                return name + std::string(Texts::readyEnd);
            } else if constexpr (std::is_same_v<Case, CleanerState::Failed>) {
                return name + std::string(Texts::failedMiddle) + now.message;
            } else if constexpr (std::is_same_v<Case, CleanerState::Absent>) {
                return name + std::string(Texts::absentEnd);
            } else if constexpr (std::is_same_v<Case, CleanerState::Loading>) {
                return name + std::string(Texts::loadingEnd);
            } else {
                return name + std::string(Texts::unloadedEnd);
            }
        },
        state.value());
    if (needsModel(level) && !state.is<CleanerState::Ready>()) sentence += Texts::basicUntilReady;
    return sentence;
}

std::string_view HealthPage::globeMenuText(GlobeKeyCheck::Action action) {
    switch (action) {
        case GlobeKeyCheck::Action::changeInputSource: return Texts::globeInputSource;
        case GlobeKeyCheck::Action::showEmoji: return Texts::globeEmoji;
        case GlobeKeyCheck::Action::startDictation: return Texts::globeDictation;
        case GlobeKeyCheck::Action::doNothing: break;
    }
    return {};
}

HealthScreen HealthScreen::of(const SettingsDiagnostics& state, const SettingsModel& model,
                              const SettingsActions& actions) {
    HealthScreen screen;

    screen.sections.push_back({std::string(Texts::setUpEyebrow),
                               {healthRow(Texts::setUpTitle, std::string(Texts::setUpDetail), HealthControl::setUp,
                                          Texts::setUpButton, Texts::setUpIdentifier)}});

    HealthSection models{std::string(Texts::modelsEyebrow), {}};
    models.items.push_back(state.engineFailed.get()
                               ? healthRow(Texts::speechTitle, state.engineStatus.get(), HealthControl::retrySpeech,
                                           Texts::retryModel)
                               : healthRow(Texts::speechTitle, state.engineStatus.get()));
    if (const CleanupModelManaging* cleaner = actions.cleaner.get()) {
        const HealthControl control = cleanerControl(cleaner->state());
        const std::string_view button = control == HealthControl::cancelDownload ? Texts::cancelDownload
                                        : control == HealthControl::download     ? Texts::download
                                                                                 : std::string_view();
        models.items.push_back(healthRow(Texts::cleanupTitle,
                                         HealthPage::cleanerStatus(*cleaner, model.cleanup.get().level), control,
                                         button));
    }
    screen.sections.push_back(std::move(models));

    screen.sections.push_back(
        {std::string(Texts::permissionsEyebrow),
         {healthRow(Texts::microphoneTitle, std::string(microphoneText(state.microphoneStatus.get())),
                    HealthControl::microphoneSettings, Texts::microphoneSettings),
          healthRow(Texts::accessibilityTitle,
                    std::string(state.accessibilityGranted.get() ? Texts::accessibilityAllowed
                                                                 : Texts::accessibilityNeeded),
                    HealthControl::accessibilitySettings, Texts::accessibilitySettings)}});

    HealthSection input{std::string(Texts::inputEyebrow), {}};
    input.items.push_back(healthRow(Texts::listenerTitle, state.inputStatusText(), HealthControl::changeShortcut,
                                    Texts::changeShortcutButton));
    input.items.push_back(healthRow(Texts::howItWorksTitle, model.recordingBehaviourHelp()));
    if (state.hotkeyHealth.get() == HotkeyHealth::secureInputOn)
        input.items.push_back(healthNote(std::string(Texts::secureInputNote)));
    const std::optional<GlobeKeyCheck> globe = state.globe.get();
    if (!state.shortcut.get() && !state.remapChecked.get() && globe && globe->hasConflict())
        input.items.push_back(healthRow(Texts::globeTitle,
                                        std::string(HealthPage::globeMenuText(globe->action)) +
                                            std::string(Texts::globeRemapHint),
                                        HealthControl::keyboardSettings, Texts::keyboardSettings));
    screen.sections.push_back(std::move(input));

    HealthSection libraries{std::string(Texts::librariesEyebrow), {}};
    if (auto error = state.dictionaryError.get())
        libraries.items.push_back(
            healthRow(Texts::spellingsTitle, *error, HealthControl::editDictionary, Texts::editDictionary));
    if (auto error = state.phrasesError.get())
        libraries.items.push_back(
            healthRow(Texts::phrasesTitle, *error, HealthControl::editPhrasesFile, Texts::editPhrasesFile));
    if (auto error = state.historyError.get())
        libraries.items.push_back(healthNote(std::string(Texts::recentTakesPrefix) + *error));
    if (!libraries.items.empty()) screen.sections.push_back(std::move(libraries));

    screen.sections.push_back({std::string(Texts::statusEyebrow),
                               {healthRow(Texts::refreshTitle, std::nullopt, HealthControl::refresh,
                                          Texts::refreshButton)}});
    return screen;
}

void HealthPage::startSetup(SettingsModel& model, const SettingsActions& actions) {
    if (model.settingsOpen.get()) model.settingsOpen.set(false);
    if (actions.openSetup) actions.openSetup();
}

void HealthPage::press(HealthControl control, SettingsModel& model, const SettingsActions& actions,
                       const ConfirmDownload& confirm) {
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
            CleanupModelManaging& manager = actions.cleaner->activeHost();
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
