#pragma once

// The one model behind the settings window. It mirrors every user setting
// the window shows, read from the preferences under their keys or through
// the loader of the component that owns the setting; it writes changes back
// through the same owners, tells the application of the changes that need
// action at once through its callbacks, and carries the window's navigation
// state (sidebar page, sheet page, preview swatch) with the confirmation
// that guards an unsaved spelling or phrase, and the edits of the
// per-application and per-website cleanup rules.
//
// Main thread only. Every property notifies its observers only when the
// value assigned differs from the stored one; reload() and the setters go
// through that rule, so a reload that finds nothing new announces nothing.
// Direct assignment of a property changes memory only: only the setters
// store anything. The sidebar and sheet pages change only through the
// navigation operations, which ask before an unsaved draft is lost.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/LoginItem/LoginItem.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/Dictation/CleanupSettings.hpp"
#include "QuillboxApp/Libraries/AppCleanupStyles.hpp"
#include "QuillboxApp/Pill/PillTypes.hpp"
#include "QuillboxApp/Settings/SettingsDestinations.hpp"
#include "QuillboxApp/Settings/SettingsPreview.hpp"
#include "QuillboxCore/Gestures/HotKeyProcessor.hpp"
#include "QuillboxCore/History/AudioRetention.hpp"
#include "QuillboxCore/Speech/VocabularyBoostStatus.hpp"
#include "Support/Async/Observation.hpp"
#include "Support/Error.hpp"
#include "Support/Observable/Observable.hpp"
#include "Support/Preferences/Preferences.hpp"

namespace quillbox {

class ApplicationEntries;
class HomeLogModel;
class MicrophoneSettingsModel;
class PhraseEditor;
class SpellingEditor;
class SpellingSuggestionsModel;
class StatsModel;

// A picked item that is no application's desktop entry.
class StyleEditError : public QuillboxError {
public:
    enum class Kind { noBundleID };

    // "That file is not a readable desktop entry of an application."
    explicit StyleEditError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// "Personal messages", "Work messages", "Email", "Other".
std::string_view contextName(StyleContextID id);

// What an application chooser shows: a title, the accept button's label,
// the folder it starts in; it offers one ".desktop" file at a time.
struct ApplicationChooserRequest {
    std::string title;
    std::string acceptLabel;
    std::filesystem::path startFolder;

    bool operator==(const ApplicationChooserRequest&) const = default;
};

// Shows a chooser without blocking and later calls back once, on the main
// thread, with the picked file, or none when the user cancelled.
using ApplicationChooser = std::function<void(const ApplicationChooserRequest&,
                                              std::function<void(std::optional<std::filesystem::path>)>)>;

// The login item's switch: on, off, or mixed while the desktop waits for
// the user's approval.
enum class LoginState { off = 0, on = 1, mixed = -1 };

class SettingsModel {
public:
    // Which editor holds an unsaved draft.
    enum class DraftKind { spelling, phrase };
    // Why the draft would be left: another page was chosen, the window is
    // closing, the application is quitting.
    enum class DraftExit { leaving, closing, quitting };

    // Asks whether a draft may be thrown away; true discards it.
    using ConfirmDiscard = std::function<bool(DraftExit, DraftKind)>;
    // The installed font families, as the font database lists them.
    using FontFamilies = std::function<std::vector<std::string>()>;

