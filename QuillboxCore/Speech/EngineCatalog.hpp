#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/SpeechRuntime/SpeechRuntime.hpp"
#include "Platform/SpeechRuntime/WhisperRuntime.hpp"
#include "QuillboxCore/Speech/SpeechEngine.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Error.hpp"

namespace quillbox {

// An engine id outside the catalog.
class EngineCatalogError : public QuillboxError {
public:
    enum class Kind { unknownEngine };

    static EngineCatalogError unknownEngine(std::string id, std::vector<std::string> validIDs);

    Kind kind() const noexcept { return kind_; }
    const std::string& id() const noexcept { return id_; }
    const std::vector<std::string>& validIDs() const noexcept { return validIDs_; }

    bool operator==(const EngineCatalogError& other) const {
        return kind_ == other.kind_ && id_ == other.id_ && validIDs_ == other.validIDs_;
    }

private:
    EngineCatalogError(std::string id, std::vector<std::string> validIDs, const std::string& description);

    Kind kind_ = Kind::unknownEngine;
    std::string id_;
    std::vector<std::string> validIDs_;
};

// The speech engines the application knows, by id.
class EngineCatalog {
public:
    EngineCatalog() = delete;

    struct Entry {
        std::string id;
        std::string displayName;

        bool operator==(const Entry&) const = default;
    };

    // How the two kinds of engine are built. The engines run on platform
    // services (the speech runtime, the Whisper runtime) that whoever owns
    // those services binds here: the application with the Linux services,
    // tests with fakes.
    struct Factories {
        std::function<std::shared_ptr<Transcriber>(ParakeetModelVersion version,
                                                    std::optional<RecognitionLanguage> language)>
            parakeet;
        std::function<std::shared_ptr<Transcriber>(const std::string& id, const std::string& displayName,
                                                   const std::string& variant)>
            whisper;

        // The Parakeet engines on `speech` and `scheduler`, the Whisper
        // engines on `whisper`. All three must outlive every engine made.
        static Factories over(SpeechRuntime& speech, WhisperRuntime& whisper, Scheduler& scheduler);
    };

    // "parakeet-tdt-v3", "parakeet-tdt-v2", "whisper-large-v3-turbo" and
    // "whisper-small-en", in that order.
    static const std::vector<Entry>& entries();
    // The same entries named as the speech services name what runs under
    // each id (the engines made over those services carry the same names).
    static std::vector<Entry> entries(const SpeechRuntime& speech, const WhisperRuntime& whisper);
    static const std::vector<std::string>& ids();

    // A new, unprepared engine for the id (compared exactly). With the English
    // hint the Parakeet engines get the language English, without it none;
    // the Whisper engines ignore the hint. Throws EngineCatalogError for an id
    // outside the catalog.
    static std::shared_ptr<Transcriber> make(const std::string& id, bool englishHint, const Factories& factories);
};

}  // namespace quillbox
