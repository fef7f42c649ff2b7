#pragma once

// What the statistics page shows for the model's snapshot and error: the
// empty state (with today's tape above its message when today has takes
// that carry only audio) or the filled page of cards. Plain C++.

#include <optional>
#include <string>

#include "QuillboxCore/History/StatsEngine.hpp"

namespace quillbox {

struct StatsPageContent {
    // The cards, for a snapshot with a dictation with words.
    bool filled = false;
    // The empty state: the tape above the message when today has takes.
    bool tapeAboveMessage = false;
    // The empty state's message: the model's error, else the invitation.
    std::string message;

    static StatsPageContent of(const std::optional<StatsSnapshot>& snapshot, const std::optional<std::string>& error);
    bool operator==(const StatsPageContent&) const = default;
};

}  // namespace quillbox
