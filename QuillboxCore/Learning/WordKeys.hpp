#pragma once

// Comparing words by sound and by spelling for the spelling suggester.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::suggester {

// A sound code of a word or phrase (a Metaphone variant): capitals from
// A E I O U B F H J K L M N P R S T W X Y and "0" for "th". The text is
// folded of diacritics, lower-cased and reduced to a-z first, so a phrase is
// coded as one run of letters; empty when no letter a-z is left. Not cut or
// padded.
std::string phoneticKey(std::string_view text);

// The phonetic key with sounds folded into classes (S X Z J → S, P B F V →
// P, T D 0 → T, K G C Q → K, M N → N, H dropped) and runs of one class
// collapsed: two words with equal class keys sound alike.
std::string classKey(std::string_view text);

// The Unicode scalars of UTF-8 text (U+FFFD for ill-formed bytes).
std::u32string scalarsOf(std::string_view text);

// Levenshtein distance over Unicode scalars (a letter with a combining mark
// counts as two), and that distance over the larger scalar count (0 for two
// empty texts).
std::size_t scalarDistance(std::string_view a, std::string_view b);
double normalizedDistance(std::string_view a, std::string_view b);

// The Levenshtein distance of two scalar lists, or none when it exceeds
// `limit` (at least 1); stops as soon as a whole row exceeds the limit.
std::optional<std::size_t> boundedScalarDistance(const std::u32string& a, const std::u32string& b, std::size_t limit);
// 0 for equal lists, 1 when one substitution, insertion or deletion turns
// one into the other, none otherwise.
std::optional<std::size_t> withinOneEdit(const std::u32string& a, const std::u32string& b);

}  // namespace quillbox::suggester
