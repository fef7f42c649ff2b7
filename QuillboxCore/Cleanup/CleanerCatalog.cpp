/*
 * Lists the cleaners and builds them by id. One table, rows(), feeds both ids() and entries() and
 * fixes their order, while make() tests the ids in its own branches, so a new kind of cleaner
 * needs a row as well as a branch. mlxSpec() decides whether an id is a local model and thereby
 * steers make(), entries() and makeSmartCleanup().
 */
#include "QuillboxCore/Cleanup/CleanerCatalog.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "QuillboxCore/Cleanup/AppleCleaner.hpp"
#include "QuillboxCore/Cleanup/ClaudeCLICleaner.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

// The base class is initialised before the members, so the message is built while both parameters
// are still intact; the moves come after it.
CleanerCatalogError::CleanerCatalogError(std::string id, std::vector<std::string> validIDs)
    : QuillboxError("Unknown cleaner '" + id + "'. Valid ids: " + text::joined(validIDs, ", ")),
      id_(std::move(id)),
      validIDs_(std::move(validIDs)) {}

CleanerCatalogError CleanerCatalogError::unknownCleaner(std::string id, std::vector<std::string> validIDs) {
    return CleanerCatalogError(std::move(id), std::move(validIDs));
}

bool CleanerCatalogError::operator==(const CleanerCatalogError& other) const {
    return id_ == other.id_ && validIDs_ == other.validIDs_;
}

CleanerCatalog::CleanerCatalog(Backends backends) : backends_(std::move(backends)) {}

const std::vector<CleanerCatalog::Row>& CleanerCatalog::rows() {
    // The static is filled once, on the first call, and C++ makes that initialisation thread-safe.
    // Later calls return the same list.
    static const std::vector<Row> list = [] {
        std::vector<Row> result;
        const auto& specs = MLXCleaner::Spec::all();
        // Room for the local models plus the two rows appended after them.
        result.reserve(specs.size() + 2);
        for (const MLXCleaner::Spec& spec : specs) result.push_back({spec.id, spec.displayName});
        result.push_back({AppleCleaner::modelID, AppleCleaner::modelDisplayName});
        result.push_back({ClaudeCLICleaner::haikuID, ClaudeCLICleaner::haikuDisplayName});
        return result;
    }();
    return list;
}

std::vector<std::string> CleanerCatalog::ids() {
    std::vector<std::string> result;
    for (const auto& row : rows()) result.push_back(row.id);
    return result;
}

std::vector<CleanerCatalog::Entry> CleanerCatalog::entries() const {
    std::vector<Entry> result;
    for (const auto& row : rows()) {
        // The rows as their back ends name them: a local model by the
        // runtime, the system model by the system's own model.
        std::string name = row.displayName;
        // A local model stays in this branch even without a runtime, and then keeps the name from
        // its row.
        if (std::optional<MLXCleaner::Spec> spec = mlxSpec(row.id)) {
            if (backends_.runtime) name = backends_.runtime->displayName(spec->displayName);
        } else if (row.id == AppleCleaner::modelID && backends_.systemModel) {
            // A temporary cleaner is built just to ask its name, so the listing agrees with what
            // make() would return for this id.
            name = AppleCleaner(backends_.systemModel).displayName();
        }
        result.push_back({row.id, std::move(name)});
    }
    return result;
}

std::unique_ptr<MLXCleaner> CleanerCatalog::makeMLXCleaner(const MLXCleaner::Spec& spec) const {
    // Calling an empty std::function would throw std::bad_function_call, which says nothing about
    // the cause. Both make() and makeSmartCleanup() reach this check.
    if (!backends_.makeHubClient) throw std::logic_error("the cleaner catalog was given no model back ends");
    // The clock is handed on as a bare pointer, so one given by the application must outlive the
    // cleaners built with it.
    MLXCleaner::Services services{backends_.runtime, backends_.tokenizers,
                                  backends_.clock ? backends_.clock : &SystemClock::shared()};
    // Online: the cleaner's downloader may fetch the model when it is prepared.
    return std::make_unique<MLXCleaner>(spec, backends_.makeHubClient(), /*offline=*/false, std::move(services));
}

std::unique_ptr<MeasuredCleaner> CleanerCatalog::make(const std::string& id) const {
    if (std::optional<MLXCleaner::Spec> spec = mlxSpec(id)) return makeMLXCleaner(*spec);
    if (id == AppleCleaner::modelID) return std::make_unique<AppleCleaner>(backends_.systemModel);
    if (id == ClaudeCLICleaner::haikuID) {
        ClaudeCLICleaner::Options options;
        options.id = ClaudeCLICleaner::haikuID;
        options.displayName = ClaudeCLICleaner::haikuDisplayName;
        options.timingsAreRepresentative = false;
        options.model = "haiku";
        return std::make_unique<ClaudeCLICleaner>(std::move(options));
    }
    // ids() reads the table behind the listing, so the message offers the same ids that entries()
    // shows.
    throw CleanerCatalogError::unknownCleaner(id, ids());
}

std::optional<MLXCleaner::Spec> CleanerCatalog::mlxSpec(const std::string& id) {
    for (const auto& spec : MLXCleaner::Spec::all())
        if (spec.id == id) return spec;
    return std::nullopt;
}

// This text must equal an id in the local-model table, or makeSmartCleanup() aborts for the medium
// level.
std::string CleanerCatalog::smartCleanupID() { return "gemma-4-e4b-it-4bit"; }

std::string CleanerCatalog::smartCleanupName() { return "Gemma 4 E4B"; }

std::string CleanerCatalog::smartCleanupID(CleanupLevel level) {
    // Off and basic also get the second id, although needsModel() is false for them; the function
    // does not reject a level.
    return level == CleanupLevel::medium ? smartCleanupID() : "hushwell-s1-mini";
}

std::unique_ptr<MLXCleaner> CleanerCatalog::makeSmartCleanup(CleanupLevel level) const {
    std::optional<MLXCleaner::Spec> spec = mlxSpec(smartCleanupID(level));
    if (!spec) {
        // Both ids are rows of the model table: a missing one is a build fault.
        std::fputs("cleaner catalog: the smart-cleanup model is not in the model table\n", stderr);
        std::abort();
    }
    return makeMLXCleaner(*spec);
}

}  // namespace quillbox
