#include "Platform/LanguageModelRuntime/LanguageModelRuntime.hpp"

#include "Platform/LanguageModelRuntime/TokenizerLibrary.hpp"

namespace quillbox {

LanguageModelRuntimeError LanguageModelRuntimeError::unavailable(std::string_view reason) {
    return {Kind::unavailable, std::string(reason)};
}

LanguageModelRuntimeError LanguageModelRuntimeError::missingChatTemplate() {
    return {Kind::missingChatTemplate, "The model has no chat template."};
}

LanguageModelRuntimeError LanguageModelRuntimeError::failed(std::string_view message) {
    return {Kind::failed, std::string(message)};
}

TokenizerLibraryError TokenizerLibraryError::unavailable(std::string_view reason) {
    return {Kind::unavailable, std::string(reason)};
}

TokenizerLibraryError TokenizerLibraryError::missingChatTemplate() {
    return {Kind::missingChatTemplate, "This tokenizer has no chat template."};
}

TokenizerLibraryError TokenizerLibraryError::invalidFiles(std::string_view message) {
    return {Kind::invalidFiles, std::string(message)};
}

}  // namespace quillbox
