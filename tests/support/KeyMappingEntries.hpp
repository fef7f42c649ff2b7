#pragma once

// Key-mapping entries the remap tests share: ours (Fn to the dictation key)
// and two of other programs.

#include "FnRemapKit/FnRemapMapping.hpp"

namespace quillbox::test {

inline const KeyMappingEntry ours = FnRemapMapping::entry(FnRemapMapping::fnSource, FnRemapMapping::fnDestination);
inline const KeyMappingEntry fnToF18 = FnRemapMapping::entry(FnRemapMapping::fnSource, 0x70000006D);
inline const KeyMappingEntry capsToEscape = FnRemapMapping::entry(0x700000039, 0x700000029);

}  // namespace quillbox::test