    struct Parts {
        std::shared_ptr<Preferences> defaults;
        // Behind toggleLoginItem(); none reads as off and toggles nothing.
        std::shared_ptr<LoginItem> loginItem;
        // After a cleanup setting was saved.
        std::function<void()> onCleanupChanged;
        // After the skin, size or readout colour was saved, with the current skin.
        std::function<void(PillSkinKind)> onSkinChanged;
        // Asked before a recording-mode change is saved; a text refuses the
        // change and is the message to show.
        std::function<std::optional<std::string>(RecordingMode)> onRecordingModeChanged;
        std::function<void(bool)> onQuietOtherAudioChanged;
        std::function<void(bool)> onBoostSavedWordsChanged;
        // False where the speech runtime cannot boost saved words: the
        // boost, the editor code names and favouring a word then show as not
        // available and cannot be switched on.
        bool boostAvailable = true;
        // The pages' models, handed to the pages; the editors are optional.
        std::shared_ptr<MicrophoneSettingsModel> microphone;
        std::shared_ptr<HomeLogModel> home;
        std::shared_ptr<StatsModel> stats;
        std::shared_ptr<SpellingEditor> spellings;
        std::shared_ptr<SpellingSuggestionsModel> spellingSuggestions;
        std::shared_ptr<PhraseEditor> phrases;
        std::function<void()> openTranscribeWindow;
        // The discard question; without one a draft is always kept. The
        // application passes confirmDiscardAlert().
        ConfirmDiscard confirmDiscard;
        // Without one the list of families is empty.
        FontFamilies fontFamilies;
        // The desktop entries behind addApplication(); without them no
        // picked item is an application.
        std::shared_ptr<ApplicationEntries> applications;
        // Behind chooseApplication(); without one it does nothing.
        ApplicationChooser chooseApplicationFile;
    };

    // Stores the parts, wires the two spelling editors together (each hook
    // holding the other weakly), reads the settings, runs reload() and
    // starts following the vocabulary-boost status.
    explicit SettingsModel(Parts parts);
    SettingsModel(const SettingsModel&) = delete;
    SettingsModel& operator=(const SettingsModel&) = delete;

    const std::shared_ptr<Preferences>& defaults() const { return parts_.defaults; }
    const std::shared_ptr<MicrophoneSettingsModel>& microphone() const { return parts_.microphone; }
    const std::shared_ptr<HomeLogModel>& home() const { return parts_.home; }
    const std::shared_ptr<StatsModel>& stats() const { return parts_.stats; }
    const std::shared_ptr<SpellingEditor>& spellings() const { return parts_.spellings; }
    const std::shared_ptr<SpellingSuggestionsModel>& spellingSuggestions() const {
        return parts_.spellingSuggestions;
    }
    const std::shared_ptr<PhraseEditor>& phrases() const { return parts_.phrases; }
    bool boostAvailable() const { return parts_.boostAvailable; }

    // Replaceable by the owner.
    ConfirmDiscard confirmDiscard;

    // --- Observable state -------------------------------------------------

    // The stored shortcut is Caps Lock / Escape, whatever its modifiers.
    Observable<bool> capsLockShortcut{false};
    Observable<bool> escapeShortcut{false};
    // Read-only here: selectPage(), navigate() and the sheet operations change them.
    const Observable<SettingsPage>& page() const { return page_; }
    const Observable<SettingsModalPage>& modalPage() const { return modalPage_; }
    // The sheet is shown; the sheet may assign it.
    Observable<bool> settingsOpen{false};
    Observable<PreviewWallpaper> previewWallpaper{PreviewWallpaper::dark};
    // The user picked the preview's swatch; until then the Appearance page
    // shows the one of the desktop's scheme.
    bool previewWallpaperPicked = false;
    Observable<std::optional<PreviewStatus>> previewStatus;
    Observable<CleanupSettings> cleanup;
    Observable<bool> livePreview{false};
    Observable<AudioRetentionPolicy> audioRetention;
    Observable<bool> advancedOptions{false};
    Observable<bool> sounds{true};
    Observable<bool> quietOtherAudio{true};
    Observable<PillSkinKind> skin{PillSkinKind::classic};
    Observable<PillSize> pillSize{PillSize::automatic};
    Observable<PillReadoutColour> readoutColour{PillReadoutColour::amber};
    Observable<TextFontOverrides> fontOverrides;
    // The installed families without duplicates, in the order a file browser lists names.
    Observable<std::vector<std::string>> fontFamilies;
    Observable<TextFontChoice> font;
    Observable<RecordingMode> recordingMode{RecordingMode::hold};
    Observable<std::optional<std::string>> recordingModeError;
    Observable<LoginState> loginState{LoginState::off};
    // The stored shortcut's display name; "F13" without one.
    Observable<std::string> shortcut{"F13"};
    Observable<bool> learnCorrections{true};
    Observable<bool> boostSavedWords{false};
    Observable<bool> editorHints{false};
    // Follows the process-wide status; reload() leaves it alone.
    Observable<VocabularyBoostStatus> boostStatus;
    // The known terminals with chunked paste on.
    Observable<std::set<std::string>> chunkedTerminals;
    Observable<AppCleanupStyles> appStyles;
    Observable<std::optional<std::string>> appStylesError;

