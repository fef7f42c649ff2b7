#include "QuillboxCore/Cleanup/CleanerCatalog.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "QuillboxCore/Cleanup/AppleCleaner.hpp"
#include "QuillboxCore/Cleanup/ClaudeCLICleaner.hpp"
#include "QuillboxCore/Support/Text/TextHelpers.hpp"

namespace quillbox {

namespace {

std::mutex& backendsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const CleanerCatalog::Backends>& installedBackends() {
    static std::shared_ptr<const CleanerCatalog::Backends> backends;
    return backends;
}

std::shared_ptr<const CleanerCatalog::Backends> currentBackends() {
    std::lock_guard lock(backendsMutex());
    return installedBackends();
}

// The local model's name as the installed runtime gives it.
std::string mlxDisplayName(const MLXCleaner::Spec& spec) {
    const std::shared_ptr<const CleanerCatalog::Backends> backends = currentBackends();
    return backends && backends->runtime ? backends->runtime->displayName(spec.displayName) : spec.displayName;
}

std::unique_ptr<MLXCleaner> makeMLXCleaner(const MLXCleaner::Spec& spec) {
    const std::shared_ptr<const CleanerCatalog::Backends> backends = currentBackends();
    if (!backends || !backends->makeHubClient)
        throw std::logic_error("the cleaner catalog's model back ends are not installed");
    MLXCleaner::Services services{backends->runtime, backends->tokenizers,
                                  backends->clock ? backends->clock : &SystemClock::shared()};
    // Online: the cleaner's downloader may fetch the model when it is prepared.
    return std::make_unique<MLXCleaner>(spec, backends->makeHubClient(), /*offline=*/false, std::move(services));
}

}  // namespace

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

void CleanerCatalog::install(std::optional<Backends> backends) {
    std::lock_guard lock(backendsMutex());
    installedBackends() = backends ? std::make_shared<const Backends>(std::move(*backends)) : nullptr;
}

const std::vector<CleanerCatalog::Factory>& CleanerCatalog::factories() {
    static const std::vector<Factory> list = [] {
        std::vector<Factory> rows;
        const auto& specs = MLXCleaner::Spec::all();
        rows.reserve(specs.size() + 2);
        for (const MLXCleaner::Spec& spec : specs)
            rows.push_back({spec.id, [spec] { return mlxDisplayName(spec); },
                            [spec]() -> std::unique_ptr<MeasuredCleaner> { return makeMLXCleaner(spec); }});
        rows.push_back({AppleCleaner::modelID, [] { return AppleCleaner().displayName(); },
                        []() -> std::unique_ptr<MeasuredCleaner> { return std::make_unique<AppleCleaner>(); }});
        rows.push_back({ClaudeCLICleaner::haikuID, [] { return std::string(ClaudeCLICleaner::haikuDisplayName); },
                        []() -> std::unique_ptr<MeasuredCleaner> {
                            ClaudeCLICleaner::Options options;
                            options.id = ClaudeCLICleaner::haikuID;
                            options.displayName = ClaudeCLICleaner::haikuDisplayName;
                            options.timingsAreRepresentative = false;
                            options.model = "haiku";
                            return std::make_unique<ClaudeCLICleaner>(std::move(options));
                        }});
        return rows;
    }();
    return list;
}

std::vector<std::string> CleanerCatalog::ids() {
    std::vector<std::string> result;
    for (const auto& factory : factories()) result.push_back(factory.id);
    return result;
}

std::vector<CleanerCatalog::Entry> CleanerCatalog::entries() {
    std::vector<Entry> result;
    for (const auto& factory : factories()) result.push_back({factory.id, factory.displayName()});
    return result;
}

std::unique_ptr<MeasuredCleaner> CleanerCatalog::make(const std::string& id) {
    for (const auto& factory : factories())
        if (factory.id == id) return factory.make();
    throw CleanerCatalogError::unknownCleaner(id, ids());
}

std::optional<MLXCleaner::Spec> CleanerCatalog::mlxSpec(const std::string& id) {
    for (const auto& spec : MLXCleaner::Spec::all())
        if (spec.id == id) return spec;
    return std::nullopt;
}

std::string CleanerCatalog::smartCleanupID() { return "gemma-4-e4b-it-4bit"; }

std::string CleanerCatalog::smartCleanupName() { return "Gemma 4 E4B"; }

std::string CleanerCatalog::smartCleanupID(CleanupLevel level) {
    return level == CleanupLevel::medium ? smartCleanupID() : "hushwell-s1-mini";
}

std::unique_ptr<MLXCleaner> CleanerCatalog::makeSmartCleanup(CleanupLevel level) {
    std::optional<MLXCleaner::Spec> spec = mlxSpec(smartCleanupID(level));
    if (!spec) {
        // Both ids are rows of the model table: a missing one is a build fault.
        std::fputs("cleaner catalog: the smart-cleanup model is not in the model table\n", stderr);
        std::abort();
    }
    return makeMLXCleaner(*spec);
}

}  // namespace quillbox
