/*
 * Runs one local language model behind an actor-like class: it fetches a pinned snapshot, loads it
 * into a shared container and turns text into cleaned or transformed text. The coroutines first
 * move onto the class's executor, and downloads, loads and prepares then ask the runtime whether
 * it can run the model at all. The loaded container is the state they share, guarded by a mutex
 * because unload and isLoaded run on the caller's thread. A clean needs an earlier load or
 * prepare. It builds a chat, streams the generation, waits for the stream to finish and only then
 * decides between cancellation, failure, truncation and a result.
 */
#include "QuillboxCore/Cleanup/MLXCleaner.hpp"

#include <exception>
#include <stop_token>

#include "QuillboxCore/Cleanup/CleanupPrompt.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

namespace {

// Gives fractional seconds, so 1500 ms becomes 1.5.
double seconds(Clock::Duration duration) { return std::chrono::duration<double>(duration).count(); }

// The runtime's "cannot run here" becomes the cleaner's own unavailable
// error; everything else passes through.
template <class T>
Task<T> translatingUnavailable(Task<T> task) {
    try {
        // The await has to stand inside the try: the task's errors surface here, and handing the
        // task back unawaited would let them pass the catch.
        co_return co_await std::move(task);
    } catch (const LanguageModelRuntimeError& error) {
        if (error.kind() == LanguageModelRuntimeError::Kind::unavailable) throw CleanerError::unavailable(error.what());
        throw;
    }
}

}  // namespace

// Two formats exist, so everything that is not shared is reported as s1Mini; a third format would
// need its own branch here.
std::string_view rawValue(MLXCleaner::PromptFormat format) {
    return format == MLXCleaner::PromptFormat::shared ? "shared" : "s1Mini";
}

const std::vector<MLXCleaner::Spec>& MLXCleaner::Spec::all() {
    // The table is built once, on the first call, and callers share the reference. Entries are
    // filled by position, so their values must follow the declaration order of Spec's fields. The
    // revisions are full 40-character hashes, which lets lookups use them directly without
    // resolving a reference. A license of nullopt and a size of 0 mean that the entry records
    // neither.
    static const std::vector<Spec> specs = {
        {"gemma-4-e2b-it-4bit", "Gemma 4 E2B it (MLX 4-bit)", "mlx-community/gemma-4-e2b-it-4bit",
         "238767527555cb75a05732a84dff5d6ba0dd6809", "4-bit", PromptFormat::shared, std::nullopt, 0},
        {"gemma-4-e4b-it-4bit", "Gemma 4 E4B it (MLX 4-bit)", "mlx-community/gemma-4-e4b-it-4bit",
         "475b9088d29754a3379866cf5aeb6b41acd313c2", "4-bit", PromptFormat::shared, "Apache License 2.0", 5150},
        {"qwen3-4b-instruct-2507-4bit", "Qwen3 4B Instruct 2507 (MLX 4-bit)",
         "mlx-community/Qwen3-4B-Instruct-2507-4bit", "50d427756c6b1b2fe0c0a10f67fbda1fc8e82c1b", "4-bit",
         PromptFormat::shared, std::nullopt, 0},
        {"llama-3.2-3b-instruct-4bit", "Llama 3.2 3B Instruct (MLX 4-bit)", "mlx-community/Llama-3.2-3B-Instruct-4bit",
         "7f0dc925e0d0afb0322d96f9255cfddf2ba5636e", "4-bit", PromptFormat::shared, std::nullopt, 0},
        {"phi-4-mini-instruct-4bit", "Phi-4-mini Instruct (MLX 4-bit)", "mlx-community/Phi-4-mini-instruct-4bit",
         "ac1c269cb4222a4e136a3d09edad301056c1f36a", "4-bit", PromptFormat::shared, std::nullopt, 0},
        {"hushwell-s1-mini", "Hushwell S1-mini (BF16, native prompt)", "hushwell/s1-mini",
         "88f6b15896c73bbb13a3b596e0afe8ea0d5150b4", "bf16", PromptFormat::s1Mini,
         "Apache 2.0 plus a naming clause (the model must keep the name \"S1-mini\" by \"Hushwell\")", 1447},
    };
    return specs;
}

