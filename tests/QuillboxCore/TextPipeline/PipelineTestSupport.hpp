/*
 * Gives pipeline tests readable failure output and a short way to build expected edits. GoogleTest
 * finds the PrintTo overloads by argument-dependent lookup, so they must stay in the namespace of
 * the types they print.
 */
#pragma once

// Printing and building the values of pipeline tests.

#include <optional>
#include <ostream>
#include <string>

#include "QuillboxCore/TextPipeline/SpanApplier.hpp"

namespace quillbox {

// An absent text prints as a bare none and an empty one as "", so the two can be told apart in a
// failure message.
inline void PrintTo(const EditOp& edit, std::ostream* os) {
    *os << "{" << edit.stage << " " << rawValue(edit.kind) << " from="
        << (edit.fromText ? "\"" + *edit.fromText + "\"" : "none") << " to="
        << (edit.toText ? "\"" + *edit.toText + "\"" : "none") << " delta=" << edit.wordDelta
        << " at=" << edit.position << "}";
}

inline void PrintTo(const StageResult& result, std::ostream* os) {
    *os << "\"" << result.text << "\" edits=[";
    for (const EditOp& edit : result.edits) PrintTo(edit, os);
    *os << "] notes=[";
    for (const std::string& note : result.notes) *os << "\"" << note << "\"";
    *os << "]";
}

namespace test {

inline EditOp edit(std::string stage, EditOp::Kind kind, std::optional<std::string> fromText,
                   std::optional<std::string> toText, std::int64_t wordDelta, std::int64_t position) {
    return EditOp{std::move(stage), kind, std::move(fromText), std::move(toText), wordDelta, position};
}

}  // namespace test

}  // namespace quillbox
