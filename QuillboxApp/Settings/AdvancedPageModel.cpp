/*
 * Turns the settings into the rows of the advanced page and turns clicks on them back into
 * changes. AdvancedScreen::of() reads the model, and the diagnostics if present, into a plain
 * value holding texts, switch positions and enabled states. Each row carries an AdvancedControl
 * that names its setting; toggle() and press() take that control and call the matching model
 * setter or action. The screen is a snapshot: a change made through toggle() appears only in a
 * screen built afterwards.
 */
#include "QuillboxApp/Settings/AdvancedPageModel.hpp"

#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/Settings/SettingsPageTexts.hpp"
#include "QuillboxApp/TextDelivery/PasteSettings.hpp"

namespace quillbox {

namespace Texts = SettingsPageTexts;
using Kind = AdvancedControl::Kind;
using Shape = AdvancedRow::Shape;

namespace {

// Leaves the control's bundle ID empty and the row's shape at its default; terminal rows fill in
// the ID afterwards.
AdvancedRow toggleRow(Kind kind, std::string_view title, std::optional<std::string> detail,
                      std::string_view identifier, bool on, bool enabled = true) {
    AdvancedRow row;
    row.control = {kind, {}};
    row.title = std::string(title);
    row.detail = std::move(detail);
    row.identifier = std::string(identifier);
    row.on = on;
    row.enabled = enabled;
    return row;
}

// The explicit wrapping is needed because a string_view does not convert implicitly to an optional
// string.
std::optional<std::string> wording(std::string_view words) { return std::string(words); }

}  // namespace

std::string AdvancedPage::boostDetail(bool boostOn, const std::string& statusText) {
    std::string detail(Texts::boostDetail);
    // The status is added as a sentence of its own: the status "Ready" appends " Ready." to the
    // fixed text. When the boost is off or the status is empty, the fixed text stands alone.
    if (boostOn && !statusText.empty()) detail += " " + statusText + ".";
    return detail;
}

// The order follows this list, not the order in which of() fills its sections. The storage heading
// has a place here too, although of() fills no rows for it.
std::vector<std::string> AdvancedPage::sectionOrder() {
    return {std::string(Texts::recognitionEyebrow), std::string(Texts::toneEyebrow),
            std::string(Texts::deliveryEyebrow), std::string(Texts::storageEyebrow), std::string(Texts::filesEyebrow)};
}

AdvancedScreen AdvancedScreen::of(const SettingsModel& model, const SettingsActions& actions) {
    AdvancedScreen screen;
    const CleanupSettings cleanup = model.cleanup.get();
    // Where the boost cannot run, it and the code names that rest on it show
    // off and cannot be switched, whatever is stored.
    const bool boostAvailable = model.boostAvailable();
    // Combines availability with the stored choice, so a stored "on" still shows as off where the
    // boost cannot run. The stored value itself is not changed.
    const bool boostOn = boostAvailable && model.boostSavedWords.get();

    screen.recognition.eyebrow = std::string(Texts::recognitionEyebrow);
    screen.recognition.rows = {
        toggleRow(Kind::boostSavedWords, Texts::boostTitle,
                  boostAvailable ? AdvancedPage::boostDetail(boostOn, model.boostStatus.get().text())
                                 : std::string(Texts::boostUnavailableDetail),
                  "settings-boost-saved-words", boostOn, boostAvailable),
        toggleRow(Kind::learnCorrections, Texts::learnTitle, wording(Texts::learnDetail), "settings-learn-corrections",
                  model.learnCorrections.get()),
        toggleRow(Kind::editorHints, Texts::editorHintsTitle,
                  wording(boostAvailable ? Texts::editorHintsDetail : Texts::editorHintsUnavailableDetail),
                  "settings-editor-hints", boostAvailable && model.editorHints.get(), boostAvailable),
    };

    // Both conditions must hold. With the general level off but an app style above off, cleanup
    // still applies somewhere, so the tone rows stay enabled and no footer is shown.
    screen.cleanupOffEverywhere = cleanup.level == CleanupLevel::off && !model.appStyles.get().hasLevelsAboveOff();
    const bool toneEnabled = !screen.cleanupOffEverywhere;
    screen.toneDetails.eyebrow = std::string(Texts::toneEyebrow);
    if (screen.cleanupOffEverywhere) screen.toneDetails.footer = std::string(Texts::cleanupOffFooter);
    // Disabled tone rows keep showing their stored positions, unlike the boost rows, which are
    // forced to off.
    screen.toneDetails.rows = {
        toggleRow(Kind::fillers, Texts::fillersTitle, std::nullopt, "settings-fillers", cleanup.fillers, toneEnabled),
        toggleRow(Kind::spokenCommands, Texts::spokenCommandsTitle, wording(Texts::spokenCommandsDetail),
                  "settings-spoken-commands", cleanup.spokenCommands, toneEnabled),
        toggleRow(Kind::numbers, Texts::numbersTitle, std::nullopt, "settings-numbers", cleanup.numbers, toneEnabled),
        toggleRow(Kind::lowercaseStarts, Texts::lowercaseTitle, wording(Texts::customToneDetail),
                  "settings-lowercase-starts", cleanup.style.capitalisation == Capitalisation::lowercase, toneEnabled),
        toggleRow(Kind::dropFinalFullStop, Texts::dropStopTitle, wording(Texts::customToneDetail),
                  "settings-drop-final-stop", cleanup.style.endingPunctuation == EndingPunctuation::dropFinalFullStop,
                  toneEnabled),
    };

    screen.delivery.eyebrow = std::string(Texts::deliveryEyebrow);
    screen.delivery.footer = std::string(Texts::deliveryFooter);
    // A plain row that introduces the terminal switches below it; it gets no control or identifier
    // of its own.
    AdvancedRow split;
    split.shape = Shape::plain;
    split.title = std::string(Texts::splitPastesTitle);
    split.detail = std::string(Texts::splitPastesDetail);
    screen.delivery.rows.push_back(std::move(split));
    const std::set<std::string> chunked = model.chunkedTerminals.get();
    for (const PasteSettings::Terminal& terminal : PasteSettings::terminals()) {
        AdvancedRow row = toggleRow(Kind::terminal, terminal.name, std::nullopt, {}, chunked.contains(terminal.bundleID));
        // All terminal rows share one kind, so the bundle ID is what tells toggle() which terminal
        // to change.
        row.control.bundleID = terminal.bundleID;
        screen.delivery.rows.push_back(std::move(row));
    }

    screen.filesAndKeys.eyebrow = std::string(Texts::filesEyebrow);
    // The diagnostics may be absent. The dictionary row then shows its ordinary detail, and the
    // remap row is left out.
    const SettingsDiagnostics* diagnostics = actions.diagnostics.get();
    std::optional<std::string> dictionaryError;
    if (diagnostics) dictionaryError = diagnostics->dictionaryError.get();
    AdvancedRow dictionary;
    dictionary.shape = Shape::button;
    dictionary.control = {Kind::editDictionary, {}};
    dictionary.title = std::string(Texts::dictionaryTitle);
    // A dictionary error takes the place of the usual explanation rather than being added to it.
    dictionary.detail = dictionaryError ? *dictionaryError : std::string(Texts::dictionaryDetail);
    dictionary.identifier = std::string(Texts::editDictionaryIdentifier);
    dictionary.buttonTitle = std::string(Texts::editDictionary);
    screen.filesAndKeys.rows.push_back(std::move(dictionary));
    if (diagnostics) {
        // A custom shortcut locks the remap switch and explains why in the detail, but the switch
        // still shows the current remapChecked value.
        const bool custom = diagnostics->shortcut.get().has_value();
        screen.filesAndKeys.rows.push_back(toggleRow(Kind::remapFn, Texts::remapTitle,
                                                     custom ? wording(Texts::remapCustomShortcut) : std::nullopt,
                                                     Texts::remapIdentifier, diagnostics->remapChecked.get(), !custom));
    }
    return screen;
}

// Applies the new position without consulting the row's enabled state, so it is for the caller to
// pass on only switches that can be used.
void AdvancedPage::toggle(SettingsModel& model, const SettingsActions& actions, const AdvancedControl& control,
                          bool on) {
    switch (control.kind) {
        case Kind::boostSavedWords: model.setBoostSavedWords(on); return;
        case Kind::learnCorrections: model.setLearnCorrections(on); return;
        case Kind::editorHints: model.setEditorHints(on); return;
        case Kind::fillers: model.setFillers(on); return;
        case Kind::spokenCommands: model.setSpokenCommands(on); return;
        case Kind::numbers: model.setNumbers(on); return;
        case Kind::lowercaseStarts:
            // Switching off selects a fixed value, sentence here and keep for the full stop below;
            // whatever was set before the switch went on is not restored.
            model.setCapitalisation(on ? Capitalisation::lowercase : Capitalisation::sentence);
            return;
        case Kind::dropFinalFullStop:
            model.setEndingPunctuation(on ? EndingPunctuation::dropFinalFullStop : EndingPunctuation::keep);
            return;
        case Kind::terminal: model.setChunkedPaste(on, control.bundleID); return;
        case Kind::remapFn:
            // The action takes no argument, so it flips the remap regardless of the value in "on".
            // An unset action makes the click do nothing.
            if (actions.toggleRemap) actions.toggleRemap();
            return;
        // These kinds have no on or off position; the dictionary button is handled by press().
        // With no default case, compilers that check enum switches can point out a kind added
        // later.
        case Kind::none:
        case Kind::editDictionary: return;
    }
}

// Other kinds, and an unset action, are ignored, because calling an empty std::function would
// throw.
void AdvancedPage::press(const SettingsActions& actions, const AdvancedControl& control) {
    if (control.kind == Kind::editDictionary && actions.editDictionary) actions.editDictionary();
}

}  // namespace quillbox
