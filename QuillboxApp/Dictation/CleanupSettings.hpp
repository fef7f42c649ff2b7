#pragma once

// The user's global cleanup choice: the level and the switches of the
// rule-based text pipeline, kept in the user defaults under six keys. There
// is no shared copy: every user reads it afresh with load() when it needs it.

#include "QuillboxCore/Cleanup/CleanupLevel.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "QuillboxCore/TextPipeline/StyleStage.hpp"
#include "QuillboxCore/TextPipeline/TextPipeline.hpp"

namespace quillbox {

struct CleanupSettings {
    CleanupLevel level = CleanupLevel::basic;
    bool fillers = true;
    bool spokenCommands = true;
    bool numbers = true;
    StyleOptions style = StyleOptions::formal();

    // Reads the six keys; never fails. A "cleanupLevel" that is not exactly
    // one of the four levels falls back on the legacy "cleanupEnabled": a
    // stored false gives off, a stored true light, anything else basic. Each other key is read on
    // its own: a Boolean that is missing or not a Boolean reads as true, a
    // capitalisation other than exactly "lowercase" as sentence, an ending
    // punctuation other than exactly "dropFinalFullStop" as keep.
    static CleanupSettings load(const Preferences& from);
    // Writes all six keys, in the order level, fillers, spoken commands,
    // numbers, capitalisation, ending punctuation. "cleanupEnabled" is left
    // as it is.
    void save(Preferences& to) const;
    // The text-pipeline switches: none at all for level off; otherwise the
    // user's fillers, spoken commands (which also govern counted lists) and
    // numbers, every other stage on, and the settings' style.
    TextPipelineOptions pipelineOptions() const;

    bool operator==(const CleanupSettings&) const = default;
};

}  // namespace quillbox
