#pragma once

// A dictation controller over the recording fakes and a real pipeline: a
// real history file and audio archive in a temporary folder. Time is
// virtual and the main queue is drained by hand; the pipeline's own steps
// run on the shared thread pool, so the helpers drain until a condition holds.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "QuillboxApp/Dictation/DictationController.hpp"
#include "ControllerFakes.hpp"
#include "PipelineTestSupport.hpp"
#include "support/SettlePool.hpp"

namespace quillbox::test {

// The real archive, whose writes fail as on a full disk while `full` is set.
class SwitchableArchive final : public DictationArchiving {
public:
    explicit SwitchableArchive(const std::filesystem::path& folder)
        : real_(DictationArchiving::over(AudioArchive(folder))) {}

    AudioArchive::Entry write(std::span<const float> samples, const std::string& id) const override {
        check();
        return real_->write(samples, id);
    }
    void appendPartial(std::span<const float> samples, const std::string& id) const override {
        ++appends;
        check();
        real_->appendPartial(samples, id);
    }
    void discardPartial(const std::string& id) const noexcept override { real_->discardPartial(id); }
    void discard(const std::string& id) const noexcept override { real_->discard(id); }
    std::filesystem::path partialURL(const std::string& id) const override { return real_->partialURL(id); }
    const std::filesystem::path& directory() const override { return real_->directory(); }

    std::atomic<bool> full{false};
    mutable std::atomic<int> appends{0};  // partial writes tried

private:
    void check() const {
        if (full) throw std::system_error(ENOSPC, std::generic_category(), "cannot write the take");
    }
    std::shared_ptr<const DictationArchiving> real_;
};

// The history writer over a real store, noting the ids of the rows it begins.
class NotingStore final : public DictationStoring {
public:
    explicit NotingStore(std::shared_ptr<TranscriptStore> store) : writer_(std::move(store)) {}

    Task<std::string> begin(DictationStart start) override {
        {
            std::lock_guard lock(mutex_);
            ids_.push_back(start.id);
        }
        return writer_.begin(std::move(start));
    }
    Task<void> recordCapture(std::string id, CaptureRecord capture) override {
        return writer_.recordCapture(std::move(id), std::move(capture));
    }
    Task<void> recordTranscription(std::string id, TranscriptionRecord record) override {
        return writer_.recordTranscription(std::move(id), std::move(record));
    }
    Task<void> appendEdits(std::string id, std::vector<EditOp> edits) override {
        return writer_.appendEdits(std::move(id), std::move(edits));
    }
    Task<void> recordInsertion(std::string id, InsertionRecord record) override {
        return writer_.recordInsertion(std::move(id), std::move(record));
    }
    Task<void> recordInsertVerdict(std::string id, std::string outcome,
                                   std::optional<std::int64_t> pasteReceiptMs) override {
        return writer_.recordInsertVerdict(std::move(id), std::move(outcome), pasteReceiptMs);
    }
    Task<void> recordLock(std::string id, DictationMode mode, DictationTrigger trigger) override {
        return writer_.recordLock(std::move(id), mode, trigger);
    }
    Task<void> reopen(std::string id) override { return writer_.reopen(std::move(id)); }
    Task<void> finish(std::string id, DictationStatus status, std::optional<std::string> errorMessage) override {
        return writer_.finish(std::move(id), status, std::move(errorMessage));
    }
    Task<void> remove(std::string id) override { return writer_.remove(std::move(id)); }

    std::vector<std::string> ids() const {
        std::lock_guard lock(mutex_);
        return ids_;
    }

private:
    TranscriptStoreWriter writer_;
    mutable std::mutex mutex_;
    std::vector<std::string> ids_;
};

class LiveControllerFixture : public ::testing::Test, protected ControllerFakeSet {
protected:
    // Blocking steps still on the pool post back to `main`: they end first.
    void TearDown() override { test::settleSharedPool(main); }

