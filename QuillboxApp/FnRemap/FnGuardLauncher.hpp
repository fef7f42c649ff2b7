#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Processes/SpawnedProcess.hpp"

namespace quillbox {

// Keeps a guard process running beside the application.
class FnGuarding {
public:
    virtual ~FnGuarding() = default;
    // Makes sure a guard process runs for this application. Called before the
    // remap is written, so that the guard already watches when the key map
    // changes: an application killed in between is undone as well.
    virtual void start() = 0;
    // Hands the guard that start() began `savedMap`, the key mapping's own
    // copy of what it changed (KeyMappingStore::handOver()), to restore from;
    // once per guard, later calls do nothing.
    virtual void handOver(const std::optional<std::string>& savedMap) = 0;
    // Ends it.
    virtual void stop() = 0;
};

// Starts and stops quillbox-fn-guard, which removes the application's Fn
// remap entry once the application has ended (and undoes an output mute the
// application left), or, watching the output only, undoes only that mute.
// Used on the main thread.
class FnGuardLauncher final : public FnGuarding {
public:
    enum class Watch { remapAndOutput, outputOnly };

    // "quillbox-fn-guard" in the folder of our own executable (/proc/self/exe);
    // nullopt when that cannot be read.
    static std::optional<std::filesystem::path> defaultExecutable();

    explicit FnGuardLauncher(std::optional<std::filesystem::path> executable = defaultExecutable(),
                             Watch watch = Watch::remapAndOutput);
    // A guard still running is left to run: it is there to outlive us, and
    // ends by itself once this process has.
    ~FnGuardLauncher() override;
    FnGuardLauncher(const FnGuardLauncher&) = delete;
    FnGuardLauncher& operator=(const FnGuardLauncher&) = delete;

    // Spawns the guard unless the one started before still runs. A remap
    // guard gets the option that says a copy comes on its standard input,
    // and reads that pipe to its end before it waits for us: handOver()
    // writes the copy and closes it, and so does our end, should we die
    // first; a guard that reads no copy takes the X server's record as a
    // hint. An output-only guard is handed nothing. A missing tool is logged
    // once per launcher; the remap or the mute then has no safety net.
    void start() override;
    // Writes the copy (nothing when there is none) to the new remap guard's
    // standard input and closes it; nothing once that is done.
    void handOver(const std::optional<std::string>& savedMap) override;
    // Stops the running guard with SIGTERM (SIGKILL should it not end within
    // a few seconds) from a background thread, which also waits for it.
    void stop() override;

    // The guard process started and not yet stopped or found ended.
    std::optional<pid_t> pid() const { return guard_ ? std::optional<pid_t>(guard_->pid()) : std::nullopt; }
    const std::optional<std::filesystem::path>& executable() const { return executable_; }

private:
    // Writes the copy to the guard's standard input; false when it did not
    // all go.
    bool write(const FileDescriptor& input, const std::string& savedMap);

    std::optional<std::filesystem::path> executable_;
    Watch watch_;
    std::optional<SpawnedProcess> guard_;
    // The new remap guard's standard input, until handOver().
    FileDescriptor pendingInput_;
    bool warnedMissing_ = false;
};

}  // namespace quillbox
