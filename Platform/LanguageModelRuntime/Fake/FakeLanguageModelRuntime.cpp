/*
 * Answers model loading, prompt preparation and generation from a script, with no model behind
 * them, and counts or stores the calls. loadContainer() hands out a FakeContainer, whose prepare()
 * turns a chat into token ids and whose generate() takes the next scripted generation for a
 * FakeStream to replay. The runtime, its containers and its streams share one State through
 * shared_ptr, so it outlives the runtime while they need it. Its mutex guards the script and the
 * call records and is not held while a coroutine is suspended. The tokenizer library stands apart,
 * with its own script and lock.
 */
#include "Platform/LanguageModelRuntime/Fake/FakeLanguageModelRuntime.hpp"

#include <atomic>
#include <map>

#include "Support/Async/Cancellation.hpp"

namespace quillbox {

struct FakeLanguageModelRuntime::State {
    explicit State(Scheduler& scheduler) : scheduler(scheduler) {}
    // Held by reference only, so the scheduler must outlive the runtime and every container and
    // stream that still shares this state.
    Scheduler& scheduler;
    mutable std::mutex mutex;
    Script script;
    Calls calls;

    // Runs f under the mutex and returns its result by value, so coroutines can copy out what they
    // need and suspend with the lock released. f must not lock the same mutex again, since
    // std::mutex is not recursive.
    template <class F>
    auto locked(F&& f) {
        std::lock_guard lock(mutex);
        return f();
    }
};

namespace {

using State = FakeLanguageModelRuntime::State;

class FakeStream final : public GenerationStream {
public:
    FakeStream(std::shared_ptr<State> state, FakeLanguageModelRuntime::Generation generation)
        : state_(std::move(state)), generation_(std::move(generation)) {}

    // With two steps and an error, the first two calls give the events, the third throws and the
    // fourth gives nullopt, because ended_ is set before the throw.
    Task<std::optional<GenerationEvent>> next() override {
        if (cancelled_.load() || ended_) {
            co_return std::nullopt;
        }
        if (index_ == generation_.steps.size()) {
            ended_ = true;
            if (generation_.error) throw LanguageModelRuntimeError::failed(*generation_.error);
            co_return std::nullopt;
        }
        // The index moves on before the wait, so a step interrupted during its delay is not
        // offered again.
        const auto& step = generation_.steps[index_++];
        if (step.delay > Clock::Duration::zero()) {
            auto sleep = state_->scheduler.sleepFor(step.delay);
            co_await sleep;
        }
        // Both checks follow the sleep because either kind of cancellation may arrive during it:
        // the first concerns the running task, the second this stream. cancel() only sets a flag
        // and does not cut the delay short.
        co_await checkCancellation();
        if (cancelled_.load()) co_return std::nullopt;
        co_return step.event;
    }

    void cancel() override {
        // The exchange makes repeated cancels of one stream count once.
        if (!cancelled_.exchange(true)) {
            std::lock_guard lock(state_->mutex);
            ++state_->calls.cancelledGenerations;
        }
    }

    Task<> finished() override {
        std::lock_guard lock(state_->mutex);
        ++state_->calls.finishedGenerations;
        co_return;
    }

private:
    std::shared_ptr<State> state_;
    FakeLanguageModelRuntime::Generation generation_;
    // index_ and ended_ have no lock, so calls to next() must not overlap; only the cancel flag is
    // atomic.
    std::size_t index_ = 0;
    bool ended_ = false;
    std::atomic<bool> cancelled_{false};
};

class FakeContainer final : public ModelContainer {
public:
    FakeContainer(std::shared_ptr<State> state, ModelConfiguration configuration,
                  std::shared_ptr<const Tokenizer> tokenizer)
        : state_(std::move(state)), configuration_(std::move(configuration)), tokenizer_(std::move(tokenizer)) {}

    const ModelConfiguration& configuration() const override { return configuration_; }
    std::shared_ptr<const Tokenizer> tokenizer() const override { return tokenizer_; }

