// Feeds arbitrary bytes to the preferences file decoder, the first reader of
// every launch. It must decode the bytes or refuse them with
// PreferencesFormatError, never crash, however deep the text nests; what it
// decodes must encode and decode back to the same values.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Support/Preferences/PreferencesFileFormat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillbox;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    PreferenceDictionary values;
    try {
        values = decodePreferencesFile(text);
    } catch (const PreferencesFormatError&) {
        return 0;
    }
    if (decodePreferencesFile(encodePreferencesFile(values)) != values) __builtin_trap();
    return 0;
}
