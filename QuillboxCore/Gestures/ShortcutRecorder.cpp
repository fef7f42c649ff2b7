/*
 * Builds a dictation shortcut from the key events of one recording. Starting a recording saves the
 * current draft and Save state, and each event then updates the tracked modifiers, may replace the
 * pending candidate, and is tested for completion. The recording finishes by itself once a valid
 * candidate exists and nothing is held. Cancelling or pressing Escape brings the saved state back,
 * while choosing the default discards it.
 */
#include "QuillboxCore/Gestures/ShortcutRecorder.hpp"

#include <array>
#include <utility>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {

namespace {

constexpr std::uint16_t escape = 53;
constexpr std::uint16_t capsLock = 57;
constexpr std::uint16_t fnKey = 63;
// Caps Lock's bit (0x10000) is left out, so a latched Caps Lock neither becomes part of a chord
// nor keeps a recording open.
constexpr std::uint64_t modifierMask = 0x1E0000;  // shift, control, option, command
constexpr std::uint64_t fnFlag = 0x800000;

constexpr std::pair<std::uint16_t, std::string_view> namedKeys[] = {
    {36, "Return"},        {48, "Tab"},           {49, "Space"},          {51, "Delete"},
    {53, "Escape"},        {54, "Right Command"}, {55, "Left Command"},   {56, "Left Shift"},
    {57, "Caps Lock"},     {58, "Left Option"},   {59, "Left Control"},   {60, "Right Shift"},
    {61, "Right Option"},  {62, "Right Control"}, {63, "Fn / Globe"},     {71, "Clear"},
    {76, "Keypad Enter"},  {114, "Help"},         {115, "Home"},          {116, "Page Up"},
    {117, "Forward Delete"}, {119, "End"},        {121, "Page Down"},     {123, "Left Arrow"},
    {124, "Right Arrow"},  {125, "Down Arrow"},   {126, "Up Arrow"},
};

constexpr std::pair<std::uint16_t, int> functionKeys[] = {
    {122, 1},  {120, 2},  {99, 3},   {118, 4},  {96, 5},   {97, 6},   {98, 7},
    {100, 8},  {101, 9},  {109, 10}, {103, 11}, {111, 12}, {105, 13}, {107, 14},
    {113, 15}, {106, 16}, {64, 17},  {79, 18},  {80, 19},  {90, 20},
};

// Characters that may name a key: 1 to 8 UTF-16 units of well-formed text,
// none a control character or in the private range U+F700...U+F8FF that
// function keys report.
bool nameableCharacters(const std::string& characters) {
    // Validation comes first, so the loop below decodes only well-formed text.
    if (characters.empty() || !text::isValidUtf8(characters) || text::utf16Length(characters) > 8) return false;
    for (std::size_t offset = 0; offset < characters.size();) {
        const text::DecodedScalar decoded = text::decodeUtf8(characters, offset);
        const char32_t scalar = decoded.scalar;
        if (scalar < 0x20 || (scalar >= 0x7F && scalar < 0xA0)) return false;
        if (scalar >= 0xF700 && scalar <= 0xF8FF) return false;
        offset += decoded.length;
    }
    return true;
}

}  // namespace

std::string ShortcutRecorder::keyName(std::uint16_t keyCode, const std::optional<std::string>& characters) {
    // The tables go before the typed characters, so Space gets a word rather than a blank. Code
    // 200 without characters becomes "Key 200".
    for (const auto& [code, name] : namedKeys)
        if (code == keyCode) return std::string(name);
    for (const auto& [code, number] : functionKeys)
        if (code == keyCode) return "F" + std::to_string(number);
    if (characters && nameableCharacters(*characters)) return text::uppercased(*characters);
    return "Key " + std::to_string(keyCode);
}

void ShortcutRecorder::beginRecording() {
    // A second call during a recording must not overwrite the saved draft with a half-recorded
    // one.
    if (isRecording) return;
    isRecording = true;
    priorDraft_ = draft;
    priorCanSave_ = canSave;
    state_ = {};
    pending_.reset();
    keyHeld_ = false;
    canSave = false;
    error.reset();
    changed();
}

void ShortcutRecorder::cancelRecording() { restorePrior(std::nullopt); }

void ShortcutRecorder::restorePrior(std::optional<std::string> word) {
    // Once a recording has completed, a late cancel does nothing and the new draft stays.
    if (!isRecording) return;
    isRecording = false;
    draft = priorDraft_;
    canSave = priorCanSave_;
    error = std::move(word);
    changed();
}

void ShortcutRecorder::useDefault() {
    isRecording = false;
    draft.reset();
    canSave = true;
    error.reset();
    changed();
}

void ShortcutRecorder::handle(const TapSample& sample, const std::optional<std::string>& characters) {
    if (!isRecording || sample.isAutorepeat || sample.isStamped()) return;
    using Kind = TapSample::Kind;
    if (sample.kind == Kind::keyDown && sample.keyCode == escape) {
        restorePrior(std::string(escapeRefused));
        return;
    }
    if (sample.kind == Kind::flagsChanged) state_.update(sample.keyCode, sample.flags, /*tracksFn=*/true);

    // Fn is taken from the tracked state, not from the sample's flags, because macOS also sets the
    // Fn bit on arrow and function keys.
    const std::uint64_t mods = (sample.flags & modifierMask) | (state_.fnHeld() ? fnFlag : 0);
    // What the completion test reads: any modifier (or Fn) still down.
    const std::uint64_t stillDown =
        sample.kind == Kind::keyUp ? (state_.fnHeld() ? 1 : (sample.flags & modifierMask)) : mods;

    bool record = false;
    bool nextKeyHeld = keyHeld_;
    switch (sample.kind) {
        case Kind::keyDown:
            record = true;
            nextKeyHeld = true;
            break;
        case Kind::flagsChanged:
            // A modifier counts only when it goes down and no ordinary key is held. Letting go of
            // Command before K in Command + K therefore keeps the chord.
            record = sample.keyCode == capsLock || (state_.held.contains(sample.keyCode) && !keyHeld_);
            nextKeyHeld = false;
            break;
        case Kind::keyUp:
            // Only the release of the candidate's own key counts; other key-ups leave the chord
            // held.
            if (pending_ && sample.keyCode == pending_->keyCode) keyHeld_ = false;
            break;
    }

    if (record) {
        const std::uint64_t modifiers = mods & ~DictationShortcut::modifierFlag(sample.keyCode);
        DictationShortcut candidate(sample.keyCode, modifiers, keyName(sample.keyCode, characters));
        // A rejected key leaves the pending candidate, draft and held state untouched, so an
        // earlier valid candidate can still complete.
        if (!candidate.isValid()) {
            error = std::string(unrecordableKey);
        } else {
            // Fn alone is stored as an absent draft, but pending_ still holds it because the
            // completion test needs a candidate.
            const bool fnAlone = candidate.keyCode == fnKey && candidate.modifiers == 0;
            pending_ = candidate;
            draft = fnAlone ? std::nullopt : std::optional<DictationShortcut>(candidate);
            keyHeld_ = nextKeyHeld;
            error.reset();
        }
    }

    // For Command + K, releasing K clears keyHeld_ but Command keeps the recording open until its
    // own release. Both the flags and the tracked keys must be clear.
    if (pending_ && !keyHeld_ && stillDown == 0 && state_.held.empty()) {
        isRecording = false;
        canSave = true;
    }
    changed();
}

}  // namespace quillbox