// Members initialise in declaration order, so client_ already holds the client when
// downloadSource_ shares it; the client parameter itself has been moved from by then. The offline
// flag goes into downloadSource_ only, while load and prepareMeasured make sources of their own.
MLXCleaner::MLXCleaner(Spec spec, std::shared_ptr<ModelHubClient> client, bool offline, Services services)
    : spec_(std::move(spec)),
      client_(std::move(client)),
      downloadSource_(std::make_shared<HubDownloader>(client_, offline)),
      services_(std::move(services)) {
    // A repository id that does not parse leaves modelDirectory_ empty instead of failing the
    // construction.
    if (const std::optional<HubRepoId> repo = HubRepoId::parse(spec_.repo)) {
        modelDirectory_ = client_->cache().repoFolder(*repo);
    }
}

bool MLXCleaner::isDownloaded() const { return downloadSource_->isDownloaded(spec_.repo, spec_.revision); }

std::optional<std::string> MLXCleaner::revision() const {
    const std::optional<HubRepoId> repo = HubRepoId::parse(spec_.repo);
    if (!repo) return std::nullopt;
    // A commit hash is returned without looking at the cache, so a value here does not mean that
    // the snapshot is on disk; isDownloaded answers that.
    if (HubDownloader::isCommitHash(spec_.revision)) return spec_.revision;
    return client_->cache().resolveReference(*repo, spec_.revision);
}

bool MLXCleaner::isLoaded() const { return currentContainer() != nullptr; }

std::shared_ptr<ModelContainer> MLXCleaner::currentContainer() const {
    // The pointer is copied under the lock, and the copy keeps the model alive for its holder
    // after unload has cleared container_.
    std::lock_guard lock(containerMutex_);
    return container_;
}

ModelConfiguration MLXCleaner::modelConfiguration() const {
    // Starts from what the runtime knows about the repository and then sets the id and revision,
    // so that every resolve and load asks for the pinned commit.
    ModelConfiguration configuration = services_.runtime->configuration(spec_.repo);
    configuration.id = spec_.repo;
    configuration.revision = spec_.revision;
    return configuration;
}

std::optional<std::string> MLXCleaner::unavailableReason() const {
    return services_.runtime->unavailableReason(spec_.repo);
}

void MLXCleaner::requireRuntime() const {
    // Throws before the caller has fetched or loaded anything, which is why the callers run this
    // ahead of their first runtime task.
    if (std::optional<std::string> reason = unavailableReason()) throw CleanerError::unavailable(*reason);
}

std::shared_ptr<HubDownloader> MLXCleaner::downloader(bool offline) const {
    return std::make_shared<HubDownloader>(client_, offline);
}

Task<std::shared_ptr<ModelContainer>> MLXCleaner::loadContainer(std::shared_ptr<HubDownloader> source) {
    auto tokenizers = std::make_shared<FolderTokenizerLoader>(services_.tokenizers);
    // Wrapped so that a runtime error of kind unavailable reaches callers as the same CleanerError
    // that requireRuntime throws.
    auto loading = translatingUnavailable(
        services_.runtime->loadContainer(modelConfiguration(), std::move(source), std::move(tokenizers), false, {}));
    co_return co_await std::move(loading);
}

Task<> MLXCleaner::download(std::function<void(double)> progress) {
    co_await resumeOn(executor_);
    requireRuntime();
    // Uses downloadSource_, which carries the constructor's offline flag: a cleaner made offline
    // can only get the complete local snapshot or the unavailable error from it.
    auto resolving = services_.runtime->resolve(modelConfiguration(), downloadSource_, true, std::move(progress));
    co_await std::move(resolving);
}