    Task<LanguageModelInput> prepare(UserInput input) override {
        // The input is recorded before the delay, so a prepare that is later interrupted still
        // shows up in the calls.
        const Clock::Duration delay = state_->locked([&] {
            state_->calls.prepared.push_back(input);
            return state_->script.prepareDelay;
        });
        if (delay > Clock::Duration::zero()) {
            auto sleep = state_->scheduler.sleepFor(delay);
            co_await sleep;
        }
        co_return LanguageModelInput{tokenizer_->applyChatTemplate(input.chat, input.tools, input.additionalContext)};
    }

    // The prompt has no influence on the output. With two queued generations, the first two calls
    // take them in order, across all containers of this runtime, and the third gets the default.
    std::shared_ptr<GenerationStream> generate(LanguageModelInput input, GenerateParameters parameters) override {
        (void)input;
        FakeLanguageModelRuntime::Generation generation = state_->locked([&] {
            state_->calls.generations.push_back(parameters);
            // The default is copied, so it can serve any number of calls, while a queued
            // generation is moved out and removed.
            if (state_->script.generations.empty()) return state_->script.defaultGeneration;
            auto next = std::move(state_->script.generations.front());
            state_->script.generations.pop_front();
            return next;
        });
        return std::make_shared<FakeStream>(state_, std::move(generation));
    }

private:
    std::shared_ptr<State> state_;
    ModelConfiguration configuration_;
    std::shared_ptr<const Tokenizer> tokenizer_;
};

class FakeTokenizer final : public LibraryTokenizer {
public:
    FakeTokenizer(bool hasChatTemplate, std::function<std::vector<int>(std::string_view)> encoder)
        : hasChatTemplate_(hasChatTemplate), encoder_(std::move(encoder)) {
        // Seeding an empty vocabulary in this order gives the ids 0, 1 and 2. encode() relies on 0
        // being "<s>", and decode() on special ids being below 3.
        for (const char* special : {"<s>", "</s>", "<unk>"}) idOf(special);
    }

    // Unseen words get the next free id, so ids depend on the order in which text arrives: on a
    // new tokenizer, "a b a" with special tokens gives 0, 3, 4, 3. Ids from a scripted encoder are
    // passed on without being entered in the vocabulary, so decode() may not know them.
    std::vector<int> encode(std::string_view text, bool addSpecialTokens) const override {
        std::vector<int> ids;
        if (addSpecialTokens) ids.push_back(0);
        if (encoder_) {
            for (int id : encoder_(text)) ids.push_back(id);
            return ids;
        }
        std::size_t at = 0;
        while (at < text.size()) {
            while (at < text.size() && isSpace(text[at])) ++at;
            std::size_t end = at;
            while (end < text.size() && !isSpace(text[end])) ++end;
            // The test drops the empty piece left by trailing white space. idOf() takes the mutex
            // itself, so encode() must not hold it here.
            if (end > at) ids.push_back(idOf(std::string(text.substr(at, end - at))));
            at = end;
        }
        return ids;
    }

    // Pieces are joined by single spaces, so the original white space is lost: "a\n b" comes back
    // as "a b". Ids outside the vocabulary are skipped.
    std::string decode(const std::vector<int>& tokens, bool skipSpecialTokens) const override {
        std::string text;
        std::lock_guard lock(mutex_);
        for (int id : tokens) {
            if (id < 0 || static_cast<std::size_t>(id) >= pieces_.size()) continue;
            if (skipSpecialTokens && id < 3) continue;
            if (!text.empty()) text += ' ';
            text += pieces_[static_cast<std::size_t>(id)];
        }
        return text;
    }

    // Only looks up: a word that has not been encoded yet gives nullopt and is not added.
    std::optional<int> convertTokenToId(std::string_view token) const override {
        std::lock_guard lock(mutex_);
        auto found = ids_.find(std::string(token));
        if (found == ids_.end()) return std::nullopt;
        return found->second;
    }

