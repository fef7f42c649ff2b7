#pragma once

#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "Support/Async/Executor.hpp"
#include "Support/Async/Observation.hpp"
#include "Support/Database/DatabaseConnection.hpp"

namespace quillbox {

namespace detail {
class PoolCore;
struct ObservationState;
}  // namespace detail

struct ObservationOptions {
    // Drop a value equal to the one delivered before.
    bool removeDuplicates = false;
};

// Connections to one database file: one writer and up to
// `maximumReaderCount` read-only readers, opened as they are needed.
//
// - write(): runs on the writer connection, one write at a time in strict
//   arrival order, each as one transaction begun with BEGIN IMMEDIATE. It
//   commits when the body returns and rolls back when it throws.
// - read(): runs on a reader connection inside one read transaction, so it
//   sees one consistent state of the file while the writer works; reads run
//   at the same time as one another and as the writer.
// - observe(): a fetch run again after each committed write that changed a
//   table the fetch read (the tables are those SQLite's authorizer reports
//   while its statements compile). Values go to the given executor, never
//   during the call that starts the observation.
//
// Every call is synchronous and may come from any thread. A write or read
// body must not start another write of the same pool on its thread: that is
// refused with a DatabaseError (SQLITE_MISUSE) instead of waiting forever.
class DatabasePool {
public:
    struct Configuration {
        std::size_t maximumReaderCount = 5;
    };

    // Opens the writer connection (creating the file when missing) in
    // write-ahead-log mode; throws DatabaseError when it cannot.
    explicit DatabasePool(const std::filesystem::path& path);
    DatabasePool(const std::filesystem::path& path, Configuration configuration);
    ~DatabasePool();
    DatabasePool(const DatabasePool&) = delete;
    DatabasePool& operator=(const DatabasePool&) = delete;

    const std::filesystem::path& path() const;

    template <class Body>
    auto write(Body&& body) {
        return run(std::forward<Body>(body), [this](auto&& job) { runWrite(job, true); });
    }

    // Runs on the writer, in turn with the writes, without a transaction of
    // its own (for work that manages its transactions itself).
    template <class Body>
    auto writeWithoutTransaction(Body&& body) {
        return run(std::forward<Body>(body), [this](auto&& job) { runWrite(job, false); });
    }

    template <class Body>
    auto read(Body&& body) {
        return run(std::forward<Body>(body), [this](auto&& job) { runRead(job); });
    }

    // Starts observing: `fetch` runs on a reader connection, off the calling
    // thread, at once and after each committed change of the tables it read;
    // each value goes to `onChange` on the executor, in order. A failing fetch
    // sends its error to `onError` on the executor, once, and ends the
    // observation. The returned handle stops it (cancel() or destruction, from
    // any thread); no value is delivered after that.
    template <class T>
    Observation observe(std::function<T(DatabaseConnection&)> fetch,
                                std::function<void(std::exception_ptr)> onError, std::function<void(T)> onChange,
                                Executor& executor = MainQueue::shared(), ObservationOptions options = {});

    // Blocks until every observation fetch queued so far (and any that these
    // queue in turn) has run and handed its value to its executor, and every
    // checkpoint asked for with checkpointSoon() has run.
    void flushObservations();

    // Writes that have arrived and wait for their turn (the one running is
    // not counted).
    std::size_t waitingWriteCount() const;

    // What the database lacked at opening of what its write-ahead log (or
    // the log it had) promised, as WriteAheadLogCheck tells it; none when it
    // lacked nothing that can be told.
    const std::optional<std::string>& openingLoss() const;

    // A passive checkpoint on the writer, in turn with the writes: copies
    // into the file what the log holds as far as no open read needs the log,
    // never waiting for a lock. Throws DatabaseError.
    void checkpoint();
    // The same checkpoint off the calling thread, without waiting for it:
    // it runs once the observation fetches already queued have read (they
    // may need the frames of the log that it would copy); a failure is
    // logged. Nothing runs after close().
    void checkpointSoon();

    // Closes every connection: the observations stop (no value is delivered
    // after this), the running write and reads end first, and the writer
    // closes last, which copies the log into the file and removes it when no
    // other process has the file open. Every later write and read throws
    // DatabaseError (SQLITE_MISUSE). Throws DatabaseError when SQLite cannot
    // close the writer. Closing again does nothing.
    void close();

private:
    template <class Body, class Runner>
    auto run(Body&& body, Runner&& runner) {
        using Result = std::invoke_result_t<Body&, DatabaseConnection&>;
        static_assert(!std::is_reference_v<Result>, "return values, not references into the connection");
        if constexpr (std::is_void_v<Result>) {
            std::function<void(DatabaseConnection&)> job = [&](DatabaseConnection& db) { body(db); };
            runner(job);
        } else {
            std::optional<Result> result;
            std::function<void(DatabaseConnection&)> job = [&](DatabaseConnection& db) { result.emplace(body(db)); };
            runner(job);
            return std::move(*result);
        }
    }

    void runWrite(const std::function<void(DatabaseConnection&)>& job, bool transaction);
    void runRead(const std::function<void(DatabaseConnection&)>& job);
    Observation startObservation(std::shared_ptr<detail::ObservationState> state);

    std::shared_ptr<detail::PoolCore> core_;
};

namespace detail {

// One running observation. `fetch` computes a value on a reader connection
// and returns the job that delivers it (empty when nothing is to be
// delivered).
struct ObservationState {
    std::function<std::function<void()>(DatabaseConnection&)> fetch;
    std::function<void(std::exception_ptr)> onError;
    Executor* executor = nullptr;
    std::atomic<bool> cancelled{false};
    bool started = false;  // touched by the fetching thread only
};

}  // namespace detail

template <class T>
Observation DatabasePool::observe(std::function<T(DatabaseConnection&)> fetch,
                                          std::function<void(std::exception_ptr)> onError,
                                          std::function<void(T)> onChange, Executor& executor,
                                          ObservationOptions options) {
    auto state = std::make_shared<detail::ObservationState>();
    std::weak_ptr<detail::ObservationState> weakState = state;
    auto previous = std::make_shared<std::optional<T>>();  // touched by the fetching thread only
    auto deliver = std::make_shared<std::function<void(T)>>(std::move(onChange));
    state->fetch = [fetch = std::move(fetch), deliver, previous, weakState,
                    options](DatabaseConnection& db) -> std::function<void()> {
        T value = fetch(db);
        if constexpr (std::equality_comparable<T>) {
            if (options.removeDuplicates) {
                if (*previous && **previous == value) return {};
                *previous = value;
            }
        }
        return [deliver, weakState, value = std::move(value)]() mutable {
            auto alive = weakState.lock();
            if (alive && !alive->cancelled.load()) (*deliver)(std::move(value));
        };
    };
    state->onError = std::move(onError);
    state->executor = &executor;
    return startObservation(std::move(state));
}

}  // namespace quillbox
