/*
 * Exercises a language model cleaner from its model table through loading, prompting, generation
 * and unloading, without a real model or network. The fixture joins a temporary cache folder, a
 * hub client with a dead address, a scripted runtime and a manual clock. A typical test writes a
 * snapshot, loads the cleaner, queues a generation, runs a clean and then reads the runtime's
 * recorded calls. Work without delays can be waited for directly; scripted delays need the task
 * started on the pool while the test thread moves the clock. Generations must be queued before the
 * clean that consumes them.
 */
#include "QuillboxCore/Cleanup/MLXCleaner.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "Platform/LanguageModelRuntime/Fake/FakeLanguageModelRuntime.hpp"
#include "Platform/LanguageModelRuntime/Linux/LinuxLanguageModelRuntime.hpp"
#include "Platform/ModelHub/Curl/CurlModelHubClient.hpp"
#include "QuillboxCore/Cleanup/CleanupPrompt.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "support/PromiseDelivery.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Generation = FakeLanguageModelRuntime::Generation;

// A task in flight: result receives its value or exception, and handle can ask it to stop. The
// future can be read once only, so drive() and a direct get() exclude each other.
template <class T>
struct Running {
    std::future<T> result;
    TaskHandle handle;
};

// Runs the task on the shared pool, with a stop handle.
template <class T>
Running<T> start(Task<T> task) {
    // The promise is shared because the spawned work outlives this call and fulfils it later from
    // a pool thread.
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    TaskHandle handle = spawn(ThreadPool::shared(), test::deliver(std::move(task), promise));
    return {std::move(result), handle};
}

// A request with fixed surroundings, so that only the transform and the controls vary. Without a
// transform it asks for an ordinary cleanup. "Ask Marlowe" is there to be found again in the
// prompt as a reference.
CleanupContext context(std::optional<TextTransform> transform = std::nullopt,
                       S1MiniControls controls = S1MiniControls::benchmark) {
    return CleanupContext({"Kestrel"}, "Mail", controls, CleanupLevel::medium, "Ask Marlowe", std::nullopt, false,
                          transform, false);
}

// Makes count distinct words separated by single spaces: words(3) is "w0 w1 w2". The output budget
// depends on this count.
std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " w" : "w") + std::to_string(i);
    return text;
}

class MLXCleanerTest : public ::testing::Test {
protected:
    MLXCleanerTest()
        // Nothing listens on port 1: a cleaner that tried the network would fail with the hub's error.
        : client_(std::make_shared<CurlModelHubClient>(
              CurlModelHubClient::Configuration{"http://127.0.0.1:1", cache_.path(), 5, 5})),
          runtime_(std::make_shared<FakeLanguageModelRuntime>(scheduler_)),
          tokenizers_(std::make_shared<FakeTokenizerLibrary>()) {}

    // Rows are picked by position, so reordering the model table changes which model the tests
    // use. TheModelTable pins the order: index 1 is the Gemma E4B row and index 5 the one with its
    // own prompt format.
    static const MLXCleaner::Spec& gemma() { return MLXCleaner::Spec::all()[1]; }
    static const MLXCleaner::Spec& s1() { return MLXCleaner::Spec::all()[5]; }

    // Builds a cleaner that is not loaded yet. Without a runtime argument it gets the fixture's
    // fake. tokenizers_ is read at the time of the call, so a test that replaces it must do so
    // first. The clock is passed as a plain pointer into scheduler_, so the cleaner must not
    // outlive the fixture.
    std::unique_ptr<MLXCleaner> make(const MLXCleaner::Spec& spec,
                                     std::shared_ptr<LanguageModelRuntime> runtime = nullptr) {
        return std::make_unique<MLXCleaner>(
            spec, client_, false,
            MLXCleaner::Services{runtime ? runtime : runtime_, tokenizers_, &scheduler_.clock()});
    }

    // Requires a valid repository id, since the parse result is dereferenced unchecked. The test
    // with a malformed id therefore doesn't call this.
    fs::path snapshotFolder(const MLXCleaner::Spec& spec) const {
        return client_->cache().snapshotFolder(*HubRepoId::parse(spec.repo), spec.revision).value();
    }

