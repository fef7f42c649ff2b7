#pragma once

// The cleaner that runs one local language model: a transcript cleanup or a
// selected-text transform through the language-model runtime, from a
// snapshot pinned to a commit in the model hub's cache.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/LanguageModelRuntime/LanguageModelRuntime.hpp"
#include "Platform/LanguageModelRuntime/TokenizerLibrary.hpp"
#include "Platform/ModelHub/ModelHub.hpp"
#include "QuillboxCore/Cleanup/ModelDownload.hpp"
#include "QuillboxCore/Cleanup/TextCleaner.hpp"
#include "Support/Async/Clock.hpp"
#include "Support/Async/SerialExecutor.hpp"

namespace quillbox {

// An actor: its calls run one at a time on its own executor, and a call that
// waits for the runtime lets the others run meanwhile. It must outlive the
// tasks it hands out.
class MLXCleaner final : public MeasuredCleaner {
public:
    enum class PromptFormat {
        shared,  // CleanupPrompt's system prompt and user message
        s1Mini,  // the S1-mini system text and control line
    };

    // One model of the fixed table.
    struct Spec {
        std::string id;
        std::string displayName;
        std::string repo;      // "owner/name"
        std::string revision;  // the pinned commit
        std::string quantization;
        PromptFormat promptFormat = PromptFormat::shared;
        std::optional<std::string> license;
        int downloadSizeMB = 0;

        // The six models, in catalog order.
        static const std::vector<Spec>& all();

        bool operator==(const Spec&) const = default;
    };

    // What the cleaner runs on, besides the hub client.
    struct Services {
        std::shared_ptr<LanguageModelRuntime> runtime;
        std::shared_ptr<TokenizerLibrary> tokenizers;
        // The continuous clock the timings are read from.
        const Clock* clock = &SystemClock::shared();
    };

    // Loads and downloads nothing.
    MLXCleaner(Spec spec, std::shared_ptr<ModelHubClient> client, bool offline, Services services);

    std::string id() const override { return spec_.id; }
    // The row's name as the runtime gives it (on Linux it says the model
    // cannot run there).
    std::string displayName() const override { return services_.runtime->displayName(spec_.displayName); }
    // The repository's folder in the hub cache (not one snapshot's); none
    // when the hub rejects the repository id.
    std::optional<std::filesystem::path> modelDirectory() const override { return modelDirectory_; }
    bool usesSharedPrompt() const override { return spec_.promptFormat == PromptFormat::shared; }
    bool usesNativeControls() const override { return spec_.promptFormat == PromptFormat::s1Mini; }
    bool timingsAreRepresentative() const override { return true; }
    std::optional<std::string> license() const override { return spec_.license; }
    const Spec& spec() const { return spec_; }

    // The runtime's reason why it cannot run the model here; none when it can.
    std::optional<std::string> unavailableReason() const;
    // Whether the pinned snapshot is complete on disk.
    bool isDownloaded() const;
    // The pinned commit: the revision when it is a commit hash, else the
    // commit the cache's reference of that name points to.
    std::optional<std::string> revision() const;
    bool isLoaded() const;

    // Fetches the pinned snapshot from the hub (always asking it) and stays
    // unloaded; `progress` gets the fraction done, from any thread.
    // Download, load and prepare first ask the runtime whether it can run the
    // model here, and fail with CleanerError unavailable and the runtime's
    // reason before anything is fetched when it cannot.
    Task<> download(std::function<void(double)> progress);
    // Loads the model from the complete local snapshot; never downloads.
    Task<> load();
    // Drops the loaded model and clears the runtime's buffer cache. A clean
    // that already runs keeps its model until it ends.
    void unload();

    // Downloads when needed, then loads; (0, 0, false) when already loaded.
    Task<PrepareTimings> prepareMeasured() override;
    // Cleans (or transforms) the text; CleanerError notPrepared before a
    // load, unavailable for a transform on the S1-mini model, outputTruncated
    // at the token limit, outputTooLong for an implausibly long transform.
    Task<CleanupResult> cleanMeasured(std::string text, CleanupContext context) override;

private:
    ModelConfiguration modelConfiguration() const;
    // CleanerError unavailable with the runtime's reason when it cannot run the model.
    void requireRuntime() const;
    std::shared_ptr<HubDownloader> downloader(bool offline) const;
    std::shared_ptr<ModelContainer> currentContainer() const;
    Task<std::shared_ptr<ModelContainer>> loadContainer(std::shared_ptr<HubDownloader> source);

    Spec spec_;
    std::shared_ptr<ModelHubClient> client_;
    std::optional<std::filesystem::path> modelDirectory_;
    std::shared_ptr<HubDownloader> downloadSource_;
    Services services_;

    mutable std::mutex containerMutex_;
    std::shared_ptr<ModelContainer> container_;

    SerialExecutor executor_;
};

// "shared", "s1Mini".
std::string_view rawValue(MLXCleaner::PromptFormat format);

}  // namespace quillbox