Task<> MLXCleaner::load() {
    co_await resumeOn(executor_);
    // A loaded model is kept, so calling load again costs nothing.
    if (currentContainer()) co_return;
    requireRuntime();
    // Offline: the complete local snapshot or the not-downloaded error.
    auto loading = loadContainer(downloader(true));
    std::shared_ptr<ModelContainer> container = co_await std::move(loading);
    // Locked only after the await: no mutex is held across a suspension, and isLoaded or unload on
    // another thread need not wait for a long load.
    std::lock_guard lock(containerMutex_);
    container_ = std::move(container);
}

void MLXCleaner::unload() {
    {
        // The inner scope drops the reference and releases the lock before the runtime's cache is
        // cleared, so clearCache never runs with containerMutex_ held.
        std::lock_guard lock(containerMutex_);
        container_.reset();
    }
    services_.runtime->clearCache();
}

Task<PrepareTimings> MLXCleaner::prepareMeasured() {
    co_await resumeOn(executor_);
    if (currentContainer()) co_return PrepareTimings{0, 0, false};
    requireRuntime();
    // Read before the resolve, because afterwards the snapshot would be on disk in either case and
    // the question would have lost its meaning.
    const bool wasDownloaded = isDownloaded();
    // One online source serves both steps, so a snapshot that is missing can be fetched and the
    // load then finds it.
    const std::shared_ptr<HubDownloader> online = downloader(false);
    const Clock& clock = *services_.clock;

    const Clock::SteadyTime downloadStart = clock.uptime();
    auto resolving = services_.runtime->resolve(modelConfiguration(), online, false, {});
    co_await std::move(resolving);
    const Clock::Duration downloadTime = clock.uptime() - downloadStart;

    const Clock::SteadyTime loadStart = clock.uptime();
    auto loading = loadContainer(online);
    std::shared_ptr<ModelContainer> container = co_await std::move(loading);
    const Clock::Duration loadTime = clock.uptime() - loadStart;
    {
        std::lock_guard lock(containerMutex_);
        container_ = std::move(container);
    }
    // A snapshot that was already there reports 0 for the download, even though the resolve took a
    // moment. With 12.5 s of fetching and 3 s of loading the result is {12.5, 3, true}; with the
    // files present it is {0, 3, false}.
    co_return PrepareTimings{wasDownloaded ? 0.0 : seconds(downloadTime), seconds(loadTime), !wasDownloaded};
}

