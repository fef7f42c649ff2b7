/*
 * Adapts one fixed how-to text to the user's key and recording mode by replacing phrases in it.
 * The key name goes in first, because the later searches are built with that name. The phrases
 * searched for must match the wording of SettingsTexts::howTo exactly, or the text stays as it
 * was.
 */
#include "QuillboxApp/Settings/HowToText.hpp"

#include <string_view>

#include "QuillboxApp/Settings/SettingsTexts.hpp"
#include "QuillboxApp/Settings/TextReplace.hpp"

namespace quillbox {

namespace {

constexpr std::uint16_t capsLockKey = 57;
constexpr std::uint16_t spaceKey = 49;
constexpr std::uint16_t escapeKey = 53;

// Puts `paragraph` in place of the first paragraph that begins with `prefix`.
void replaceParagraph(std::string& text, std::string_view prefix, const std::string& paragraph) {
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(SettingsTexts::paragraphBreak, start);
        const auto length = (end == std::string::npos ? text.size() : end) - start;
        // Only the start of a paragraph is compared, so the prefix appearing in mid-sentence is
        // not a match. With no match the text is left unchanged.
        if (std::string_view(text).substr(start, length).starts_with(prefix)) {
            text.replace(start, length, paragraph);
            return;
        }
        if (end == std::string::npos) return;
        start = end + SettingsTexts::paragraphBreak.size();
    }
}

}  // namespace

std::string HowToText::usageText(const std::optional<DictationShortcut>& shortcut, RecordingMode mode) {
    using namespace SettingsTexts;
    const std::string key = shortcut ? shortcut->displayName() : std::string(defaultKeyName);
    std::string text(howTo);
    replaceEvery(text, std::string(defaultKeyName), key);

    const bool capsLock = shortcut && shortcut->keyCode == capsLockKey;
    // Caps Lock gets the press-twice wording even in hold mode. With a key named F9, "hold F9 and
    // speak, then release to paste" becomes "press F9 to start, speak, then press it again to stop
    // and paste".
    if (mode == RecordingMode::toggle || capsLock) {
        replaceEvery(text, "hold " + key + " and speak, then release to paste",
                   "press " + key + " to start, speak, then press it again to stop and paste");
        replaceParagraph(text, handsFreePrefix,
                         std::string(capsLock ? capsLockToggle : toggleStaysOn) + std::string(cancelAndUndo));
    }
    if (!shortcut) return text;
    // Space cannot be combined with itself, so the "Space+Space" hint is dropped.
    if (shortcut->keyCode == spaceKey) replaceEvery(text, " or press " + key + "+Space", "");
    if (shortcut->keyCode == escapeKey) replaceEvery(text, "Press Esc to cancel", escapeCancels);
    return text;
}

}  // namespace quillbox
