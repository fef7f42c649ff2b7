/*
 * Picks the cards once the report counts a dictation, whatever the error says; otherwise the empty
 * state shows the error or, without one, a fixed text.
 */
#include "QuillboxApp/Stats/StatsPage.hpp"

#include "QuillboxApp/Stats/StatsTexts.hpp"

namespace quillbox {

StatsPageContent StatsPageContent::of(const std::optional<StatsSnapshot>& snapshot,
                                      const std::optional<std::string>& error) {
    if (snapshot && snapshot->report.dictationCount >= 1) return {true, false, {}};
    return {false, snapshot && !snapshot->todayTakes.empty(), error ? *error : std::string(StatsTexts::noStatsYet)};
}

}  // namespace quillbox