Task<CleanupResult> MLXCleaner::cleanMeasured(std::string text, CleanupContext context) {
    co_await resumeOn(executor_);
    // The model of this call, kept to its end even when unload() runs meanwhile.
    const std::shared_ptr<ModelContainer> container = currentContainer();
    if (!container) throw CleanerError::notPrepared(spec_.id);

    UserInput input;
    if (spec_.promptFormat == PromptFormat::s1Mini) {
        // The native S1-mini prompt takes only the text and its controls and has no place for a
        // transform's instructions, so the request is refused before any model work.
        if (context.transform) throw CleanerError::unavailable(spec_.displayName + " can't run text transforms.");
        input.chat = {{ChatMessage::Role::system, std::string(S1MiniPrompt::system)},
                      {ChatMessage::Role::user, S1MiniPrompt::user(text, context.s1Controls)}};
        // Only the S1-mini prompt sends this extra setting; the shared prompts leave
        // additionalContext as it was.
        input.additionalContext = Json{{"enable_thinking", false}};
    } else if (context.transform) {
        input.chat = {{ChatMessage::Role::system, systemPrompt(*context.transform)},
                      {ChatMessage::Role::user, TextTransforms::userMessage(text)}};
    } else {
        input.chat = {{ChatMessage::Role::system, CleanupPrompt::system(context)},
                      {ChatMessage::Role::user, CleanupPrompt::user(text, context)}};
    }

    const Clock& clock = *services_.clock;
    // The clock starts before the prompt is prepared, so both reported times include that
    // preparation.
    const Clock::SteadyTime start = clock.uptime();
    co_await checkCancellation();
    auto preparing = container->prepare(std::move(input));
    LanguageModelInput prepared = co_await std::move(preparing);
    // Checked again after the preparation, so that a call cancelled meanwhile does not start a
    // generation.
    co_await checkCancellation();

    const std::shared_ptr<const Tokenizer> tokenizer = container->tokenizer();
    // Counts the spoken text alone, without prompt or special tokens, because the output limit
    // should follow the length of what is being cleaned.
    const auto inputTokens = static_cast<std::int64_t>(tokenizer->encode(text, false).size());
    GenerateParameters parameters;
    parameters.maxTokens = CleanupLimits::maxOutputTokens(text, inputTokens);
    // Temperature 0 asks for the likeliest token at each step instead of a random draw, and topP
    // 1, topK 0 and minP 0 leave the sampling filters off.
    parameters.temperature = 0;
    parameters.topP = 1.0;
    parameters.topK = 0;
    parameters.minP = 0;
    parameters.repetitionContextSize = 20;
    parameters.presenceContextSize = 20;
    parameters.frequencyContextSize = 20;
    parameters.kvGroupSize = 64;
    parameters.quantizedKVStart = 0;
    const std::shared_ptr<GenerationStream> stream = container->generate(std::move(prepared), parameters);

    std::string output;
    std::optional<Clock::Duration> firstOutput;
    std::optional<GenerationInfo> info;
    bool truncated = false;
    std::exception_ptr failure;
    const std::stop_token stop = co_await currentStopToken();
    {
        // The callback owns a share of the stream, so it can cancel it from whichever thread
        // requests the stop. If the stop was already requested, it runs at once, during
        // construction. Leaving the scope unregisters it.
        std::stop_callback onStop(stop, [stream] { stream->cancel(); });
        try {
            while (true) {
                auto reading = stream->next();
                std::optional<GenerationEvent> event = co_await std::move(reading);
                if (!event) break;
                if (const auto* chunk = std::get_if<GeneratedChunk>(&*event)) {
                    output += chunk->text;
                    // Leading white space does not count as output: for the chunks "\n", " " and
                    // "Hi" the time is taken at "Hi".
                    if (!firstOutput && !text::trimWhiteSpace(output).empty()) firstOutput = clock.uptime() - start;
                } else if (const auto* report = std::get_if<GenerationInfo>(&*event)) {
                    info = *report;
                    // Only noted here; the loop goes on reading until the stream ends, and the
                    // error is thrown after the stream has finished.
                    if (report->stopReason == GenerationStopReason::length) truncated = true;
                }
            }
        } catch (...) {
            // Stored instead of handled on the spot because C++ forbids co_await inside a catch
            // block, and finished() must be awaited after a failure as well.
            failure = std::current_exception();
        }
        auto finishing = stream->finished();
        co_await std::move(finishing);
    }
    // The order matters: cancelling the stream may itself make it fail, and the caller should then
    // see the cancellation and not that side effect.
    if (stop.stop_requested()) throw CancellationError();
    if (failure) std::rethrow_exception(failure);
    const Clock::Duration total = clock.uptime() - start;
    // A text cut off at the token limit would silently lose its end, so it is never returned as a
    // result.
    if (truncated) throw CleanerError::outputTruncated();

    std::string finished;
    if (context.transform) {
        // A transform may legitimately change the length, so its output is sanitised against the
        // input and then checked for implausible length; a cleanup takes neither step.
        finished = TextTransforms::sanitize(output, text);
        if (CleanupLimits::isImplausiblyLong(finished, text)) throw CleanerError::outputTooLong();
    } else {
        finished = CleanupPrompt::sanitize(output);
    }
    std::optional<std::int64_t> outputTokens;
    std::optional<double> generationSeconds;
    if (info) {
        outputTokens = info->generationTokenCount;
        generationSeconds = info->generationSeconds;
    }
    // If nothing but white space came out, the time to first output falls back to the total. The
    // token count and generation time stay empty when the stream sent no info event.
    co_return CleanupResult(std::move(finished), seconds(firstOutput.value_or(total)), seconds(total), outputTokens,
                            generationSeconds);
}

}  // namespace quillbox
