#pragma once

// Vocabulary drawn from the editor the user dictates into: compound
// identifiers around the caret, the file and project named in the window
// title, and the names of the files the project's repository tracks. Each
// source is bounded by one deadline; a late source is left out.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "QuillboxCore/Speech/Deadlines.hpp"
#include "QuillboxCore/Speech/VocabularyBias.hpp"
#include "Support/Async/Clock.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "QuillboxCore/TextPipeline/BlendStage.hpp"
#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

struct EditorHints {
    EditorHints() = delete;

    static constexpr std::size_t maxTerms = 40;
    static constexpr std::size_t maxCursorTerms = 20;
    static constexpr std::size_t maxEverydayCompoundTerms = 10;
    static constexpr std::size_t minLength = 4;   // characters
    static constexpr std::size_t maxLength = 64;  // characters
    static constexpr Clock::Duration defaultDeadline = std::chrono::milliseconds(150);

    // ---- Window titles ----

    // How an editor's window title names the file and the project.
    enum class TitleStyle {
        vscode,  // file, project, then the editor's name
        xcode,   // project, file, optionally a part that reads "edited"
    };

    struct ParsedTitle {
        std::optional<std::string> file;     // as the title shows it, extension included
        std::optional<std::string> project;  // folder or workspace name

        bool operator==(const ParsedTitle&) const = default;
    };

    // The lower-case editor names a title may end with.
    static const WordSet& editorNames();

    static ParsedTitle parseTitle(std::string_view title, TitleStyle style);
    // One part of a title without its leading mark ("●", "•", "*"), its
    // bracketed notes at either end and a trailing "(Workspace…)" or
    // "(Untitled…)" note, trimmed of spaces and tabs.
    static std::string cleanTitlePart(std::string_view part);
    // No space, a "." that is not the first character, and 1 to 10 letters or
    // numbers after the last ".".
    static bool looksLikeFileName(std::string_view text);

    // ---- Terms ----

    // The 157 lower-case words common in program text.
    static const WordSet& stopWords();
    // The same words in their stored order.
    static const std::vector<std::string>& stopWordList();

    // Caret candidates: the code-shaped tokens nearest the caret first (the
    // text before it from its end, then the text after it from its start),
    // each once ignoring case, as first written.
    static std::vector<std::string> identifiers(const std::optional<std::string>& before,
                                                const std::optional<std::string>& after);
    // The name stems of one file: "src/Widget.test.ts" gives Widget, test.
    static std::vector<std::string> candidates(std::string_view fileName);
    // The name stems of many files, shallow paths first, hidden files skipped.
    static std::vector<std::string> nameCandidates(const std::vector<std::string>& paths);
    // The lower-case words an identifier is spoken as: parseJSONResponse
    // gives parse, json, response.
    static std::vector<std::string> spokenWords(std::string_view identifier);
    // The term a candidate makes, with its spoken form as the one alias when
    // it has several words; none for a candidate too short, too long, not
    // identifier-like, everyday, or (unless allowed) an everyday compound.
    static std::optional<VocabularyBias::Term> term(std::string_view candidate, bool allowEverydayCompound);
    // At most 40 terms: caret terms first (at most 20, of which at most 10
    // everyday compounds), then title terms, then file terms.
    static std::vector<VocabularyBias::Term> terms(const std::vector<std::string>& cursor,
                                                   const std::vector<std::string>& title,
                                                   const std::vector<std::string>& files);
    // Runs of letters, numbers, "_" and "-", trimmed of "_" and "-".
    static std::vector<std::string> tokens(std::string_view text);
    static bool looksLikeCode(std::string_view token);
    // Whether a lower-case word is a common English word, an ordinary word or
    // a stop word.
    static bool isEveryday(std::string_view word);

    // ---- Gathering ----

    // Keeps caret reads to one at a time: a reader that hangs keeps the gate
    // busy until it returns, and gatherings meanwhile skip the read.
    class ReadGate {
    public:
        ReadGate() = default;
        ReadGate(const ReadGate&) = delete;
        ReadGate& operator=(const ReadGate&) = delete;

        // The process-wide gate.
        static const std::shared_ptr<ReadGate>& shared();

        bool isBusy() const;
        // Marks a read as running; false (and nothing changes) when one already is.
        bool tryEnter();
        // Marks the read as ended.
        void clear();

    private:
        mutable std::mutex mutex_;
        bool running_ = false;
    };

    // Reads the text around the caret, bounded by the deadline it is given.
    // It blocks, so it runs on a pool thread, and it may outlive the
    // gathering: it must own what it uses.
    using CursorReader = std::function<std::optional<InsertionContext>(Clock::SteadyTime deadline)>;
    // Lists the project's file paths; it must end early once its task is
    // asked to stop, and must own what it uses.
    using FileLister = std::function<Task<std::vector<std::string>>()>;

    struct Input {
        // The caret texts the caller already knows, used for a side that no
        // fresh read delivers.
        std::optional<std::string> cursorBefore = std::nullopt;
        std::optional<std::string> cursorAfter = std::nullopt;
        std::optional<std::string> windowTitle = std::nullopt;
        // Without a style the title is not used.
        std::optional<TitleStyle> titleStyle = std::nullopt;
        // Without a reader no caret read is made.
        CursorReader readCursor = nullptr;
        FileLister files = nullptr;
        std::shared_ptr<ReadGate> readGate = ReadGate::shared();
    };

    // The terms of the editor, at most 40, gathered within the deadline on the
    // scheduler's clock; never fails. Late, failing and missing sources
    // contribute nothing. The caret read runs on `pool` while the title is
    // parsed and the files are listed on the calling task.
    static Task<std::vector<VocabularyBias::Term>> gather(Input input, Clock::Duration deadline, Scheduler& scheduler,
                                                          Executor& pool = ThreadPool::shared());

    // ---- Deadline helper ----

    // Runs the blocking work on a pool thread (never on the caller's
    // executor) and gives its value if it finished before the deadline, an
    // instant of the scheduler's steady clock; none otherwise. A deadline
    // already past runs `ifNotStarted` (when given) instead of the work. After
    // the deadline the work still runs to its end and its value is dropped;
    // it must own what it uses. An error of the work that ends it in time
    // passes through.
    template <class Work, class T = std::invoke_result_t<Work&>>
    static Task<std::optional<T>> runBlocking(Clock::SteadyTime until, std::function<void()> ifNotStarted, Work work,
                                              Scheduler& scheduler, Executor& pool = ThreadPool::shared()) {
        const Clock::Duration remaining = until - scheduler.clock().uptime();
        if (remaining <= Clock::Duration::zero()) {
            if (ifNotStarted) ifNotStarted();
            co_return std::nullopt;
        }
        co_return co_await detail::BlockingDeadlineAwaiter<T, Work>(remaining, std::move(work), scheduler, pool);
    }
};

}  // namespace quillbox