    // Creates the three files that make a snapshot count as complete. Their content is a mere
    // placeholder, because the fake runtime loads no weights. Calling it again just rewrites the
    // same files.
    void writeSnapshot(const MLXCleaner::Spec& spec) {
        const fs::path folder = snapshotFolder(spec);
        fs::create_directories(folder);
        for (const char* name : {"config.json", "tokenizer.json", "model.safetensors"}) std::ofstream(folder / name) << "{}";
    }

    // The snapshot has to be on disk before load(), which otherwise fails as not downloaded.
    // Waiting directly works as long as the runtime's script has no load delay; with one, nobody
    // would advance the clock.
    std::unique_ptr<MLXCleaner> loaded(const MLXCleaner::Spec& spec) {
        writeSnapshot(spec);
        auto cleaner = make(spec);
        blockingWait(cleaner->load());
        return cleaner;
    }

    // Moves the manual clock in steps while timers are pending, until the task ends.
    template <class T>
    T drive(Running<T>& running, Clock::Duration step = 100ms) {
        // Checks the result without blocking, since this thread is also the one that has to move
        // the clock.
        while (running.result.wait_for(0s) != std::future_status::ready) {
            // Time moves only while the task is waiting on a timer. Advancing while it is still
            // working towards its next delay would add time that the script doesn't contain and
            // spoil the measured seconds.
            if (scheduler_.pendingTimers() > 0) {
                scheduler_.advance(step);
            } else {
                std::this_thread::yield();
            }
        }
        // Rethrows whatever exception ended the task.
        return running.result.get();
    }

    // Returns once the task is suspended in a scripted delay, which proves that the generation has
    // begun. It has no time limit, so a generation without delays would make it spin forever.
    void waitForTimer() {
        while (scheduler_.pendingTimers() == 0) std::this_thread::yield();
    }

    // Declaration order matters: members are constructed from top to bottom, and the client takes
    // its path from cache_ and the runtime its timers from scheduler_. Both must therefore stay
    // above the pointers. Destruction runs in reverse, so they also go last.
    test::TempDir cache_;
    ManualScheduler scheduler_;
    std::shared_ptr<CurlModelHubClient> client_;
    std::shared_ptr<FakeLanguageModelRuntime> runtime_;
    std::shared_ptr<FakeTokenizerLibrary> tokenizers_;
};

TEST_F(MLXCleanerTest, TheModelTable) {
    const auto& specs = MLXCleaner::Spec::all();
    std::vector<std::string> ids;
    int withLicense = 0;
    for (const auto& spec : specs) {
        ids.push_back(spec.id);
        EXPECT_TRUE(HubDownloader::isCommitHash(spec.revision)) << spec.id;
        EXPECT_TRUE(HubRepoId::parse(spec.repo)) << spec.id;
        // Comparing two booleans checks both directions: the S1-mini row has its own format, and
        // no other row has it.
        EXPECT_EQ(spec.promptFormat == MLXCleaner::PromptFormat::s1Mini, spec.id == "hushwell-s1-mini");
        withLicense += spec.license.has_value();
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"gemma-4-e2b-it-4bit", "gemma-4-e4b-it-4bit", "qwen3-4b-instruct-2507-4bit",
                                             "llama-3.2-3b-instruct-4bit", "phi-4-mini-instruct-4bit",
                                             "hushwell-s1-mini"}));
    EXPECT_EQ(withLicense, 2);
    EXPECT_EQ(s1().license, "Apache 2.0 plus a naming clause (the model must keep the name \"S1-mini\" by \"Hushwell\")");
    EXPECT_EQ(s1().quantization, "bf16");
    EXPECT_EQ(gemma().downloadSizeMB, 5150);
    EXPECT_EQ(s1().downloadSizeMB, 1447);
    EXPECT_EQ(rawValue(MLXCleaner::PromptFormat::s1Mini), "s1Mini");
}

