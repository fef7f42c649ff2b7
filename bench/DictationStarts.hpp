/*
 * Fills in a complete start record in which only the id and the start time come from the caller,
 * so every record a benchmark writes has the same shape and nearly the same size.
 */
#pragma once

// The start of one dictation into a text editor, as the benchmarks write it.

#include <string>

#include "QuillboxCore/History/HistoryRecords.hpp"

namespace quillbox::bench {

inline DictationStart dictationStart(const std::string& id, Instant at) {
    DictationTarget target;
    target.bundleID = "org.gnome.TextEditor";
    target.appName = "Text Editor";
    target.windowTitle = "notes.txt";
    target.fieldRole = "text";
    target.isSecure = false;
    // With no retried dictation named, the record stands for a first attempt.
    return DictationStart{.id = id,
                          .startedAt = at,
                          .timeZone = TimeZone("Europe/Berlin"),
                          .mode = DictationMode::hold,
                          .trigger = DictationTrigger::fn,
                          .target = target,
                          .retryOf = std::nullopt,
                          .appVersion = "0.1.0",
                          .osVersion = "Debian 12"};
}

}  // namespace quillbox::bench
