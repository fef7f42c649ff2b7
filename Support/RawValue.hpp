#pragma once

#include <optional>
#include <string_view>

namespace quillbox {

// Enumerations stored as strings give their stored string with a free
// function `rawValue(E)` and are made from one with `fromRawValue<E>(text)`,
// which gives none for a text outside the enumeration's table. Each
// enumeration specialises the template next to its definition.
template <class E>
std::optional<E> fromRawValue(std::string_view raw);

}  // namespace quillbox
