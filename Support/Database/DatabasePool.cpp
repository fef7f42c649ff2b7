#include "Support/Database/DatabasePool.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Support/Database/WriteAheadLogCheck.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox {

namespace detail {

// ---- PoolCore ----

class PoolCore {
public:
    PoolCore(std::filesystem::path path, DatabasePool::Configuration configuration)
        : path_(std::move(path)), configuration_(configuration), filesBefore_(path_),
          writer_(path_, DatabaseConnection::Options{.readOnly = false, .writeAheadLog = true}) {
        if (configuration_.maximumReaderCount == 0) configuration_.maximumReaderCount = 1;
        writer_.setCommitObserver([this](const TableSet& tables) { publishCommit(tables); });
        sqlite3_busy_handler(writer_.handle(), &PoolCore::writerBusy, this);
        try {
            openingLoss_ = filesBefore_.lossAfterOpening(writer_);
        } catch (const DatabaseError& error) {
            // A file that takes no writes cannot be checkpointed; its
            // writes fail on their own.
            Log::category("database")->warn("could not compare {} with its write-ahead log: {}", path_.string(),
                                            error.what());
        }
    }

    ~PoolCore() { stopWorker(); }

    const std::filesystem::path& path() const { return path_; }
    const std::optional<std::string>& openingLoss() const { return openingLoss_; }

    void checkpoint() {
        runWrite([](DatabaseConnection& db) { db.checkpointPassively(); }, false);
    }

    // On the worker, after the fetches queued before it: a fetch that began
    // before the latest commit reads an older state, whose frames the
    // checkpoint must leave in the log while it runs.
    void checkpointSoon() {
        enqueue([this] {
            try {
                checkpoint();
            } catch (const std::exception& error) {
                Log::category("database")->warn("checkpoint of {} failed: {}", path_.string(), error.what());
            }
        });
    }

    // The observations stop first (their first fetch takes a writer turn);
    // then the running write and reads end, the readers close, and the
    // writer closes last: only a connection that can write copies the log
    // into the file and removes it.
    void close() {
        if (writingThread() == this) throw DatabaseError(SQLITE_MISUSE, "the database was closed inside its own write");
        stopWorker();
        Turn turn(*this);
        if (closed_.exchange(true)) return;
        {
            std::unique_lock lock(readersMutex_);
            readerAvailable_.wait(lock, [&] { return idleReaders_.size() == openReaders_; });
            idleReaders_.clear();
            openReaders_ = 0;
        }
        readerAvailable_.notify_all();
        writer_.close();
    }

    // The writer's turns: a ticket queue, so that writes run in the order
    // they arrived. A commit is announced to the observations before its turn
    // ends, so whoever holds a turn sees every earlier commit announced.
    class Turn {
    public:
        explicit Turn(PoolCore& core) : core_(core) {
            std::unique_lock lock(core_.writeMutex_);
            std::uint64_t ticket = core_.nextTicket_++;
            core_.writeTurn_.wait(lock, [&] { return core_.nowServing_ == ticket; });
            core_.running_ = true;
        }
        ~Turn() {
            {
                std::lock_guard lock(core_.writeMutex_);
                core_.running_ = false;
                ++core_.nowServing_;
            }
            core_.writeTurn_.notify_all();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        PoolCore& core_;
    };

    void runWrite(const std::function<void(DatabaseConnection&)>& job, bool transaction) {
        if (writingThread() == this) {
            throw DatabaseError(SQLITE_MISUSE, "a write was started inside a write of the same database");
        }
        Turn turn(*this);
        if (closed_.load()) throw closedError();
        struct Writing {
            const PoolCore* outer = writingThread();
            explicit Writing(const PoolCore* core) { writingThread() = core; }
            ~Writing() { writingThread() = outer; }
        } writing(this);

        readStartEventsSeen_ = readStartEvents_.load();
        if (!transaction) {
            job(writer_);
            return;
        }
        writer_.execute("BEGIN IMMEDIATE");
        try {
            job(writer_);
            writer_.execute("COMMIT");
        } catch (...) {
            rollback(writer_);
            throw;
        }
    }

    void runRead(const std::function<void(DatabaseConnection&)>& job) {
        ReaderLease reader(*this);
        try {
            beginSnapshot(*reader);
            job(*reader);
            reader->execute("COMMIT");
        } catch (...) {
            rollback(*reader);
            throw;
        }
    }

    void addObservation(std::shared_ptr<ObservationState> state) { enqueue([this, state] { fetch(state); }); }

    void removeObservation(const ObservationState* state) {
        std::lock_guard lock(observersMutex_);
        std::erase_if(observers_, [&](const Registered& entry) { return entry.state.get() == state; });
    }

    std::size_t waitingWrites() const {
        std::lock_guard lock(writeMutex_);
        std::uint64_t inside = running_ ? 1 : 0;
        return static_cast<std::size_t>(nextTicket_ - nowServing_ - inside);
    }