    // --- Re-reading -------------------------------------------------------

    // Re-reads every mirrored setting, in a fixed order. A reload asked for
    // while one runs (a write it makes, an observer it wakes) runs once
    // after it, never inside it.
    void reload();

    // --- Setters ----------------------------------------------------------

    void setAudioRetentionAge(AudioRetentionAge age);
    void setAudioRetentionSize(AudioRetentionSize size);
    // Off while the sheet shows Advanced moves the sheet to General.
    void setAdvancedOptions(bool on);
    // Switching the boost or the editor code names on does nothing while the
    // boost is not available.
    void setBoostSavedWords(bool on);
    // Write the key, then the property; no callback.
    void setLearnCorrections(bool on);
    void setEditorHints(bool on);
    void setQuietOtherAudio(bool on);
    void setSounds(bool on);
    // The live-words switch; no callback (the dictation reads the key at each take).
    void setLivePreview(bool on);
    void setReadoutColour(PillReadoutColour colour);
    // Asks onRecordingModeChanged first; a refusal keeps the mode stored
    // and shown and puts the text in recordingModeError; an accepted change
    // clears it.
    void setRecordingMode(RecordingMode mode);
    void setSkin(PillSkinKind kind);
    void setPillSize(PillSize size);
    // Each saves the cleanup settings as stored now with the one change,
    // then calls onCleanupChanged (also when nothing changed).
    void setFillers(bool on);
    void setSpokenCommands(bool on);
    void setNumbers(bool on);
    void setCapitalisation(Capitalisation capitalisation);
    void setEndingPunctuation(EndingPunctuation punctuation);
    void applyStylePreset(StylePreset preset);
    void setCleanupLevel(CleanupLevel level);
    // For a known terminal; other identifiers change nothing.
    void setChunkedPaste(bool on, const std::string& bundleID);
    void toggleLoginItem();

    // --- Derived values ---------------------------------------------------

    // How the dictation shortcut behaves, for the recording-behaviour row.
    std::string recordingBehaviourHelp() const;
    // Some font setting differs from the defaults (the reset control's state).
    bool fontsCustomised() const;

    // --- Navigation and unsaved drafts ------------------------------------

    // The draft of the visible page's editor: a phrase on Transforms, a
    // spelling on Dictionary; none elsewhere or without changes.
    std::optional<DraftKind> pendingDraft() const;
    // Another page asks first about the visible page's draft; false when
    // the user kept it (nothing changes). The current page is true at once.
    bool selectPage(SettingsPage page);
    // Advanced is ignored while advanced options are off.
    void selectModalPage(SettingsModalPage page);
    // Opens the sheet at the page (General in place of a hidden Advanced).
    void openModal(SettingsModalPage page);
    // A page: selectPage(), then the sheet closes; false when refused. A
    // sheet page: openModal(). Transcribe: opens that window.
    bool navigate(const SettingsDestination& destination);
    // After the visible page changed: wakes the Dictionary page's editors
    // (or puts the suggestions to sleep) and reloads the phrases on Transforms.
    void activatePage();
    // True without a draft; otherwise asks confirmDiscard, and on a discard
    // puts the editor's form back as saved.
    bool confirmLeavingDraft(DraftExit exit);

