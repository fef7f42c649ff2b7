/*
 * Carries the cleanup choice between the preferences and the text pipeline. load and save go
 * through matching preference accessors in opposite directions, and pipelineOptions turns the
 * values held in memory into stage switches without reading the preferences again.
 */
#include "QuillboxApp/Dictation/CleanupSettings.hpp"

#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {

CleanupSettings CleanupSettings::load(const Preferences& from) {
    CleanupSettings settings;
    // prefs::cleanupLevel() applies the legacy rule and always gives one of the levels.
    settings.level = fromRawValue<CleanupLevel>(prefs::cleanupLevel(from)).value_or(CleanupLevel::basic);
    settings.fillers = prefs::cleanupFillers(from);
    settings.spokenCommands = prefs::cleanupSpokenCommands(from);
    settings.numbers = prefs::cleanupNumbers(from);
    // The literals compared here and below have to match what rawValue() gives in save();
    // otherwise a saved choice would read back as the default.
    settings.style.capitalisation =
        prefs::cleanupCapitalisation(from) == "lowercase" ? Capitalisation::lowercase : Capitalisation::sentence;
    settings.style.endingPunctuation = prefs::cleanupEndingPunctuation(from) == "dropFinalFullStop"
                                           ? EndingPunctuation::dropFinalFullStop
                                           : EndingPunctuation::keep;
    return settings;
}

void CleanupSettings::save(Preferences& to) const {
    prefs::setCleanupLevel(to, rawValue(level));
    prefs::setCleanupFillers(to, fillers);
    prefs::setCleanupSpokenCommands(to, spokenCommands);
    prefs::setCleanupNumbers(to, numbers);
    prefs::setCleanupCapitalisation(to, rawValue(style.capitalisation));
    prefs::setCleanupEndingPunctuation(to, rawValue(style.endingPunctuation));
}

TextPipelineOptions CleanupSettings::pipelineOptions() const {
    // Off wins over the stored switches: with level off and fillers true, the filler switch is not
    // even looked at. The other levels share the options built below.
    if (level == CleanupLevel::off) return TextPipelineOptions::none();
    TextPipelineOptions options;
    options.fillers = fillers;
    options.spokenCommands = spokenCommands;
    options.selfCorrection = true;
    // With spokenCommands false, counted lists go off too, while self-correction and notation stay
    // on.
    options.countedLists = spokenCommands;
    options.notation = true;
    options.numbers = numbers;
    options.dictionary = true;
    options.snippets = true;
    options.blend = true;
    options.whitespace = true;
    options.profanity = true;
    options.style = style;
    return options;
}

}  // namespace quillbox
