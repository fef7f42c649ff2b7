#pragma once

// The registry of every cleaner back end: six local models, the operating
// system's on-device model and the external `claude` tool. It lists them in a
// fixed order, builds a new cleaner for an id (owned by the caller; nothing is
// cached) over the platform back ends it was given, and picks the local model
// each cleanup level uses.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/LanguageModelRuntime/LanguageModelRuntime.hpp"
#include "Platform/LanguageModelRuntime/TokenizerLibrary.hpp"
#include "Platform/ModelHub/ModelHub.hpp"
#include "Platform/SystemLanguageModel/SystemLanguageModel.hpp"
#include "QuillboxCore/Cleanup/CleanupLevel.hpp"
#include "QuillboxCore/Cleanup/MLXCleaner.hpp"
#include "QuillboxCore/Cleanup/TextCleaner.hpp"
#include "Support/Error.hpp"

namespace quillbox {

class CleanerCatalogError : public QuillboxError {
public:
    // "Unknown cleaner '<id>'. Valid ids: " and the ids joined by ", ".
    static CleanerCatalogError unknownCleaner(std::string id, std::vector<std::string> validIDs);

    const std::string& id() const { return id_; }
    const std::vector<std::string>& validIDs() const { return validIDs_; }
    bool operator==(const CleanerCatalogError& other) const;

private:
    CleanerCatalogError(std::string id, std::vector<std::string> validIDs);

    std::string id_;
    std::vector<std::string> validIDs_;
};

// The listing operations are static; the building ones use the back ends the
// catalog was made with. A catalog is immutable: any thread may use it.
class CleanerCatalog {
public:
    struct Entry {
        std::string id;
        std::string displayName;
        bool operator==(const Entry&) const = default;
    };

    // What the cleaners are built on: the platform's back ends, chosen by the
    // application at start-up (tests give fakes). The hub client factory is
    // called once for every local-model cleaner built (a client of its own,
    // on the hub's default cache folder).
    struct Backends {
        std::function<std::shared_ptr<ModelHubClient>()> makeHubClient = {};
        std::shared_ptr<LanguageModelRuntime> runtime = nullptr;
        std::shared_ptr<TokenizerLibrary> tokenizers = nullptr;
        // The operating system's model, for the system-model cleaner.
        std::shared_ptr<SystemLanguageModel> systemModel = nullptr;
        // The clock of the cleaners' timings; none: the system clock.
        const Clock* clock = nullptr;
    };

    // Building a local-model cleaner without a hub client factory is a
    // programming error (std::logic_error), and so is preparing or running
    // the system-model cleaner without a system model.
    explicit CleanerCatalog(Backends backends);

    // The eight ids in catalog order.
    static std::vector<std::string> ids();
    // The rows named as their back ends name them: the local models by the
    // installed runtime, the system model by the installed system model (on
    // Linux both say they cannot run there); the row's own name where none
    // is installed.
    std::vector<Entry> entries() const;
    // A new cleaner for the row with exactly this id (case-sensitive);
    // CleanerCatalogError::unknownCleaner when there is none. Building checks
    // nothing: whether the cleaner can run shows when it is prepared.
    std::unique_ptr<MeasuredCleaner> make(const std::string& id) const;
    // The local-model table row with this id, if it is one.
    static std::optional<MLXCleaner::Spec> mlxSpec(const std::string& id);

    // "gemma-4-e4b-it-4bit": the model of the thorough cleanup.
    static std::string smartCleanupID();
    // "Gemma 4 E4B": its short display name.
    static std::string smartCleanupName();
    // The thorough model for `medium`, the S1-mini normaliser for every other level.
    static std::string smartCleanupID(CleanupLevel level);
    // A new local-model cleaner for smartCleanupID(level).
    std::unique_ptr<MLXCleaner> makeSmartCleanup(CleanupLevel level) const;

private:
    struct Row {
        std::string id;
        std::string displayName;
    };
    static const std::vector<Row>& rows();
    std::unique_ptr<MLXCleaner> makeMLXCleaner(const MLXCleaner::Spec& spec) const;

    Backends backends_;
};

}  // namespace quillbox
