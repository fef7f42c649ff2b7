#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace quillbox {

// Keeps a guard process running beside the application.
class FnGuarding {
public:
    virtual ~FnGuarding() = default;
    // Makes sure a guard process runs for this application.
    virtual void start() = 0;
    // Ends it.
    virtual void stop() = 0;
};

// Starts and stops quillbox-fn-guard, which removes the application's Fn
// remap entry once the application has ended. Used on the main thread.
class FnGuardLauncher final : public FnGuarding {
public:
    // "quillbox-fn-guard" in the folder of our own executable (/proc/self/exe);
    // nullopt when that cannot be read.
    static std::optional<std::filesystem::path> defaultExecutable();

    explicit FnGuardLauncher(std::optional<std::filesystem::path> executable = defaultExecutable());

    // Spawns the guard unless the one started before still runs. A missing
    // tool is logged once per launcher; the remap then has no safety net.
    void start() override;
    // Sends SIGTERM to the running guard; a background thread reaps it.
    void stop() override;

    // The guard process started and not yet stopped or found ended.
    std::optional<pid_t> pid() const { return pid_; }
    const std::optional<std::filesystem::path>& executable() const { return executable_; }

private:
    static std::optional<pid_t> spawn(const std::filesystem::path& executable, pid_t parent);

    std::optional<std::filesystem::path> executable_;
    std::optional<pid_t> pid_;
    bool warnedMissing_ = false;
};

}  // namespace quillbox
