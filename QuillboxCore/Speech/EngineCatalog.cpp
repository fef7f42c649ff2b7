/*
 * Keeps one fixed table of speech engines and derives everything else from it: the list of
 * entries, the list of ids and the building of an engine by id. Each row pairs an id and a name
 * with a closure that builds its engine through factories handed in by the caller, so the table
 * itself holds no runtime. make finds the row and calls its closure, which picks the Parakeet or
 * the Whisper factory. An unknown id raises EngineCatalogError; a missing factory, or one that
 * gives no engine, raises std::logic_error.
 */
#include "QuillboxCore/Speech/EngineCatalog.hpp"

#include <stdexcept>

#include "QuillboxCore/Speech/ParakeetEngine.hpp"
#include "QuillboxCore/Speech/WhisperEngine.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

namespace {

// The version also decides which runtime names the row in the runtime-based entries, so it must
// agree with the kind of factory the row holds.
struct CatalogRow {
    EngineCatalog::Entry entry;
    // The Parakeet version of the row; none for a Whisper row.
    std::optional<ParakeetModelVersion> version;
    std::function<std::shared_ptr<Transcriber>(std::optional<RecognitionLanguage>, const EngineCatalog::Factories&)>
        factory;
};

// Turns a null engine into an exception, so the result of make is never null.
std::shared_ptr<Transcriber> requireEngine(std::shared_ptr<Transcriber> engine) {
    if (!engine) throw std::logic_error("an engine factory gave no engine");
    return engine;
}

std::function<std::shared_ptr<Transcriber>(std::optional<RecognitionLanguage>, const EngineCatalog::Factories&)>
parakeet(ParakeetModelVersion version) {
    return [version](std::optional<RecognitionLanguage> language, const EngineCatalog::Factories& factories) {
        // Checked on use, not up front: factories without a Parakeet function still serve the
        // Whisper rows.
        if (!factories.parakeet) throw std::logic_error("no Parakeet engine factory was given");
        return requireEngine(factories.parakeet(version, language));
    };
}

std::function<std::shared_ptr<Transcriber>(std::optional<RecognitionLanguage>, const EngineCatalog::Factories&)>
whisper(std::string id, std::string displayName, std::string variant) {
    // The language is ignored, so the English hint changes nothing for these rows.
    return [id, displayName, variant](std::optional<RecognitionLanguage>, const EngineCatalog::Factories& factories) {
        if (!factories.whisper) throw std::logic_error("no Whisper engine factory was given");
        return requireEngine(factories.whisper(id, displayName, variant));
    };
}

// The row order is the order of entries and ids. A Whisper row states its id and name twice, once
// for the listing and once for the engine, and the two must be kept equal.
const std::vector<CatalogRow>& rows() {
    static const std::vector<CatalogRow> table = {
        {{"parakeet-tdt-v3", "Parakeet TDT 0.6B v3 (multilingual)"}, ParakeetModelVersion::v3,
         parakeet(ParakeetModelVersion::v3)},
        {{"parakeet-tdt-v2", "Parakeet TDT 0.6B v2 (English)"}, ParakeetModelVersion::v2,
         parakeet(ParakeetModelVersion::v2)},
        {{"whisper-large-v3-turbo", "Whisper large-v3 turbo"}, std::nullopt,
         whisper("whisper-large-v3-turbo", "Whisper large-v3 turbo", "large-v3-v20240930_turbo")},
        {{"whisper-small-en", "Whisper small.en"}, std::nullopt,
         whisper("whisper-small-en", "Whisper small.en", "small.en")},
    };
    return table;
}

}  // namespace

EngineCatalogError::EngineCatalogError(std::string id, std::vector<std::string> validIDs,
                                       const std::string& description)
    : QuillboxError(description), id_(std::move(id)), validIDs_(std::move(validIDs)) {}

EngineCatalogError EngineCatalogError::unknownEngine(std::string id, std::vector<std::string> validIDs) {
    // Must be built before the moves below, which may leave the id and the list empty.
    const std::string description = "Unknown engine '" + id + "'. Valid ids: " + text::joined(validIDs, ", ");
    return EngineCatalogError(std::move(id), std::move(validIDs), description);
}

const std::vector<EngineCatalog::Entry>& EngineCatalog::entries() {
    static const std::vector<Entry> list = [] {
        std::vector<Entry> result;
        for (const CatalogRow& row : rows()) result.push_back(row.entry);
        return result;
    }();
    return list;
}

// Built afresh on each call, because the runtimes supply the names; ids and order match the plain
// entries.
std::vector<EngineCatalog::Entry> EngineCatalog::entries(const SpeechRuntime& speech, const WhisperRuntime& whisper) {
    std::vector<Entry> result;
    for (const CatalogRow& row : rows()) {
        const std::string& modelName = row.entry.displayName;
        result.push_back({row.entry.id, row.version ? speech.displayName(*row.version, modelName)
                                                    : whisper.displayName(modelName)});
    }
    return result;
}

const std::vector<std::string>& EngineCatalog::ids() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> result;
        for (const CatalogRow& row : rows()) result.push_back(row.entry.id);
        return result;
    }();
    return list;
}

// The closures hold references, so both runtimes and the scheduler must outlive the returned
// factories and their copies.
EngineCatalog::Factories EngineCatalog::Factories::over(SpeechRuntime& speech, WhisperRuntime& whisper,
                                                       Scheduler& scheduler) {
    return Factories{
        [&speech, &scheduler](ParakeetModelVersion version,
                              std::optional<RecognitionLanguage> language) -> std::shared_ptr<Transcriber> {
            return std::make_shared<ParakeetEngine>(version, language, speech, scheduler);
        },
        [&whisper](const std::string& id, const std::string& displayName,
                   const std::string& variant) -> std::shared_ptr<Transcriber> {
            return std::make_shared<WhisperEngine>(id, displayName, variant, whisper);
        },
    };
}

std::shared_ptr<Transcriber> EngineCatalog::make(const std::string& id, bool englishHint,
                                                 const Factories& factories) {
    // Ids are compared exactly, case included.
    for (const CatalogRow& row : rows()) {
        if (row.entry.id != id) continue;
        // Without the hint no language is passed, rather than some default one.
        const std::optional<RecognitionLanguage> language =
            englishHint ? std::optional(RecognitionLanguage::english) : std::nullopt;
        return row.factory(language, factories);
    }
    throw EngineCatalogError::unknownEngine(id, ids());
}

}  // namespace quillbox