    void flush() {
        std::unique_lock lock(workMutex_);
        workIdle_.wait(lock, [&] { return jobs_.empty() && !busy_; });
    }

private:
    static DatabaseError closedError() { return DatabaseError(SQLITE_MISUSE, "the database is closed"); }

    void stopWorker() {
        {
            std::lock_guard lock(workMutex_);
            stopping_ = true;
        }
        workChanged_.notify_all();
        if (worker_.joinable()) worker_.join();
        // Jobs that never ran leave nothing to wait for.
        std::lock_guard lock(workMutex_);
        jobs_.clear();
        workIdle_.notify_all();
    }

    struct Registered {
        std::shared_ptr<ObservationState> state;
        TableSet region;  // empty: not known, any change counts
        // Until the first fetch has told which tables it reads, the commits
        // made after its snapshot are kept here.
        bool awaitingRegion = true;
        std::vector<TableSet> commitsSinceSnapshot;
    };

    // A reader that starts a read transaction just as the writer updates the
    // write-ahead-log index may hold the WAL write lock for a moment to read
    // the index again. The writer has no busy timeout, so that a lock held by
    // another process fails at once; it waits only when one of our own
    // readers was starting since its previous attempt (the lock may have
    // been released between the failed attempt and this check).
    struct StartingRead {
        PoolCore& core;
        explicit StartingRead(PoolCore& c) : core(c) {
            core.readStartEvents_.fetch_add(1);
            core.startingReads_.fetch_add(1);
        }
        ~StartingRead() {
            core.startingReads_.fetch_sub(1);
            core.readStartEvents_.fetch_add(1);
        }
    };

    static int writerBusy(void* context, int attempts) {
        auto* core = static_cast<PoolCore*>(context);
        std::uint64_t events = core->readStartEvents_.load();
        bool ours = core->startingReads_.load() > 0 || events != core->readStartEventsSeen_;
        core->readStartEventsSeen_ = events;
        if (!ours || attempts > 2000) return 0;
        if (attempts < 64) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return 1;
    }

    static const PoolCore*& writingThread() {
        thread_local const PoolCore* current = nullptr;
        return current;
    }

    static void rollback(DatabaseConnection& db) {
        if (!db.isInsideTransaction()) return;
        try {
            db.execute("ROLLBACK");
        } catch (const std::exception& error) {
            Log::category("database")->error("rollback failed: {}", error.what());
        }
    }

    // A reader connection borrowed from the pool for one read.
    class ReaderLease {
    public:
        explicit ReaderLease(PoolCore& core) : core_(core), reader_(core.acquireReader()) {}
        ~ReaderLease() { core_.releaseReader(std::move(reader_)); }
        ReaderLease(const ReaderLease&) = delete;
        ReaderLease& operator=(const ReaderLease&) = delete;
        DatabaseConnection& operator*() { return *reader_; }
        DatabaseConnection* operator->() { return reader_.get(); }

    private:
        PoolCore& core_;
        std::unique_ptr<DatabaseConnection> reader_;
    };

    // Begins a read transaction and takes its snapshot at once (a read
    // transaction starts with its first statement).
    void beginSnapshot(DatabaseConnection& reader) {
        StartingRead starting(*this);
        reader.execute("BEGIN DEFERRED");
        reader.execute("PRAGMA schema_version");
    }

    std::unique_ptr<DatabaseConnection> acquireReader() {
        {
            std::unique_lock lock(readersMutex_);
            readerAvailable_.wait(lock, [&] {
                return closed_.load() || !idleReaders_.empty() || openReaders_ < configuration_.maximumReaderCount;
            });
            if (closed_.load()) throw closedError();
            if (!idleReaders_.empty()) {
                auto reader = std::move(idleReaders_.back());
                idleReaders_.pop_back();
                return reader;
            }
            ++openReaders_;
        }
        try {
            StartingRead starting(*this);
            return std::make_unique<DatabaseConnection>(path_, DatabaseConnection::Options{.readOnly = true});
        } catch (...) {
            {
                std::lock_guard lock(readersMutex_);
                --openReaders_;
            }
            readerAvailable_.notify_one();
            throw;
        }
    }

    void releaseReader(std::unique_ptr<DatabaseConnection> reader) {
        {
            std::lock_guard lock(readersMutex_);
            idleReaders_.push_back(std::move(reader));
        }
        // close() waits for every reader to come back.
        readerAvailable_.notify_all();
    }

    // Runs on the writer's thread, inside its turn, right after a commit: the
    // fetches it queues run in commit order.
    void publishCommit(const TableSet& tables) {
        std::lock_guard lock(observersMutex_);
        for (auto& entry : observers_) {
            if (entry.awaitingRegion) {
                entry.commitsSinceSnapshot.push_back(tables);
            } else if (touches(entry.region, tables)) {
                auto state = entry.state;
                enqueue([this, state] { fetch(state); });
            }
        }
    }

    static bool touches(const TableSet& region, const TableSet& changed) {
        if (region.empty()) return true;
        for (const auto& table : changed) {
            if (region.count(table)) return true;
        }
        return false;
    }