    LiveControllerFixture() {
        freshStore();
        pipes.pipeline.archive = archive;
        inserter->frontmost.pid = 42;
        inserter->frontmost.bundleID = "org.gnome.TextEditor";
        inserter->frontmost.appName = "Text Editor";
        inserter->full = inserter->frontmost;
        inserter->full.windowTitle = "notes.txt";
        inserter->full.role = "AXTextArea";
        make();
    }

    // An empty history file for the next controller.
    void freshStore() {
        stores.emplace_back();
        pipes.store = std::make_shared<TranscriptStore>(stores.back() / "quillbox.sqlite");
        writer = std::make_shared<NotingStore>(pipes.store);
        pipes.pipeline.storeWriter = writer;
    }

    // A new controller over the fakes; `withPipeline` false leaves it
    // without history and archive, as the command tests run it.
    void make(bool withPipeline = true) {
        DictationController::Ports ports = ControllerFakeSet::ports();
        ports.audioQuiet = quiet;
        if (withPipeline) ports.pipeline = std::make_shared<const DictationPipeline>(pipes.pipeline);
        ports.preview = preview;
        ports.previewEnabled = [this] { return previewOn; };
        controller = DictationController::create(main, std::move(ports));
    }

    // Drains the main queue until the condition holds (at most 10 s).
    void runUntil(const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            main.drain();
            if (done()) return;
            if (std::chrono::steady_clock::now() > giveUp) {
                ADD_FAILURE() << "gave up waiting";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    TaskHandle launch(Task<void> task) { return spawn(main, std::move(task)); }

    void run(Task<void> task) {
        TaskHandle handle = launch(std::move(task));
        runUntil([&] { return handle.isFinished(); });
    }

    static Task<void> keep(Task<bool> task, std::shared_ptr<std::optional<bool>> into) {
        *into = co_await std::move(task);
    }

    // Starts a quit; its answer lands in the returned value.
    std::shared_ptr<std::optional<bool>> launchQuit() {
        auto answer = std::make_shared<std::optional<bool>>();
        launch(keep(controller->shutdown(), answer));
        return answer;
    }

    bool quit() {
        auto answer = launchQuit();
        runUntil([&] { return answer->has_value(); });
        return answer->value_or(false);
    }

    // Moves virtual time on in small steps, draining between them.
    void advance(Clock::Duration total, Clock::Duration step = std::chrono::milliseconds(10)) {
        for (Clock::Duration gone{}; gone < total; gone += step) {
            scheduler.advance(std::min(step, total - gone));
            main.drain();
        }
    }

    std::size_t rowCount() const { return writer->ids().size(); }

    // The row of the one take recorded so far.
    DictationRecord row() {
        const std::vector<std::string> ids = writer->ids();
        if (ids.size() != 1) ADD_FAILURE() << ids.size() << " rows";
        if (ids.empty()) return {};
        std::optional<DictationRecord> found = pipes.store->dictation(ids.back());
        if (!found) ADD_FAILURE() << "no row " << ids.back();
        return found.value_or(DictationRecord{});
    }

    std::filesystem::path wavOf(const std::string& id) const { return archive->directory() / (id + ".wav"); }
    std::filesystem::path partialOf(const std::string& id) const { return archive->partialURL(id); }

    // Lets the flusher's write land and its next pause begin (beside the length limit's timer).
    void settleFlush(int appends) {
        runUntil([&] { return archive->appends == appends && scheduler.pendingTimers() == 2; });
    }

    // Starts a take and lets it go live.
    void startLive() { run(controller->start(clock->now())); }

    PipelineFixture pipes;
    std::list<TempDir> stores;
    std::shared_ptr<NotingStore> writer;
    std::shared_ptr<SwitchableArchive> archive = std::make_shared<SwitchableArchive>(pipes.dir.path());
    std::shared_ptr<FakeQuiet> quiet = std::make_shared<FakeQuiet>();
    std::shared_ptr<LivePreviewSession> preview = LivePreviewSession::create(main, scheduler);
    bool previewOn = false;
    std::shared_ptr<DictationController> controller;
};

}  // namespace quillbox::test
