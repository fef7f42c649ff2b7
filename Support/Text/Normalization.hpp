#pragma once

#include <string>
#include <string_view>

namespace quillbox::text {

// The text in Unicode Normalization Form C. This is the form every text takes
// when it enters the system (recognizer output, library files, accessibility
// reads), so that canonically equivalent texts have the same bytes from then
// on. Ill-formed UTF-8 is repaired with U+FFFD first.
std::string nfc(std::string_view text);

// Whether two texts are canonically equivalent ("é" as one scalar and as "e"
// + U+0301 are).
bool canonicallyEquivalent(std::string_view a, std::string_view b);

// The text without its diacritics, for any locale: decomposed, stripped of
// nonspacing marks and composed again (NFC), so "é" and "e" + U+0301 both
// give "e" and "Zoë" gives "Zoe". Letters that do not decompose ("ß", "æ",
// "ø") stay. Ill-formed UTF-8 is repaired with U+FFFD first.
std::string diacriticsFolded(std::string_view text);

}  // namespace quillbox::text
