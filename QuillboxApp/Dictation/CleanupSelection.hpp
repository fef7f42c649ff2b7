#pragma once

// The fast and the thorough cleaner host behind one object. It decides which
// host serves a request and keeps each host's model in memory while the
// user's setting, a held prewarm or a running request needs it: each host's
// level source is the setting combined with the requests counted for it.
// With nothing held or running only the host of the setting keeps a model
// (light: fast; medium: thorough; off and basic: none). The hosts never
// unload each other.
//
// Everything runs on the main executor of the hosts' services.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "QuillboxApp/Dictation/CleanerHost.hpp"
#include "QuillboxApp/Dictation/SelectionTransforming.hpp"
#include "QuillboxApp/Dictation/SmartCleaning.hpp"

namespace quillbox {

class CleanupSelection final : public CleanupModelManaging,
                               public SelectionTransforming,
                               public std::enable_shared_from_this<CleanupSelection> {
public:
    // The user's cleanup level; called on the main executor.
    using LevelSource = std::function<CleanupLevel()>;

    // How long a selection transform waits for the thorough model to load.
    static constexpr Clock::Duration transformWait = std::chrono::seconds(60);

    // Builds the fast host (serving light) over `fast` and the thorough host
    // (serving medium) over `thorough`, both with the same budget (none: the
    // smart cleanup's own) and services. Nothing is started: the application
    // calls start() on the fast host, then on the thorough one.
    static std::shared_ptr<CleanupSelection> make(std::shared_ptr<SmartModel> fast,
                                                  std::shared_ptr<SmartModel> thorough, LevelSource level,
                                                  SmartCleanup::Budget budget, CleanerHost::Services services);

    CleanerHost& fast() { return *fast_; }
    CleanerHost& thorough() { return *thorough_; }
    // The holds and running requests that want each host now.
    int fastRequests() const { return demand_->fastRequests; }
    int thoroughRequests() const { return demand_->thoroughRequests; }

    // SmartCleaning. prewarm() holds the model of a level that needs one under
    // the key (a later prewarm under the same key replaces the hold); with
    // off or basic it drops the key's hold and loads the active host when the
    // setting needs a model. Both return at once and do their work later on
    // the main executor, in the order of the calls. A host whose hold goes
    // and whose level then needs no model unloads with "prewarm released".
    void prewarm(CleanupLevel level, std::string key) override;
    void releasePrewarm(std::string key) override;
    // None at once for a level without a model; otherwise counts the request
    // for its host while it waits for the model (at most the duration) and
    // runs it, then lets both hosts reconcile.
    Task<std::optional<ReadyCleanup>> cleanup(SmartCleanupRequest request, Clock::Duration within) override;

    // CleanupModelManaging: the active host is the thorough one when the
    // setting is medium, else the fast one; its state, name and size are the
    // selection's. Observers hear the changes of both hosts and are given the
    // selection's state as it is when the change is delivered.
    CleanerState state() const override;
    // The thorough host's state for medium, the fast host's for the others.
    CleanerState stateFor(CleanupLevel level) const override;
    std::string modelName() const override;
    int downloadSizeMB() const override;
    CleanupModelManaging& activeHost() override;
    void reconcile() override;
    void download() override;
    void cancelDownload() override;
    Observation observeState(Executor& executor, std::function<void(const CleanerState&)> onChange) override;

    // SelectionTransforming: always the thorough host, whatever the setting.
    // A transform loads its model when needed, waits at most transformWait,
    // and holds the thorough host while it runs.
    std::optional<std::string> unavailableReason() const override;
    Task<std::string> transform(TextTransform transform, std::string text) override;

private:
    // The request counts and the user's setting that the hosts' levels are made of.
    struct CleanupDemand {
        int fastRequests = 0;
        int thoroughRequests = 0;
        LevelSource level;

        // light while a request wants the fast host or the setting is light, else basic.
        CleanupLevel fastLevel() const;
        // medium while a request wants the thorough host or the setting is medium, else basic.
        CleanupLevel thoroughLevel() const;
        // One more or one fewer request at the level (light: fast, else thorough).
        void add(CleanupLevel level);
        void take(CleanupLevel level);
    };

    CleanupSelection() = default;

    CleanerHost& hostFor(CleanupLevel level);
    CleanerHost& active() const;
    // Unloads the host of a level whose hold went, unless its level still needs the model.
    void releaseHost(CleanupLevel level);
    void applyPrewarm(CleanupLevel level, const std::string& key);
    void applyRelease(const std::string& key);

    std::shared_ptr<CleanerHost> fast_;
    std::shared_ptr<CleanerHost> thorough_;
    std::shared_ptr<CleanupDemand> demand_;
    std::map<std::string, CleanupLevel> holds_;
    Executor* main_ = nullptr;
};

}  // namespace quillbox