    // Runs on the worker thread. The first fetch of an observation takes its
    // snapshot inside a writer turn and registers the observation there: every
    // commit is then either in that snapshot or announced to the observation
    // afterwards, never both and never neither.
    void fetch(const std::shared_ptr<ObservationState>& state) {
        if (state->cancelled.load()) return;
        std::function<void()> delivery;
        TableSet region;
        std::exception_ptr failure;
        try {
            ReaderLease reader(*this);
            try {
                if (!state->started) {
                    Turn turn(*this);
                    beginSnapshot(*reader);
                    std::lock_guard lock(observersMutex_);
                    observers_.push_back(Registered{state, {}, true, {}});
                    state->started = true;
                } else {
                    beginSnapshot(*reader);
                }
                reader->startTrackingReads();
                try {
                    delivery = state->fetch(*reader);
                } catch (...) {
                    reader->stopTrackingReads();
                    throw;
                }
                region = reader->stopTrackingReads();
                reader->execute("COMMIT");
            } catch (...) {
                rollback(*reader);
                throw;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // A failure ends the observation: reported once, nothing follows.
            removeObservation(state.get());
            state->executor->post([state, error = std::move(failure)] {
                if (!state->cancelled.exchange(true) && state->onError) state->onError(error);
            });
            return;
        }
        {
            std::lock_guard lock(observersMutex_);
            auto found = std::find_if(observers_.begin(), observers_.end(),
                                      [&](const Registered& entry) { return entry.state == state; });
            if (found == observers_.end()) return;  // cancelled meanwhile
            found->region = region;
            if (found->awaitingRegion) {
                found->awaitingRegion = false;
                for (const auto& tables : found->commitsSinceSnapshot) {
                    if (touches(region, tables)) enqueue([this, state] { fetch(state); });
                }
                found->commitsSinceSnapshot.clear();
            }
        }
        if (delivery) state->executor->post(std::move(delivery));
    }

    void enqueue(std::function<void()> job) {
        {
            std::lock_guard lock(workMutex_);
            if (stopping_) return;
            jobs_.push_back(std::move(job));
            if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
        }
        workChanged_.notify_one();
    }

    void work() {
        std::unique_lock lock(workMutex_);
        while (true) {
            workChanged_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            lock.unlock();
            job();
            lock.lock();
            busy_ = false;
            if (jobs_.empty()) workIdle_.notify_all();
        }
    }

    std::filesystem::path path_;
    DatabasePool::Configuration configuration_;
    WriteAheadLogCheck filesBefore_;  // read before the writer opens the file
    DatabaseConnection writer_;
    std::optional<std::string> openingLoss_;
    std::atomic<bool> closed_{false};

    mutable std::mutex writeMutex_;
    std::condition_variable writeTurn_;
    bool running_ = false;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t nowServing_ = 0;

    std::atomic<int> startingReads_{0};
    std::atomic<std::uint64_t> readStartEvents_{0};
    std::uint64_t readStartEventsSeen_ = 0;  // the writer's own
    std::mutex readersMutex_;
    std::condition_variable readerAvailable_;
    std::vector<std::unique_ptr<DatabaseConnection>> idleReaders_;
    std::size_t openReaders_ = 0;

    std::mutex observersMutex_;
    std::vector<Registered> observers_;

    std::mutex workMutex_;
    std::condition_variable workChanged_;
    std::condition_variable workIdle_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace detail

// ---- DatabasePool ----

DatabasePool::DatabasePool(const std::filesystem::path& path) : DatabasePool(path, Configuration{}) {}

DatabasePool::DatabasePool(const std::filesystem::path& path, Configuration configuration)
    : core_(std::make_shared<detail::PoolCore>(path, configuration)) {}

DatabasePool::~DatabasePool() = default;

const std::filesystem::path& DatabasePool::path() const { return core_->path(); }

void DatabasePool::runWrite(const std::function<void(DatabaseConnection&)>& job, bool transaction) {
    core_->runWrite(job, transaction);
}

void DatabasePool::runRead(const std::function<void(DatabaseConnection&)>& job) { core_->runRead(job); }

void DatabasePool::flushObservations() { core_->flush(); }

std::size_t DatabasePool::waitingWriteCount() const { return core_->waitingWrites(); }

const std::optional<std::string>& DatabasePool::openingLoss() const { return core_->openingLoss(); }

void DatabasePool::checkpoint() { core_->checkpoint(); }

void DatabasePool::checkpointSoon() { core_->checkpointSoon(); }

void DatabasePool::close() { core_->close(); }

Observation DatabasePool::startObservation(std::shared_ptr<detail::ObservationState> state) {
    std::weak_ptr<detail::PoolCore> weakCore = core_;
    std::weak_ptr<detail::ObservationState> weakState = state;
    core_->addObservation(state);
    return Observation([weakCore, weakState] {
        auto state = weakState.lock();
        if (!state) return;
        state->cancelled.store(true);
        if (auto core = weakCore.lock()) core->removeObservation(state.get());
    });
}

}  // namespace quillbox
