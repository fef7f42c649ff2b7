/*
 * Builds the error whose text names the unprepared engine.
 */
#include "QuillboxCore/Speech/SpeechEngine.hpp"

namespace quillbox {

EngineError::EngineError(Kind kind, std::string id, const std::string& description)
    : QuillboxError(description), kind_(kind), id_(std::move(id)) {}

EngineError EngineError::notPrepared(std::string id) {
    // Composed first, because the id is moved away in the next statement.
    const std::string description = "Engine '" + id + "' used before prepare()";
    return EngineError(Kind::notPrepared, std::move(id), description);
}

}  // namespace quillbox