TEST_F(MLXCleanerTest, PropertiesFollowTheRow) {
    auto shared = make(gemma());
    EXPECT_EQ(shared->id(), "gemma-4-e4b-it-4bit");
    EXPECT_EQ(shared->displayName(), "Gemma 4 E4B it (MLX 4-bit)");
    EXPECT_TRUE(shared->usesSharedPrompt());
    EXPECT_FALSE(shared->usesNativeControls());
    EXPECT_TRUE(shared->timingsAreRepresentative());
    EXPECT_EQ(shared->license(), "Apache License 2.0");
    EXPECT_EQ(shared->modelDirectory(), cache_.path() / "models--mlx-community--gemma-4-e4b-it-4bit");
    EXPECT_EQ(shared->revision(), gemma().revision);
    EXPECT_FALSE(shared->isDownloaded());
    EXPECT_FALSE(shared->isLoaded());
    // The same cleaner changes its answer once the files appear, so the download state is looked
    // up on disk and not fixed at construction.
    writeSnapshot(gemma());
    EXPECT_TRUE(shared->isDownloaded());

    auto native = make(s1());
    EXPECT_FALSE(native->usesSharedPrompt());
    EXPECT_TRUE(native->usesNativeControls());

    // A named revision is the commit its cached reference points to.
    MLXCleaner::Spec named = gemma();
    named.revision = "main";
    // Without a refs file the name "main" can't be turned into a commit, so there is no revision,
    // although the snapshot folder already exists.
    EXPECT_EQ(make(named)->revision(), std::nullopt);
    const fs::path refs = cache_.path() / "models--mlx-community--gemma-4-e4b-it-4bit" / "refs";
    fs::create_directories(refs);
    // The file's content is the commit hash, which leads to the snapshot written above. That is
    // why isDownloaded() is true for the named revision without another writeSnapshot().
    std::ofstream(refs / "main") << gemma().revision;
    EXPECT_EQ(make(named)->revision(), gemma().revision);
    EXPECT_TRUE(make(named)->isDownloaded());

    MLXCleaner::Spec rejected = gemma();
    // The spaces make the id unparsable. The properties answer with nothing or false, and the
    // error is left to load().
    rejected.repo = "not a repository";
    auto bad = make(rejected);
    EXPECT_EQ(bad->modelDirectory(), std::nullopt);
    EXPECT_EQ(bad->revision(), std::nullopt);
    EXPECT_FALSE(bad->isDownloaded());
    try {
        blockingWait(bad->load());
        // Reached only when nothing was thrown. Without it, a call that wrongly succeeds would
        // skip the catch block and let the test pass.
        ADD_FAILURE() << "no error";
    } catch (const CleanerError& error) {
        EXPECT_EQ(error.kind(), CleanerError::Kind::failed);
        EXPECT_STREQ(error.what(), "Invalid Hugging Face repository id 'not a repository'");
    }
}

TEST_F(MLXCleanerTest, CleaningBeforeLoadingIsRefused) {
    auto cleaner = make(gemma());
    try {
        blockingWait(cleaner->cleanMeasured("hello", context()));
        ADD_FAILURE() << "no error";
    } catch (const CleanerError& error) {
        EXPECT_EQ(error, CleanerError::notPrepared("gemma-4-e4b-it-4bit"));
        EXPECT_STREQ(error.what(), "Cleaner 'gemma-4-e4b-it-4bit' used before prepare()");
    }
    // The refusal comes before the model is asked for anything.
    EXPECT_TRUE(runtime_->calls().generations.empty());
}

TEST_F(MLXCleanerTest, LoadsTheCompleteLocalSnapshotOnce) {
    auto cleaner = loaded(gemma());
    EXPECT_TRUE(cleaner->isLoaded());
    // A second load on a loaded cleaner must be a no-op; the counts below would otherwise be 2.
    blockingWait(cleaner->load());
    const auto calls = runtime_->calls();
    EXPECT_EQ(calls.loads, 1);
    EXPECT_EQ(calls.useLatestFlags, std::vector<bool>{false});
    ASSERT_EQ(calls.loadedFolders.size(), 1u);
    // The runtime receives the folder of the pinned commit, so the files on disk are what gets
    // loaded.
    EXPECT_EQ(calls.loadedFolders[0], snapshotFolder(gemma()));
    EXPECT_EQ(calls.loadedConfigurations[0].id, gemma().repo);
    EXPECT_EQ(calls.loadedConfigurations[0].revision, gemma().revision);
    EXPECT_EQ(calls.loadedConfigurations[0].filePatterns, (std::vector<std::string>{"*.safetensors", "*.json"}));
    ASSERT_EQ(tokenizers_->requests().size(), 1u);
    EXPECT_EQ(tokenizers_->requests()[0], std::make_pair(snapshotFolder(gemma()), true));
}

