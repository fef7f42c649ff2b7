#pragma once

// How the editors run a library operation: a failure becomes the editor's
// error, word for word, and the editor goes on.

#include <exception>
#include <optional>
#include <string>

#include "Support/Observable/Observable.hpp"

namespace quillbox::EditorFailures {

// Runs the change; on failure `error` holds its description and the result is false.
template <class Change>
bool succeeded(Change change, Observable<std::optional<std::string>>& error) {
    try {
        change();
        return true;
    } catch (const std::exception& failure) {
        error.set(std::string(failure.what()));
        return false;
    }
}

// Reads the library: on success the error and the load failure are cleared
// and what was read is returned; on failure both are set and none is returned.
template <class Read>
auto readLibrary(Read read, Observable<std::optional<std::string>>& error, Observable<bool>& loadFailed)
    -> std::optional<decltype(read())> {
    std::optional<decltype(read())> result;
    if (!succeeded([&] { result = read(); }, error)) {
        loadFailed.set(true);
        return std::nullopt;
    }
    loadFailed.set(false);
    error.set(std::nullopt);
    return result;
}

}  // namespace quillbox::EditorFailures