    // --- Cleanup-rule edits -----------------------------------------------
    // Each loads the stored rules, edits them, saves them and publishes the
    // saved value, clearing appStylesError. A failure at any step publishes
    // its text in appStylesError and saves nothing.

    void setAppStyle(const std::string& bundleID, const std::string& appName, std::optional<StylePreset> style);
    void setAppLevel(const std::string& bundleID, const std::string& appName, std::optional<CleanupLevel> level);
    void setMemberStyle(const std::vector<std::string>& keys, const std::string& name,
                        std::optional<StylePreset> style);
    void setMemberLevel(const std::vector<std::string>& keys, const std::string& name,
                        std::optional<CleanupLevel> level);
    void removeMemberRules(const std::vector<std::string>& keys);
    void setWebsiteStyle(const std::string& domain, std::optional<StylePreset> style);
    void setWebsiteLevel(const std::string& domain, std::optional<CleanupLevel> level);
    void removeWebsiteRule(const std::string& domain);
    void removeAppRule(const std::string& bundleID);

    // --- Style contexts and their members ----------------------------------
    // Through the same edit pattern, except a tone for Other, which is the
    // global style (applyStylePreset()) and leaves appStylesError alone.

    // The default tone of the context is stored as none.
    void setContextTone(StyleContextID context, StylePreset preset);
    // None follows the level everywhere; Off is stored like any level.
    void setContextLevel(StyleContextID context, std::optional<CleanupLevel> level);
    // An app rule of the identifier that sets no level gives way to the
    // context's tone and goes; one with a level stays whole.
    void addApp(StyleContextID context, const std::string& bundleID, const std::string& appName);
    // The domain as typed: normalised, or the invalid-domain text; a website
    // rule of it that sets no level goes.
    void addWebsite(StyleContextID context, const std::string& domain);
    // Shows the chooser titled "Choose an application", accepting with
    // "Add to <context>", in the system's applications folder; a pick is
    // added by addApplication() unless the model is gone by then.
    void chooseApplication(StyleContextID context);
    // Adds the application of a picked ".desktop" file; any other file, or
    // an entry that names no application, is StyleEditError after the rules
    // were loaded (a load error wins).
    void addApplication(const std::filesystem::path& file, StyleContextID context);
    // Takes a member out of the context (a built-in one is remembered as
    // removed) with the own rules of what it covered: `targets` for an app
    // row when given, else the member's keys.
    void removeMember(const StyleMember& member, const std::optional<std::vector<std::string>>& targets,
                      StyleContextID context);

    // The tone a context applies: for Other the preset the global style
    // matches (none for a custom style), else the stored or default tone.
    std::optional<StylePreset> effectiveContextTone(StyleContextID context) const;

    // The style a rule stores for a tone preset; none for no preset.
    static std::optional<StyleOptions> styleOf(std::optional<StylePreset> preset);
    // The tone pickers' positions 0 to 2 name the presets in order; 3 (and
    // any other position) is no preset.
    static std::optional<StylePreset> presetAt(int position);

private:
    void reloadOnce();
    void readChunkedTerminals();
    void readLoginState();
    void saveCleanup(const std::function<void(CleanupSettings&)>& change);
    void editRules(const std::function<void(AppCleanupStyles&)>& edit);
    void skinChanged();

    Parts parts_;
    Observable<SettingsPage> page_{SettingsPage::home};
    Observable<SettingsModalPage> modalPage_{SettingsModalPage::general};
    bool reloading_ = false;
    bool reloadAgain_ = false;
    Observation boostStatusObservation_;
    // Held weakly by the chooser's answer: gone with the model.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The installed families without duplicates, sorted as a file browser
// lists names (stable: equal names keep the listing's order).
std::vector<std::string> orderedFontFamilies(std::vector<std::string> families);

}  // namespace quillbox