TEST_F(MLXCleanerTest, LoadingAnIncompleteSnapshotFailsWithoutDownloading) {
    auto cleaner = make(gemma());
    fs::create_directories(snapshotFolder(gemma()));
    // One of the three files is present, so the folder exists but the snapshot is incomplete. An
    // existing folder alone must not pass for a download.
    std::ofstream(snapshotFolder(gemma()) / "config.json") << "{}";
    try {
        blockingWait(cleaner->load());
        ADD_FAILURE() << "no error";
    } catch (const CleanerError& error) {
        // The kind is part of the proof that no download was tried, since an attempt would have
        // ended in a connection error from the hub client.
        EXPECT_EQ(error.kind(), CleanerError::Kind::unavailable);
        EXPECT_STREQ(error.what(), "mlx-community/gemma-4-e4b-it-4bit is not downloaded");
    }
    EXPECT_FALSE(cleaner->isLoaded());
    EXPECT_TRUE(runtime_->calls().loadedFolders.empty());
}

TEST_F(MLXCleanerTest, OnLinuxTheRuntimeIsUnavailable) {
    auto linuxRuntime = std::make_shared<LinuxLanguageModelRuntime>();
    // Replaces the fake with the Linux runtime for this cleaner only; the cache and the hub client
    // stay the same.
    auto cleaner = make(gemma(), linuxRuntime);
    const std::string reason = linuxRuntime->unavailableReason(gemma().repo).value();
    EXPECT_NE(reason.find("Linux"), std::string::npos);
    EXPECT_EQ(cleaner->displayName(), "Gemma 4 E4B it (MLX 4-bit) (unavailable on Linux)");
    // The runtime's reason comes first, whether the snapshot is on disk or not.
    for (bool downloaded : {false, true}) {
        if (downloaded) writeSnapshot(gemma());
        // Two entry points in two disk states make four attempts, and each must give the same
        // reason. The second pass writes the snapshot, so the refusal can't be explained by
        // missing files.
        for (int call = 0; call < 2; ++call) {
            try {
                if (call == 0) {
                    blockingWait(cleaner->load());
                } else {
                    blockingWait(cleaner->prepareMeasured());
                }
                ADD_FAILURE() << "no error";
            } catch (const CleanerError& error) {
                EXPECT_EQ(error, CleanerError::unavailable(reason)) << downloaded << call;
            }
            EXPECT_FALSE(cleaner->isLoaded());
        }
    }
    // The runtime on its own refuses before it asks its downloader.
    try {
        blockingWait(linuxRuntime->loadContainer(linuxRuntime->configuration(gemma().repo), nullptr, nullptr, false, {}));
        ADD_FAILURE() << "no error";
    } catch (const LanguageModelRuntimeError& error) {
        EXPECT_EQ(error.kind(), LanguageModelRuntimeError::Kind::unavailable);
    }

    // Nor is there a tokenizer library.
    try {
        blockingWait(LinuxTokenizerLibrary().tokenizer(snapshotFolder(gemma()), true));
        ADD_FAILURE() << "no error";
    } catch (const TokenizerLibraryError& error) {
        EXPECT_EQ(error.kind(), TokenizerLibraryError::Kind::unavailable);
    }
}

