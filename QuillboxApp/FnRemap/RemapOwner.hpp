#pragma once

// The process that applied the Fn remap, told apart from any later process
// that reuses its id: the boot it ran in, its process id and its start time
// (in clock ticks since boot, from /proc), as one text
// "<boot id> <pid> <start time>" that the remap keeps in the preferences
// beside its saved keys. A text read back is outside input (the file may be
// edited or come from another machine): anything that is not of this form
// names no running process.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace quillbox {

struct RemapOwner {
    // This process; empty when /proc cannot say.
    static std::string current();
    // The process with the id, while it runs (not a zombie); none otherwise.
    static std::optional<std::string> of(pid_t pid);
    // The id of the process the text names when that very process runs now
    // on this system; none for an ended process, another boot or a text of
    // another form.
    static std::optional<pid_t> running(std::string_view owner);
};

}  // namespace quillbox
