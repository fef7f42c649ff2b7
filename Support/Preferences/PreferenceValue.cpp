/*
 * Equality needs the same stored type as well as equal contents.
 */
#include "Support/Preferences/PreferenceValue.hpp"

namespace quillbox {

bool operator==(const PreferenceValue& a, const PreferenceValue& b) { return a.storage_ == b.storage_; }

}  // namespace quillbox