TEST_F(MLXCleanerTest, SharedPromptCleanSendsTheCleanupPromptAndSanitizesTheAnswer) {
    auto cleaner = loaded(gemma());
    // The answer arrives in pieces with the tags in chunks of their own, so they can be stripped
    // only after the chunks are joined. The token count and the seconds come from the final report
    // and must reach the result unchanged.
    runtime_->addGeneration(Generation::chunks({"\n<transcript>\n", "Meet at four.", "\n</transcript>\n\n"},
                                               GenerationStopReason::stop, 7, 0.5));
    const CleanupContext request = context();
    const CleanupResult result = blockingWait(cleaner->cleanMeasured("meet at three no four", request));
    EXPECT_EQ(result.text, "Meet at four.");
    EXPECT_EQ(result.outputTokens, 7);
    EXPECT_EQ(result.generationSeconds, 0.5);

    const auto calls = runtime_->calls();
    ASSERT_EQ(calls.prepared.size(), 1u);
    const UserInput& input = calls.prepared[0];
    ASSERT_EQ(input.chat.size(), 2u);
    // The same request object builds the expected prompts, so the test follows changes in the
    // prompt's wording and checks only that it is passed on in the right roles.
    EXPECT_EQ(input.chat[0], (ChatMessage{ChatMessage::Role::system, CleanupPrompt::system(request)}));
    EXPECT_EQ(input.chat[1], (ChatMessage{ChatMessage::Role::user, CleanupPrompt::user("meet at three no four", request)}));
    EXPECT_NE(input.chat[1].content.find("<reference>"), std::string::npos) << "the hint Marlowe";
    EXPECT_EQ(input.additionalContext, std::nullopt);
    EXPECT_EQ(input.tools, std::nullopt);

    ASSERT_EQ(calls.generations.size(), 1u);
    const GenerateParameters& parameters = calls.generations[0];
    GenerateParameters expected;
    expected.maxTokens = 74;  // five words and five tokens: max(3 × 5 + 48, 2 × 5 + 64)
    // Temperature 0 makes the model take the likeliest token at each step, so a cleanup doesn't
    // vary through sampling.
    expected.temperature = 0;
    expected.topP = 1.0;
    expected.topK = 0;
    expected.minP = 0;
    EXPECT_EQ(parameters, expected);
    // The optional settings were left at their defaults in expected, so the comparison above would
    // still hold if a default changed. These lines pin them to none.
    EXPECT_EQ(parameters.maxKVSize, std::nullopt);
    EXPECT_EQ(parameters.kvBits, std::nullopt);
    EXPECT_EQ(parameters.repetitionPenalty, std::nullopt);
}

TEST_F(MLXCleanerTest, OutputBudgetFollowsTheInputSize) {
    struct Case {
        const char* name;
        std::string text;
        std::function<std::vector<int>(std::string_view)> encoder;
        std::int64_t limit;
    };
    const auto fourteen = [](std::string_view) { return std::vector<int>(14, 7); };
    // The budget is the larger of 3 × words + 48 and 2 × tokens + 64, with a ceiling of 16384. Ten
    // words with 14 tokens give max(78, 92) = 92, and with ten tokens max(78, 84) = 84. Forty
    // words with five tokens give max(168, 74) = 168. For 6000 words the first term is 18048, so
    // the ceiling applies. With no encoder, the fake counts one token per word.
    const std::vector<Case> cases = {
        {"10 words, 14 tokens", words(10), fourteen, 92},
        {"10 words, 10 tokens", words(10), nullptr, 84},
        {"words weigh more than tokens", words(40), [](std::string_view) { return std::vector<int>(5, 1); }, 168},
        {"6000 words", words(6000), nullptr, 16384},
    };
    for (const Case& c : cases) {
        // Must come before make(), which hands the current library to the cleaner.
        tokenizers_ = std::make_shared<FakeTokenizerLibrary>(FakeTokenizerLibrary::Script{true, c.encoder, std::nullopt});
        // A fresh runtime for each row keeps its record at a single generation, so index 0 is the
        // row's own.
        auto runtime = std::make_shared<FakeLanguageModelRuntime>(scheduler_);
        auto cleaner = make(gemma(), runtime);
        writeSnapshot(gemma());
        blockingWait(cleaner->load());
        runtime->addGeneration(Generation::chunks({"ok"}, GenerationStopReason::stop));
        blockingWait(cleaner->cleanMeasured(c.text, context()));
        ASSERT_EQ(runtime->calls().generations.size(), 1u) << c.name;
        EXPECT_EQ(runtime->calls().generations[0].maxTokens, c.limit) << c.name;
    }
}

