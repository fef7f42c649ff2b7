/*
 * Holds fixed wording as compile-time string views over literals, so nothing is allocated and the
 * views stay valid for the whole run. Being inline, the constants share one definition across the
 * sources that include them. Display texts sit beside lowercase, hyphenated identifiers, which are
 * separate constants so that wording can change without touching them. Several texts describe
 * behaviour or refer to neighbouring rows, so they have to be kept in step with the settings they
 * explain.
 */
#pragma once

// The user-facing texts and identifiers of the settings sheet's pages: the
// storage section, the microphone rows and the advanced page.

#include <string_view>

namespace quillbox::SettingsPageTexts {

// --- Storage ---------------------------------------------------------------
inline constexpr std::string_view storageEyebrow = "STORAGE";
// Adjacent literals are joined with nothing between them, so the space that ends a piece is what
// separates the words across the break. The text speaks of two limits, age and size, and of a
// change taking effect for existing recordings at the next launch; a change to either rule needs
// new wording here.
inline constexpr std::string_view storageFooter =
    "The oldest completed recordings are removed when either limit is reached. Changes apply to existing "
    "recordings the next time Quillbox launches. Text and word timings stay unchanged. Unfinished recordings and "
    "audio kept for recovery are separate and aren't removed by these limits.";
inline constexpr std::string_view keepAudioTitle = "Keep finished audio for";
inline constexpr std::string_view keepAudioDetail = "Unfinished and recovery audio is kept regardless.";
inline constexpr std::string_view agePopupTitle = "Keep completed recordings";
inline constexpr std::string_view sizePopupTitle = "Completed audio size limit";
// An identifier is not display text: rewording or translating a title should leave it alone,
// because code that finds a control by this string would stop matching.
inline constexpr std::string_view ageIdentifier = "settings-audio-age";
inline constexpr std::string_view sizeIdentifier = "settings-audio-size";

// --- Microphone ------------------------------------------------------------
inline constexpr std::string_view microphoneTitle = "Microphone";
inline constexpr std::string_view microphoneIdentifier = "settings-microphone";
inline constexpr std::string_view refreshInputs = "Refresh inputs";
inline constexpr std::string_view refreshIdentifier = "settings-microphone-refresh";
inline constexpr std::string_view systemDefaultEntry = "System Default";
inline constexpr std::string_view priorityListEntry = "Priority list";
// The leading space belongs to the text, so appending it to "Mic" gives "Mic (unavailable)"
// without the caller adding a separator.
inline constexpr std::string_view unavailableSuffix = " (unavailable)";
inline constexpr std::string_view chooseAnInput = "Choose an input";
inline constexpr std::string_view priorityTitle = "Microphone priority list";
// States the ranking rule: with inputs A, B and C listed in that order and only B and C connected,
// B is used.
inline constexpr std::string_view priorityDetail = "Rank your inputs. The first one that's connected wins the take.";
inline constexpr std::string_view usePriorityList = "Use priority list";
inline constexpr std::string_view usePriorityIdentifier = "settings-microphone-priority";
inline constexpr std::string_view addMicrophone = "Add microphone";
inline constexpr std::string_view addMicrophoneLabel = "Add microphone to the priority list";
inline constexpr std::string_view fallbackTitle = "Use System Default if no listed microphone is available";
// States a rule for the empty list: with no microphone listed, the System Default fallback has to
// stay on, or there would be no input left to choose.
inline constexpr std::string_view fallbackNeeded = "Add a microphone before turning off System Default fallback.";
// The choice is described as made once, at the start of a take, so a better ranked microphone
// plugged in midway does not take over.
inline constexpr std::string_view priorityNote =
    "The first available listed microphone is chosen at the start of a take. A device change during recording "
    "still cancels that take.";

// --- Advanced --------------------------------------------------------------
inline constexpr std::string_view recognitionEyebrow = "RECOGNITION";
inline constexpr std::string_view toneEyebrow = "TONE DETAILS";
inline constexpr std::string_view deliveryEyebrow = "DELIVERY";
inline constexpr std::string_view filesEyebrow = "FILES & KEYS";

inline constexpr std::string_view boostTitle = "Boost saved words";
// The download size is written into the sentence, so a model of another size needs this text
// changed too.
inline constexpr std::string_view boostDetail =
    "Favors your saved spellings in the speech model. The first time, it downloads an extra speech model of about "
    "100 MB. Dictation works without it until it is ready.";
// Stands in for boostDetail where the boost cannot run; both open with the same sentence, so edit
// them together.
inline constexpr std::string_view boostUnavailableDetail =
    "Favors your saved spellings in the speech model. Not available on Linux: it needs a keyword-spotting model "
    "that does not run here.";
inline constexpr std::string_view learnTitle = "Learn from my corrections";
inline constexpr std::string_view learnDetail = "When you fix a take by hand, Quillbox remembers the fix.";
inline constexpr std::string_view editorHintsTitle = "Code names from your editor";
inline constexpr std::string_view editorHintsDetail =
    "While you dictate in VS Code, Cursor, Zed or a terminal, favor file, folder and function names from the "
    "window you\u2019re in. Needs the boost above. Nothing is stored.";
inline constexpr std::string_view editorHintsUnavailableDetail =
    "Favors file, folder and function names from the editor or terminal you\u2019re in. Not available on Linux: it "
    "needs the boost above.";

inline constexpr std::string_view cleanupOffFooter =
    "Cleanup is Off. Your dictation keeps its original wording and style; these options apply when cleanup is "
    "enabled.";
inline constexpr std::string_view fillersTitle = "Remove fillers";
inline constexpr std::string_view spokenCommandsTitle = "Spoken commands and lists";
// Curly quotes are escapes in ordinary literals, so the compiler's execution character set must be
// UTF-8 for qtText to decode them correctly.
inline constexpr std::string_view spokenCommandsDetail =
    "Say \u201cnew paragraph\u201d, \u201cnumber one\u201d, \u201cscratch that\u201d.";
inline constexpr std::string_view numbersTitle = "Format numbers";
inline constexpr std::string_view lowercaseTitle = "Lowercase sentence starts";
inline constexpr std::string_view dropStopTitle = "Drop the final full stop";
// Names a tone and a page by their visible labels, so renaming either makes this sentence wrong.
inline constexpr std::string_view customToneDetail = "Shows as a Custom tone on the Style page.";

inline constexpr std::string_view deliveryFooter =
    "Applies to that terminal app\u2019s windows. Quillbox can\u2019t tell what\u2019s running inside it. Off by "
    "default.";
inline constexpr std::string_view splitPastesTitle = "Split long pastes in these terminals";
inline constexpr std::string_view splitPastesDetail = "Long takes are pasted in pieces, only in the apps you turn on.";

inline constexpr std::string_view dictionaryTitle = "Dictionary file";
inline constexpr std::string_view dictionaryDetail = "The saved spellings file, as plain text.";
// The ellipsis is one character but three bytes in UTF-8, so size() is 23 for 21 visible
// characters. Convert the whole view rather than cutting it by character count.
inline constexpr std::string_view editDictionary = "Edit dictionary file\u2026";
inline constexpr std::string_view editDictionaryIdentifier = "settings-edit-dictionary";
inline constexpr std::string_view remapTitle = "Remap F13 so other applications ignore it";
inline constexpr std::string_view remapIdentifier = "settings-remap-fn";
inline constexpr std::string_view remapCustomShortcut = "Your custom shortcut is active. F13 keeps its usual behavior.";

}  // namespace quillbox::SettingsPageTexts
