/*
 * Holds the wording of the two retention pop-ups as fixed tables that pair an enum value with its
 * label. ages() and sizes() hand the tables out in the order they are listed, and the label()
 * overloads search those same tables, so a pop-up entry and its label cannot differ.
 */
#include "QuillboxApp/Settings/AudioRetentionChoices.hpp"

#include <algorithm>

namespace quillbox::AudioRetentionChoices {

namespace {

template <class V>
std::string labelIn(const std::vector<Choice<V>>& choices, V value) {
    const auto found = std::find_if(choices.begin(), choices.end(), [value](const auto& c) { return c.value == value; });
    // A value without an entry gives an empty string, so a new enumerator needs a row in its table
    // to get a label.
    return found == choices.end() ? std::string() : found->label;
}

}  // namespace

const std::vector<Choice<AudioRetentionAge>>& ages() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::vector<Choice<AudioRetentionAge>> all = {{"14 days", AudioRetentionAge::days14},
                                                               {"30 days", AudioRetentionAge::days30},
                                                               {"90 days", AudioRetentionAge::days90},
                                                               {"No age limit", AudioRetentionAge::noAgeLimit}};
    return all;
}

const std::vector<Choice<AudioRetentionSize>>& sizes() {
    static const std::vector<Choice<AudioRetentionSize>> all = {{"up to 2 GB", AudioRetentionSize::gb2},
                                                                {"up to 10 GB", AudioRetentionSize::gb10}};
    return all;
}

std::string label(AudioRetentionAge age) { return labelIn(ages(), age); }
std::string label(AudioRetentionSize size) { return labelIn(sizes(), size); }

}  // namespace quillbox::AudioRetentionChoices