TEST_F(MLXCleanerTest, S1MiniSendsTheControlLineAndRefusesTransforms) {
    auto cleaner = loaded(s1());
    runtime_->addGeneration(Generation::chunks({"Hello."}, GenerationStopReason::stop));
    EXPECT_EQ(blockingWait(cleaner->cleanMeasured("Hello", context())).text, "Hello.");
    auto calls = runtime_->calls();
    ASSERT_EQ(calls.prepared.size(), 1u);
    EXPECT_EQ(calls.prepared[0].chat,
              (std::vector<ChatMessage>{{ChatMessage::Role::system, std::string(S1MiniPrompt::system)},
                                        {ChatMessage::Role::user, S1MiniPrompt::controlLine() + "\nHello"}}));
    // This model's prompt format also passes a template setting that turns thinking off; the
    // shared prompt sends no additional context.
    EXPECT_EQ(calls.prepared[0].additionalContext, (Json{{"enable_thinking", false}}));

    try {
        // The cleaner is loaded, so the refusal comes from the transform alone. No generation is
        // queued because none may be consumed.
        blockingWait(cleaner->cleanMeasured("Hello", context(TextTransform::shorter)));
        ADD_FAILURE() << "no error";
    } catch (const CleanerError& error) {
        EXPECT_EQ(error.kind(), CleanerError::Kind::unavailable);
        EXPECT_STREQ(error.what(), "Hushwell S1-mini (BF16, native prompt) can't run text transforms.");
    }
    // The counts are still 1 from the first clean, so the request was turned down before its input
    // was prepared.
    calls = runtime_->calls();
    EXPECT_EQ(calls.prepared.size(), 1u) << "nothing sent to the model";
    EXPECT_EQ(calls.generations.size(), 1u);
}

TEST_F(MLXCleanerTest, TransformsUseTheirOwnPromptAndAreCheckedForLength) {
    auto cleaner = loaded(gemma());
    // Its 21 characters set the length limit used further down, so another text would need new
    // numbers there.
    const std::string text = "me and him goes there";
    runtime_->addGeneration(Generation::chunks({"He and I go there."}, GenerationStopReason::stop));
    EXPECT_EQ(blockingWait(cleaner->cleanMeasured(text, context(TextTransform::fixGrammar))).text, "He and I go there.");
    const auto calls = runtime_->calls();
    ASSERT_EQ(calls.prepared.size(), 1u);
    EXPECT_EQ(calls.prepared[0].chat,
              (std::vector<ChatMessage>{{ChatMessage::Role::system, systemPrompt(TextTransform::fixGrammar)},
                                        {ChatMessage::Role::user, "<text>\n" + text + "\n</text>"}}));

    // 4 × 21 + 200 = 284 characters are allowed; 285 are too many.
    runtime_->addGeneration(Generation::chunks({std::string(284, 'a')}, GenerationStopReason::stop));
    EXPECT_EQ(blockingWait(cleaner->cleanMeasured(text, context(TextTransform::shorter))).text.size(), 284u);
    runtime_->addGeneration(Generation::chunks({std::string(285, 'a')}, GenerationStopReason::stop));
    // The lambda turns the outcome into a kind that can be compared. If nothing is thrown it
    // returns failed, which differs from the expected kind, so a result that is wrongly accepted
    // fails the test too.
    EXPECT_EQ(
        [&] {
            try {
                blockingWait(cleaner->cleanMeasured(text, context(TextTransform::shorter)));
            } catch (const CleanerError& error) {
                return error.kind();
            }
            return CleanerError::Kind::failed;
        }(),
        CleanerError::Kind::outputTooLong);

    // A cleanup (no transform) is not judged for length here.
    runtime_->addGeneration(Generation::chunks({std::string(2000, 'a')}, GenerationStopReason::stop));
    // 2000 is far above the 284 characters that a transform of the same text may return.
    EXPECT_EQ(blockingWait(cleaner->cleanMeasured(text, context())).text.size(), 2000u);
}