    std::optional<std::string> convertIdToToken(int id) const override {
        std::lock_guard lock(mutex_);
        if (id < 0 || static_cast<std::size_t>(id) >= pieces_.size()) return std::nullopt;
        return pieces_[static_cast<std::size_t>(id)];
    }

    std::optional<std::string> bosToken() const override { return "<s>"; }
    std::optional<std::string> eosToken() const override { return "</s>"; }
    std::optional<std::string> unknownToken() const override { return "<unk>"; }

    // Each marker is followed by a space so that the white-space split makes it a token of its
    // own. On a new tokenizer without a scripted encoder, one user message "hi" becomes "<|user|>
    // hi " and then 0, 3, 4.
    std::vector<int> applyChatTemplate(const std::vector<ChatMessage>& messages,
                                       const std::optional<std::vector<Json>>& tools,
                                       const std::optional<Json>& additionalContext) const override {
        if (!hasChatTemplate_) throw TokenizerLibraryError::missingChatTemplate();
        std::string prompt;
        for (const ChatMessage& message : messages) {
            prompt += message.role == ChatMessage::Role::system ? "<|system|> "
                      : message.role == ChatMessage::Role::user ? "<|user|> "
                                                                 : "<|assistant|> ";
            prompt += message.content + " ";
        }
        // Only the presence of tools counts: their content is ignored, and even an empty list adds
        // the marker.
        if (tools) prompt += "<|tools|> ";
        if (additionalContext) prompt += "<|context|> " + dumpJson(*additionalContext);
        return encode(prompt, true);
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

    int idOf(const std::string& piece) const {
        std::lock_guard lock(mutex_);
        // The current size of pieces_ is the next free id, and try_emplace leaves a known piece's
        // id alone. Appending only on insertion keeps pieces_[id] and ids_ inverse to each other.
        auto [found, inserted] = ids_.try_emplace(piece, static_cast<int>(pieces_.size()));
        if (inserted) pieces_.push_back(piece);
        return found->second;
    }

    bool hasChatTemplate_;
    std::function<std::vector<int>(std::string_view)> encoder_;
    // Guards the two tables below, which are mutable because the const encode() adds words to
    // them.
    mutable std::mutex mutex_;
    mutable std::map<std::string, int> ids_;
    mutable std::vector<std::string> pieces_;
};

}  // namespace

// The delay applies to each text but not to the closing report: two texts with a delay of 10 ms
// make three steps, the last one following the second text at once.
FakeLanguageModelRuntime::Generation FakeLanguageModelRuntime::Generation::chunks(std::vector<std::string> texts,
                                                                                  GenerationStopReason stopReason,
                                                                                  std::int64_t tokens, double seconds,
                                                                                  Duration delay) {
    Generation generation;
    for (std::string& text : texts) generation.steps.push_back({GeneratedChunk{std::move(text)}, delay});
    GenerationInfo info;
    info.generationTokenCount = tokens;
    info.generationSeconds = seconds;
    info.stopReason = stopReason;
    generation.steps.push_back({info, {}});
    return generation;
}

FakeLanguageModelRuntime::FakeLanguageModelRuntime(Scheduler& scheduler)
    : state_(std::make_shared<State>(scheduler)) {}

// Replaces the whole script, including generations still queued. Recorded calls stay, and streams
// already created keep their own copy of their generation.
void FakeLanguageModelRuntime::setScript(Script script) {
    std::lock_guard lock(state_->mutex);
    state_->script = std::move(script);
}

void FakeLanguageModelRuntime::addGeneration(Generation generation) {
    std::lock_guard lock(state_->mutex);
    state_->script.generations.push_back(std::move(generation));
}

FakeLanguageModelRuntime::Calls FakeLanguageModelRuntime::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

std::optional<std::string> FakeLanguageModelRuntime::unavailableReason(std::string_view) const {
    std::lock_guard lock(state_->mutex);
    return state_->script.unavailable;
}

ModelConfiguration FakeLanguageModelRuntime::configuration(std::string_view modelId) const {
    std::lock_guard lock(state_->mutex);
    // Counting works in a const method because only the pointer is const here, not the State it
    // points to.
    ++state_->calls.configurations;
    return ModelConfiguration{std::string(modelId), std::nullopt, state_->script.filePatterns,
                              state_->script.extraStopTokens};
}

Task<std::filesystem::path> FakeLanguageModelRuntime::resolve(ModelConfiguration configuration,
                                                              std::shared_ptr<ModelDownloader> downloader,
                                                              bool useLatest, FractionHandler progress) {
    // Recorded before the work starts, so a resolve that fails is counted too.
    state_->locked([&] {
        ++state_->calls.resolves;
        state_->calls.useLatestFlags.push_back(useLatest);
        return 0;
    });
    // The qualified name runs the base class implementation; an unqualified call would come back
    // to this override.
    auto folder = LanguageModelRuntime::resolve(std::move(configuration), std::move(downloader), useLatest,
                                                std::move(progress));
    co_return co_await std::move(folder);
}

Task<std::shared_ptr<ModelContainer>> FakeLanguageModelRuntime::loadContainer(
    ModelConfiguration configuration, std::shared_ptr<ModelDownloader> downloader,
    std::shared_ptr<TokenizerLoader> tokenizerLoader, bool useLatest, FractionHandler progress) {
    // Delay and error are read once at the start, so a script set while the load is running does
    // not change it.
    auto [delay, error] = state_->locked([&] {
        ++state_->calls.loads;
        state_->calls.useLatestFlags.push_back(useLatest);
        return std::pair{state_->script.loadDelay, state_->script.loadError};
    });
    // The shared resolution, not this fake's own: a load is not counted as a resolve.
    auto download = LanguageModelRuntime::resolve(configuration, std::move(downloader), useLatest, std::move(progress));
    const std::filesystem::path folder = co_await std::move(download);
    if (delay > Clock::Duration::zero()) {
        auto sleep = state_->scheduler.sleepFor(delay);
        co_await sleep;
    }
    // Comes before the scripted error, so a cancelled load reports cancellation even when the
    // script also asks for a failure. By then the folder has already been resolved.
    co_await checkCancellation();
    if (error) throw LanguageModelRuntimeError::failed(*error);
    auto loadTokenizer = tokenizerLoader->load(folder);
    std::shared_ptr<const Tokenizer> tokenizer = co_await std::move(loadTokenizer);
    // Reached only when the folder and tokenizer are both there: after one failed and one
    // successful load, loads is 2 but loadedFolders has one entry. The configuration is copied
    // here because the container takes it by move below.
    state_->locked([&] {
        state_->calls.loadedFolders.push_back(folder);
        state_->calls.loadedConfigurations.push_back(configuration);
        return 0;
    });
    co_return std::make_shared<FakeContainer>(state_, std::move(configuration), std::move(tokenizer));
}

void FakeLanguageModelRuntime::clearCache() {
    std::lock_guard lock(state_->mutex);
    ++state_->calls.clearCaches;
}

// The folder and the strict flag are only recorded and do not shape the result. Each call makes a
// new tokenizer with its own vocabulary, so ids from one mean nothing to another.
Task<std::shared_ptr<const LibraryTokenizer>> FakeTokenizerLibrary::tokenizer(std::filesystem::path folder,
                                                                              bool strict) {
    {
        std::lock_guard lock(mutex_);
        requests_.emplace_back(folder, strict);
    }
    // The request is already recorded when this throws. script_ is set only on construction, so it
    // is read without the mutex.
    if (script_.error) throw TokenizerLibraryError::invalidFiles(*script_.error);
    co_return std::make_shared<FakeTokenizer>(script_.hasChatTemplate, script_.encoder);
}

std::vector<std::pair<std::filesystem::path, bool>> FakeTokenizerLibrary::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace quillbox
