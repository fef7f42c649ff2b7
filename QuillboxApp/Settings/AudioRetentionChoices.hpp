#pragma once

// The two pop-ups of the storage section: how long finished audio is kept
// and how much of it may pile up. The section shows the settings model's
// audioRetention and writes a pick through setAudioRetentionAge() or
// setAudioRetentionSize(); a stored value the policy does not know shows as
// its default until the user picks one.

#include <string>
#include <vector>

#include "QuillboxCore/History/AudioRetention.hpp"

namespace quillbox::AudioRetentionChoices {

template <class V>
struct Choice {
    std::string label;
    V value;
    bool operator==(const Choice&) const = default;
};

// "14 days", "30 days", "90 days", "No age limit".
const std::vector<Choice<AudioRetentionAge>>& ages();
// "up to 2 GB", "up to 10 GB".
const std::vector<Choice<AudioRetentionSize>>& sizes();
std::string label(AudioRetentionAge age);
std::string label(AudioRetentionSize size);

}  // namespace quillbox::AudioRetentionChoices