TEST_F(MLXCleanerTest, StopReasonsAndMissingReports) {
    auto cleaner = loaded(gemma());
    struct Case {
        const char* name;
        Generation generation;
        std::optional<std::string> text;  // none: the truncated error
        std::optional<std::int64_t> tokens;
    };
    // A generation that ends after its text without a final report. The text still counts, but the
    // token number stays unknown.
    Generation withoutReport;
    withoutReport.steps.push_back({GeneratedChunk{"Fine."}, {}});
    Generation toolCall = Generation::chunks({"Fine."}, GenerationStopReason::stop, 3);
    // Placed first, so the tool call arrives before any text and must neither end the stream nor
    // leak into the answer.
    toolCall.steps.insert(toolCall.steps.begin(), {GeneratedToolCall{"lookup", Json::object()}, {}});
    const std::vector<Case> cases = {
        {"stop", Generation::chunks({"Fine", "."}, GenerationStopReason::stop, 2), "Fine.", 2},
        {"length limit, with text", Generation::chunks({"Fine", " and"}, GenerationStopReason::length, 92),
         std::nullopt, std::nullopt},
        {"no report", withoutReport, "Fine.", std::nullopt},
        {"tool calls are ignored", toolCall, "Fine.", 3},
    };
    // Both outcomes are covered in either direction: a row without text fails if a result comes
    // back, because text never equals nullopt, and a row with text fails if an error is thrown. On
    // a length stop the partial "Fine and" is thrown away and not returned.
    for (const Case& c : cases) {
        runtime_->addGeneration(c.generation);
        try {
            const CleanupResult result = blockingWait(cleaner->cleanMeasured("fine", context()));
            EXPECT_EQ(result.text, c.text) << c.name;
            EXPECT_EQ(result.outputTokens, c.tokens) << c.name;
        } catch (const CleanerError& error) {
            EXPECT_FALSE(c.text) << c.name << ": " << error.what();
            EXPECT_EQ(error, CleanerError::outputTruncated()) << c.name;
        }
    }

    Generation broken = Generation::chunks({"Fi"}, GenerationStopReason::stop);
    // Drops the last step, so the stream breaks off with the error after "Fi".
    broken.steps.pop_back();
    broken.error = "the device was lost";
    runtime_->addGeneration(broken);
    try {
        blockingWait(cleaner->cleanMeasured("fine", context()));
        // The runtime's own error type must come through as it is, not wrapped in a CleanerError,
        // and the partial text is lost.
        ADD_FAILURE() << "no error";
    } catch (const LanguageModelRuntimeError& error) {
        EXPECT_STREQ(error.what(), "the device was lost");
    }
}

TEST_F(MLXCleanerTest, FirstOutputIsTheFirstVisibleText) {
    auto cleaner = loaded(gemma());
    Generation timed;
    // The delay comes before its chunk, so the times add up: the blanks arrive at 0.1 and 0.2 s,
    // "Hi" at 0.3 s and the rest at 0.5 s. The first output is therefore 0.3 s, not 0.1 s.
    timed.steps = {{GeneratedChunk{" "}, 100ms},
                   {GeneratedChunk{"\n"}, 100ms},
                   {GeneratedChunk{"Hi"}, 100ms},
                   {GeneratedChunk{" there."}, 200ms},
                   {GenerationInfo{}, {}}};
    runtime_->addGeneration(timed);
    auto running = start(cleaner->cleanMeasured("hi there", context()));
    const CleanupResult result = drive(running);
    EXPECT_EQ(result.text, "Hi there.");
    EXPECT_DOUBLE_EQ(result.firstOutputSeconds, 0.3);
    EXPECT_DOUBLE_EQ(result.totalSeconds, 0.5);

    Generation blank;
    // Only whitespace, so there is no visible text to time. The first output then falls back to
    // the total, 0.1 + 0.1 = 0.2 s, and the empty text is a result and not an error.
    blank.steps = {{GeneratedChunk{" "}, 100ms}, {GeneratedChunk{"\n\n"}, 100ms}};
    runtime_->addGeneration(blank);
    auto silent = start(cleaner->cleanMeasured("hi there", context()));
    const CleanupResult empty = drive(silent);
    EXPECT_EQ(empty.text, "");
    EXPECT_DOUBLE_EQ(empty.totalSeconds, 0.2);
    EXPECT_DOUBLE_EQ(empty.firstOutputSeconds, empty.totalSeconds);
}

