#pragma once

// What a cleaner host needs of the local language model it keeps: whether its
// files are on the disk, fetching them, and loading it into memory and out
// again. The model is also the cleaner that the host's smart cleanup drives.

#include <functional>
#include <optional>
#include <string>

#include "QuillboxCore/Cleanup/TextCleaner.hpp"
#include "Support/Async/Task.hpp"

namespace quillbox {

// A model shared by reference between its host and the host's smart cleanup;
// its asynchronous calls run one at a time on the model's own executor.
class SmartModel : public MeasuredCleaner {
public:
    // Receives download fractions (0...1, possibly outside when the source
    // misreports) from any thread.
    using Progress = std::function<void(double fraction)>;

    // Why the model cannot run on this system at all (its runtime is
    // missing); none when it can.
    virtual std::optional<std::string> unavailableReason() const { return std::nullopt; }
    // Whether the model's pinned files are complete on the disk.
    virtual bool isDownloaded() const = 0;
    // The commit of the model's files, when it can be told.
    virtual std::optional<std::string> revision() const = 0;
    // Whether a loaded model is held in memory.
    virtual bool isLoaded() const = 0;
    // The approximate size of the download in megabytes (0 when unknown).
    virtual int downloadSizeMB() const = 0;

    // Fetches the model's files, reporting progress. A stop request on the
    // calling task ends it with CancellationError.
    virtual Task<> download(Progress progress) = 0;
    // Loads the model into memory; fails when it cannot.
    virtual Task<> load() = 0;
    // Drops the loaded model and the memory it held; never fails.
    virtual Task<> unload() = 0;
};

}  // namespace quillbox
