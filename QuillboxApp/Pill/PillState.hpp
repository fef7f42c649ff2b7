/*
 * Holds the pill's display state as exactly one alternative of a variant, so a message and a
 * recording face can't both be set. Only the message carries data, and equality compares the
 * alternative and then its content.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace quillbox {

// A message shown in the pill in place of the recording meter.
struct PillMessage {
    std::string headline;
    std::optional<std::string> detail;
    bool isError = false;

    bool operator==(const PillMessage&) const = default;
};

// What the pill shows.
struct PillState {
    struct Hidden {
        bool operator==(const Hidden&) const = default;
    };
    struct Recording {
        bool operator==(const Recording&) const = default;
    };
    struct HandsFree {
        bool operator==(const HandsFree&) const = default;
    };
    struct Processing {
        bool operator==(const Processing&) const = default;
    };

    // Hidden comes first, so a default-constructed state is hidden.
    std::variant<Hidden, PillMessage, Recording, HandsFree, Processing> value;

    static PillState hidden() { return {Hidden{}}; }
    static PillState message(PillMessage message) { return {std::move(message)}; }
    static PillState recording() { return {Recording{}}; }
    static PillState handsFree() { return {HandsFree{}}; }
    static PillState processing() { return {Processing{}}; }

    bool operator==(const PillState&) const = default;
};

}  // namespace quillbox
