#pragma once

#include <span>

namespace quillbox {

// Every case of an enumeration, in declaration order. Each enumeration that
// lists its cases specialises the template next to its definition.
template <class E>
std::span<const E> allCases();

}  // namespace quillbox
