#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace quillbox {

// Keeps a warning from repeating at every read: each subject (a file, a
// preference key) is told about once for each state it is found in (the
// bytes of a file, a stored value), and again only when that state changes
// or after the subject was found well in between. Any thread.
class WarnOnce {
public:
    // True the first time the subject is found in this state since it was
    // last found in another state or forgotten; false while it stays so.
    bool first(std::string_view subject, std::string_view state);
    // The subject is fine again: its next problem is told, even the same one.
    void forget(std::string_view subject);

private:
    std::mutex mutex_;
    std::map<std::string, std::size_t, std::less<>> states_;
};

}  // namespace quillbox