TEST_F(MLXCleanerTest, PrepareReportsItsTimings) {
    writeSnapshot(gemma());
    auto script = FakeLanguageModelRuntime::Script{};
    // The fake waits on the manual clock for this long, which makes the load time exact.
    script.loadDelay = 250ms;
    runtime_->setScript(script);
    auto cleaner = make(gemma());
    auto running = start(cleaner->prepareMeasured());
    // A step as long as the delay ends it in one move, so the measured load is exactly 0.25 s.
    EXPECT_EQ(drive(running, 250ms), (PrepareTimings{0, 0.25, false}));
    EXPECT_TRUE(cleaner->isLoaded());
    const auto calls = runtime_->calls();
    EXPECT_EQ(calls.resolves, 1);
    EXPECT_EQ(calls.loads, 1);
    // Two flags for one prepare: one from resolving the snapshot and one from loading it. Neither
    // asks for the latest version.
    EXPECT_EQ(calls.useLatestFlags, (std::vector<bool>{false, false}));

    // Loaded already: nothing to do.
    EXPECT_EQ(blockingWait(cleaner->prepareMeasured()), (PrepareTimings{0, 0, false}));
    EXPECT_EQ(runtime_->calls().loads, 1);
    // The TextCleaner side drops the timings.
    blockingWait(cleaner->prepare());
    EXPECT_EQ(runtime_->calls().loads, 1);
}

TEST_F(MLXCleanerTest, UnloadDuringACleanLetsItFinish) {
    auto cleaner = loaded(gemma());
    Generation slow;
    slow.steps = {{GeneratedChunk{"Done."}, 100ms}, {GenerationInfo{}, {}}};
    runtime_->addGeneration(slow);
    auto running = start(cleaner->cleanMeasured("done", context()));
    // Needed before unload(): otherwise the model could be gone before the clean has started, and
    // it would be refused instead of finishing.
    waitForTimer();
    cleaner->unload();
    // The cleaner counts as unloaded at once, although the running clean still holds what it
    // needs.
    EXPECT_FALSE(cleaner->isLoaded());
    EXPECT_EQ(runtime_->calls().clearCaches, 1);
    EXPECT_EQ(drive(running).text, "Done.");
    // The refusal applies only to calls made after the unload, through both entry points.
    EXPECT_THROW(blockingWait(cleaner->cleanMeasured("again", context())), CleanerError);
    EXPECT_THROW(blockingWait(cleaner->clean("again", context())), CleanerError);
}

TEST_F(MLXCleanerTest, CancellingTheCallerStopsTheGeneration) {
    auto cleaner = loaded(gemma());
    Generation slow;
    // The clock is never moved in this test, so these delays can't run out. Only the stop request
    // can end the wait.
    slow.steps = {{GeneratedChunk{"Never"}, 10s}, {GeneratedChunk{" seen."}, 10s}, {GenerationInfo{}, {}}};
    runtime_->addGeneration(slow);
    auto running = start(cleaner->cleanMeasured("never seen", context()));
    waitForTimer();
    running.handle.requestStop();
    // Waits on the future directly instead of using drive(), which would advance the clock and let
    // the generation finish normally.
    EXPECT_THROW(running.result.get(), CancellationError);
    const auto calls = runtime_->calls();
    // One generation is both cancelled and finished: the caller gets its exception only after the
    // generation has wound down, so nothing is left running on the model.
    EXPECT_EQ(calls.cancelledGenerations, 1);
    EXPECT_EQ(calls.finishedGenerations, 1) << "the generation task is waited for";
    EXPECT_TRUE(cleaner->isLoaded());

    // The cleaner goes on serving.
    runtime_->addGeneration(Generation::chunks({"Next."}, GenerationStopReason::stop));
    EXPECT_EQ(blockingWait(cleaner->cleanMeasured("next", context())).text, "Next.");
}

}  // namespace
}  // namespace quillbox
