#pragma once

// The text kit: characters as grapheme clusters, normalisation, character
// classes, case mapping, regular expressions and small text helpers.

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/Regex.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "Support/Text/Utf8.hpp"
