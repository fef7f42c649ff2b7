#pragma once

// Name-like words of the text around the caret (project names, people,
// products), which the technical-notation stage must not rewrite and which
// the language-model cleanup offers as spelling hints.

#include <optional>
#include <string>
#include <vector>

namespace quillbox {

// At most this many hints are taken.
inline constexpr std::size_t maxNameHints = 24;

// The words of 3 to 64 characters that begin with an upper-case letter and
// go on with letters, numbers, "_" or "-", from `before` and then `after`,
// in reading order: each line is searched after its first colon when it has
// one ("Subject: Quarterly Plan"), everyday words (commonWords) are skipped,
// and each text is taken once (case counts).
std::vector<std::string> nameHints(const std::optional<std::string>& before, const std::optional<std::string>& after);

}  // namespace quillbox
