#pragma once

#include "Support/Files/Files.hpp"

namespace quillbox {

// The application's folders under the user's data, config, cache and runtime
// folders ("Quillbox", "quillbox" for the runtime one) with what is in them,
// narrowed to the user alone (narrowToOwner): what an older build or a wide
// umask left open to other users. Logs one line when anything changed.
NarrowedModes narrowPrivateFolders();

}  // namespace quillbox
