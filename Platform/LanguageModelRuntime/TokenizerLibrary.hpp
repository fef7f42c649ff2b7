#pragma once

// What the runtime needs of a tokenizer library: a tokenizer built from a
// model folder's files. Its tokenizers speak the library's own terms; the
// cleanup code adapts them to the runtime's Tokenizer.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/LanguageModelRuntime/LanguageModelRuntime.hpp"

namespace quillbox {

// A failure of the tokenizer library. what() is the user-facing text.
class TokenizerLibraryError : public QuillboxError {
public:
    enum class Kind { unavailable, missingChatTemplate, invalidFiles };

    static TokenizerLibraryError unavailable(std::string_view reason);
    // "This tokenizer has no chat template."
    static TokenizerLibraryError missingChatTemplate();
    static TokenizerLibraryError invalidFiles(std::string_view message);

    Kind kind() const { return kind_; }

private:
    TokenizerLibraryError(Kind kind, const std::string& message) : QuillboxError(message), kind_(kind) {}
    Kind kind_;
};

class LibraryTokenizer {
public:
    virtual ~LibraryTokenizer() = default;
    virtual std::vector<int> encode(std::string_view text, bool addSpecialTokens) const = 0;
    virtual std::string decode(const std::vector<int>& tokens, bool skipSpecialTokens) const = 0;
    virtual std::optional<int> convertTokenToId(std::string_view token) const = 0;
    virtual std::optional<std::string> convertIdToToken(int id) const = 0;
    virtual std::optional<std::string> bosToken() const = 0;
    virtual std::optional<std::string> eosToken() const = 0;
    virtual std::optional<std::string> unknownToken() const = 0;
    // TokenizerLibraryError missingChatTemplate when the model has none.
    virtual std::vector<int> applyChatTemplate(const std::vector<ChatMessage>& messages,
                                               const std::optional<std::vector<Json>>& tools,
                                               const std::optional<Json>& additionalContext) const = 0;
};

class TokenizerLibrary {
public:
    virtual ~TokenizerLibrary() = default;
    // A tokenizer from the folder's tokenizer files; `strict` refuses files
    // the library does not fully understand.
    virtual Task<std::shared_ptr<const LibraryTokenizer>> tokenizer(std::filesystem::path folder, bool strict) = 0;
};

}  // namespace quillbox
