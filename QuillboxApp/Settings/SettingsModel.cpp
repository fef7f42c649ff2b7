/*
 * Copies the stored preferences into observable properties and writes the user's changes back. A
 * setter stores the value first, then publishes it, then calls the application's callback if it
 * has one, so whoever is woken finds the new value in both places; the recording mode differs in
 * asking its callback first. Where several settings form one stored value, the setter loads it
 * again instead of trusting the copy in memory. reload() repeats the whole reading and folds
 * requests that arrive meanwhile into one more pass.
 */
#include "QuillboxApp/Settings/SettingsModel.hpp"

#include <algorithm>
#include <utility>

#include "QuillboxApp/AudioCapture/RecordingAudioQuiet.hpp"
#include "QuillboxApp/Editors/SpellingEditor.hpp"
#include "QuillboxApp/Editors/SpellingSuggestionsModel.hpp"
#include "QuillboxApp/Settings/MicrophoneSettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsTexts.hpp"
#include "QuillboxApp/TextDelivery/PasteSettings.hpp"
#include "QuillboxCore/Gestures/DictationShortcut.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "Support/Text/NameOrder.hpp"

namespace quillbox {

namespace {

// Compared in reloadOnce() with the key code of the stored shortcut.
constexpr std::uint16_t capsLockKeyCode = 57;
constexpr std::uint16_t escapeKeyCode = 53;

// An item waiting for approval is mixed; one that is not registered or not found counts as off.
LoginState loginStateOf(LoginItemStatus status) {
    switch (status) {
        case LoginItemStatus::enabled: return LoginState::on;
        case LoginItemStatus::requiresApproval: return LoginState::mixed;
        case LoginItemStatus::notRegistered:
        case LoginItemStatus::notFound: break;
    }
    return LoginState::off;
}

}  // namespace

// Keeps the first of equal names, then sorts. Equality is exact, so names that differ in case both
// stay. {"Noto", "Arial", "Noto"} becomes {"Noto", "Arial"} and then {"Arial", "Noto"}. A name is
// moved only after the search has compared it.
std::vector<std::string> orderedFontFamilies(std::vector<std::string> families) {
    std::vector<std::string> unique;
    unique.reserve(families.size());
    for (std::string& family : families)
        if (std::find(unique.begin(), unique.end(), family) == unique.end()) unique.push_back(std::move(family));
    std::stable_sort(unique.begin(), unique.end(),
                     [](const std::string& a, const std::string& b) { return compareNamesAsListed(a, b) < 0; });
    return unique;
}

// confirmDiscard is declared before parts_, so it is taken out of the parts before the rest is
// moved. From then on the public member is the one to ask, not parts_.confirmDiscard.
SettingsModel::SettingsModel(Parts parts)
    : confirmDiscard(std::move(parts.confirmDiscard)),
      boostStatus(VocabularyBoostStatusCenter::current()),
      parts_(std::move(parts)) {
    // Each hook holds the other editor weakly: a released one makes it do nothing.
    if (parts_.spellingSuggestions)
        parts_.spellingSuggestions->onRulesChanged = [spellings = std::weak_ptr(parts_.spellings)] {
            if (auto editor = spellings.lock()) editor->reload();
        };
    // If this hook and the one above held shared pointers, the two editors would keep each other
    // alive for good.
    if (parts_.spellings)
        parts_.spellings->onLibraryChanged = [suggestions = std::weak_ptr(parts_.spellingSuggestions)] {
            if (auto model = suggestions.lock()) model->spellingsChanged();
        };
    if (parts_.spellings) parts_.spellings->favouringAvailable = parts_.boostAvailable;
    reload();
    boostStatusObservation_ = VocabularyBoostStatusCenter::observeChanges(
        [this] { boostStatus.set(VocabularyBoostStatusCenter::current()); });
}

// A nested call leaves a note and returns. Several of them during one pass cost a single further
// pass.
void SettingsModel::reload() {
    if (reloading_) {
        reloadAgain_ = true;
        return;
    }
    // Clears the flag also when a pass throws; otherwise later reloads would be taken for nested
    // ones and do nothing.
    struct Running {
        bool& flag;
        explicit Running(bool& flag) : flag(flag) { flag = true; }
        ~Running() { flag = false; }
    } running(reloading_);
    do {
        // Cleared before the pass, not after it, so that a request made during the pass is still
        // seen by the loop's test.
        reloadAgain_ = false;
        reloadOnce();
    } while (reloadAgain_);
}

void SettingsModel::reloadOnce() {
    // The preferences are required and used untested; the microphone model, the font list and the
    // login item may be absent.
    Preferences& defaults = *parts_.defaults;
    if (parts_.microphone) parts_.microphone->refresh();
    advancedOptions.set(prefs::settingsAdvancedOptions(defaults));
    audioRetention.set(AudioRetentionPolicy::load(defaults));
    livePreview.set(prefs::livePreviewEnabled(defaults));
    cleanup.set(CleanupSettings::load(defaults));
    sounds.set(prefs::soundsEnabled(defaults));
    quietOtherAudio.set(RecordingAudioQuiet::isEnabled(defaults));
    skin.set(loadPillSkinKind(defaults));
    pillSize.set(loadPillSize(defaults));
    readoutColour.set(loadPillReadoutColour(defaults));
    font.set(TextFontChoice::load(defaults));
    // Any stored text other than "toggle" reads as hold, including an unknown one.
    recordingMode.set(prefs::recordingMode(defaults) == "toggle" ? RecordingMode::toggle : RecordingMode::hold);
    fontOverrides.set(TextFontOverrides::load(defaults));
    fontFamilies.set(orderedFontFamilies(parts_.fontFamilies ? parts_.fontFamilies() : std::vector<std::string>{}));
    const std::optional<DictationShortcut> stored = DictationShortcut::load(defaults);
    // Without a stored shortcut the name is fnKeyName and both flags below are false.
    shortcut.set(stored ? stored->displayName() : std::string(SettingsTexts::fnKeyName));
    capsLockShortcut.set(stored && stored->keyCode == capsLockKeyCode);
    escapeShortcut.set(stored && stored->keyCode == escapeKeyCode);
    readLoginState();
    learnCorrections.set(prefs::learnFromCorrections(defaults));
    boostSavedWords.set(prefs::boostSavedWordsWhileRecognising(defaults));
    editorHints.set(prefs::useEditorCodeNames(defaults));
    readChunkedTerminals();
    // The rules are loaded before anything is published, so a failure keeps the last good rules on
    // show and adds the error text beside them.
    try {
        appStyles.set(AppCleanupStyles::load(defaults));
        appStylesError.set(std::nullopt);
    } catch (const std::exception& failure) {
        appStylesError.set(std::string(failure.what()));
    }
}

// Builds the set afresh from the known terminals, so an identifier outside that list cannot appear
// in it.
void SettingsModel::readChunkedTerminals() {
    std::set<std::string> on;
    for (const PasteSettings::Terminal& terminal : PasteSettings::terminals())
        if (PasteSettings::chunkedPasteEnabled(terminal.bundleID, *parts_.defaults)) on.insert(terminal.bundleID);
    chunkedTerminals.set(std::move(on));
}

void SettingsModel::readLoginState() {
    loginState.set(parts_.loginItem ? loginStateOf(parts_.loginItem->status()) : LoginState::off);
}

// Age and size form one policy, so after writing one of them the whole policy is read back.
void SettingsModel::setAudioRetentionAge(AudioRetentionAge age) {
    prefs::setAudioRetentionAge(*parts_.defaults, rawValue(age));
    audioRetention.set(AudioRetentionPolicy::load(*parts_.defaults));
}

void SettingsModel::setAudioRetentionSize(AudioRetentionSize size) {
    prefs::setAudioRetentionSize(*parts_.defaults, rawValue(size));
    audioRetention.set(AudioRetentionPolicy::load(*parts_.defaults));
}

void SettingsModel::setAdvancedOptions(bool on) {
    prefs::setSettingsAdvancedOptions(*parts_.defaults, on);
    advancedOptions.set(on);
    // Switching the option on again later does not bring the sheet back to Advanced.
    if (!on && modalPage_.get() == SettingsModalPage::advanced) modalPage_.set(SettingsModalPage::general);
}

void SettingsModel::setBoostSavedWords(bool on) {
    // Switching off passes even when the boost is not available, so a stored "on" can still be
    // cleared.
    if (on && !parts_.boostAvailable) return;
    prefs::setBoostSavedWordsWhileRecognising(*parts_.defaults, on);
    boostSavedWords.set(on);
    if (parts_.onBoostSavedWordsChanged) parts_.onBoostSavedWordsChanged(on);
}

void SettingsModel::setLearnCorrections(bool on) {
    prefs::setLearnFromCorrections(*parts_.defaults, on);
    learnCorrections.set(on);
}

void SettingsModel::setEditorHints(bool on) {
    if (on && !parts_.boostAvailable) return;
    prefs::setUseEditorCodeNames(*parts_.defaults, on);
    editorHints.set(on);
}

void SettingsModel::setQuietOtherAudio(bool on) {
    prefs::setQuietOtherAudio(*parts_.defaults, on);
    quietOtherAudio.set(on);
    if (parts_.onQuietOtherAudioChanged) parts_.onQuietOtherAudioChanged(on);
}

void SettingsModel::setSounds(bool on) {
    prefs::setSoundsEnabled(*parts_.defaults, on);
    sounds.set(on);
}

void SettingsModel::setLivePreview(bool on) {
    prefs::setLivePreviewEnabled(*parts_.defaults, on);
    livePreview.set(on);
}

// Shared by the colour, skin and size setters. The callback receives the skin alone, so after a
// size or colour change it gets the same skin as before and has to read the rest, which is stored
// by then.
void SettingsModel::skinChanged() {
    if (parts_.onSkinChanged) parts_.onSkinChanged(skin.get());
}

void SettingsModel::setReadoutColour(PillReadoutColour colour) {
    prefs::setPillReadoutColour(*parts_.defaults, rawValue(colour));
    readoutColour.set(colour);
    skinChanged();
}

void SettingsModel::setSkin(PillSkinKind kind) {
    save(kind, *parts_.defaults);
    skin.set(kind);
    skinChanged();
}

void SettingsModel::setPillSize(PillSize size) {
    save(size, *parts_.defaults);
    pillSize.set(size);
    skinChanged();
}

void SettingsModel::setRecordingMode(RecordingMode mode) {
    // Without a callback each mode is accepted. With one, any returned text refuses the change,
    // even an empty one, and nothing is stored.
    if (parts_.onRecordingModeChanged) {
        if (std::optional<std::string> refusal = parts_.onRecordingModeChanged(mode)) {
            recordingModeError.set(std::move(refusal));
            return;
        }
    }
    prefs::setRecordingMode(*parts_.defaults, rawValue(mode));
    recordingMode.set(mode);
    recordingModeError.set(std::nullopt);
}

// Starts from the stored settings, not from the cleanup property, so a value saved elsewhere since
// the last reload is not overwritten with an old copy.
void SettingsModel::saveCleanup(const std::function<void(CleanupSettings&)>& change) {
    CleanupSettings settings = CleanupSettings::load(*parts_.defaults);
    change(settings);
    settings.save(*parts_.defaults);
    cleanup.set(settings);
    if (parts_.onCleanupChanged) parts_.onCleanupChanged();
}

void SettingsModel::setFillers(bool on) {
    saveCleanup([on](CleanupSettings& settings) { settings.fillers = on; });
}

void SettingsModel::setSpokenCommands(bool on) {
    saveCleanup([on](CleanupSettings& settings) { settings.spokenCommands = on; });
}

void SettingsModel::setNumbers(bool on) {
    saveCleanup([on](CleanupSettings& settings) { settings.numbers = on; });
}

void SettingsModel::setCapitalisation(Capitalisation capitalisation) {
    saveCleanup([&](CleanupSettings& settings) { settings.style.capitalisation = capitalisation; });
}

void SettingsModel::setEndingPunctuation(EndingPunctuation punctuation) {
    saveCleanup([&](CleanupSettings& settings) { settings.style.endingPunctuation = punctuation; });
}

// Replaces the whole style, capitalisation and ending punctuation together; the level and the
// three switches stay.
void SettingsModel::applyStylePreset(StylePreset preset) {
    saveCleanup([&](CleanupSettings& settings) { settings.style = options(preset); });
}

void SettingsModel::setCleanupLevel(CleanupLevel level) {
    saveCleanup([level](CleanupSettings& settings) { settings.level = level; });
}

void SettingsModel::setChunkedPaste(bool on, const std::string& bundleID) {
    PasteSettings::setChunkedPaste(on, bundleID, *parts_.defaults);
    readChunkedTerminals();
}

// The state is read back and not assumed, since switching on may end in waiting for approval,
// which shows as mixed.
void SettingsModel::toggleLoginItem() {
    if (parts_.loginItem) parts_.loginItem->toggle();
    readLoginState();
}

// Caps Lock is tested first, so its text wins over the recording mode. Toggle with an Escape
// shortcut gives toggleBehaviour and escapeShortcutHint; hold gives holdBehaviour with no cancel
// hint.
std::string SettingsModel::recordingBehaviourHelp() const {
    const std::string_view cancelHint =
        escapeShortcut.get() ? SettingsTexts::escapeShortcutHint : SettingsTexts::escapeHint;
    if (capsLockShortcut.get()) return std::string(SettingsTexts::capsLockBehaviour) + std::string(cancelHint);
    if (recordingMode.get() == RecordingMode::toggle)
        return std::string(SettingsTexts::toggleBehaviour) + std::string(cancelHint);
    return std::string(SettingsTexts::holdBehaviour);
}

// Chosen override families count even while the overrides are switched off, so the reset control
// can still clear them.
bool SettingsModel::fontsCustomised() const {
    const TextFontOverrides overrides = fontOverrides.get();
    return font.get().kind != TextFontChoice::Kind::systema || overrides.enabled || !overrides.families.empty();
}

}  // namespace quillbox
