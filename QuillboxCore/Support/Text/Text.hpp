#pragma once

// The text kit: characters as grapheme clusters, normalisation, character
// classes, case mapping, regular expressions and small text helpers.

#include "QuillboxCore/Support/Text/CaseMapping.hpp"
#include "QuillboxCore/Support/Text/CharacterClasses.hpp"
#include "QuillboxCore/Support/Text/GraphemeString.hpp"
#include "QuillboxCore/Support/Text/Normalization.hpp"
#include "QuillboxCore/Support/Text/Regex.hpp"
#include "QuillboxCore/Support/Text/TextHelpers.hpp"
#include "QuillboxCore/Support/Text/Utf8.hpp"
