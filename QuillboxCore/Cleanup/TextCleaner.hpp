#pragma once

// What the cleanup run needs of a language-model back end (TextCleaner), and
// the refinement with model metadata and timed calls that every back end
// implements (MeasuredCleaner).

#include <filesystem>
#include <optional>
#include <string>

#include "QuillboxCore/Cleanup/CleanupTypes.hpp"
#include "QuillboxCore/History/PrepareTimings.hpp"
#include "Support/Async/Task.hpp"

namespace quillbox {

// A long-lived back end shared by reference. Arguments of the asynchronous
// calls are taken by value: the task may run after the caller's values are gone.
class TextCleaner {
public:
    virtual ~TextCleaner() = default;

    // The stable identifier (the catalog's id).
    virtual std::string id() const = 0;
    // The name shown to the user.
    virtual std::string displayName() const = 0;
    // Whether the style comes from the control line (CleanupContext::s1Controls)
    // instead of written prompt instructions.
    virtual bool usesNativeControls() const { return false; }

    // Makes the cleaner ready to clean (download, load).
    virtual Task<> prepare() = 0;
    // The cleaned text.
    virtual Task<std::string> clean(std::string text, CleanupContext context) = 0;
};

class MeasuredCleaner : public TextCleaner {
public:
    // The folder that holds the model's files, if any.
    virtual std::optional<std::filesystem::path> modelDirectory() const = 0;
    // False when the measured times do not reflect local processing.
    virtual bool timingsAreRepresentative() const { return true; }
    // Whether the shared cleanup prompt drives the cleaner.
    virtual bool usesSharedPrompt() const { return true; }
    // The model's licence, if known.
    virtual std::optional<std::string> license() const { return std::nullopt; }

    // Prepares as prepare() does, with the timings of the preparation.
    virtual Task<PrepareTimings> prepareMeasured() = 0;
    // Cleans as clean() does, with the timings of the call.
    virtual Task<CleanupResult> cleanMeasured(std::string text, CleanupContext context) = 0;

    // prepareMeasured() without its timings; its errors pass through.
    Task<> prepare() final;
    // The text of cleanMeasured(); its errors pass through.
    Task<std::string> clean(std::string text, CleanupContext context) final;
};

}  // namespace quillbox
