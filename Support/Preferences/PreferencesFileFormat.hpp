#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Support/Error.hpp"
#include "Support/Preferences/PreferenceValue.hpp"

// The preferences file: one JSON object holding the domain, keys sorted,
// written with two-space indents. Values map to JSON as follows:
//
//   boolean     true / false
//   integer     a JSON integer (64-bit signed)
//   real        a JSON number with a fraction or exponent (2.0, not 2)
//   string      a JSON string
//   data        {"$data": "<standard base64 with padding>"}
//   array       a JSON array
//   dictionary  a JSON object
//
// A JSON object is data exactly when its only member is "$data". Object keys
// that begin with '$' are reserved for such markers: a dictionary key (or a
// top-level key) that begins with '$' is written with one more '$' in front
// ("$x" is written "$$x") and read back without it. A file holding anything
// else (null, a number outside the 64-bit range, an unknown "$" key, invalid
// base64, a top level that is not an object, text that is not JSON, arrays
// and objects nested deeper than 64 levels) cannot be read.

namespace quillbox {

class PreferencesFormatError : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

// The largest preferences file that is read: real ones hold a few kilobytes,
// so a bigger one is taken as broken.
inline constexpr std::size_t maxPreferencesFileBytes = 1024 * 1024;

std::string encodePreferencesFile(const PreferenceDictionary& values);
// Throws PreferencesFormatError saying what is wrong.
PreferenceDictionary decodePreferencesFile(std::string_view text);

std::string encodeBase64(std::string_view bytes);
// Throws PreferencesFormatError for anything but standard padded base64.
std::string decodeBase64(std::string_view text);

}  // namespace quillbox
