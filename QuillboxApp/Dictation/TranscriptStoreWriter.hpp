#pragma once

#include <memory>

#include "QuillboxCore/History/TranscriptStore.hpp"
#include "QuillboxApp/Dictation/DictationPorts.hpp"

namespace quillbox {

// The history port over the opened TranscriptStore: each write is forwarded
// unchanged, on the calling thread, and its failure passed on. Usable from
// any thread; the store runs its writes one at a time. The write that begins
// a take and those that end it (its insertion, edits and paste verdict, or
// its terminal status) ask for a passive checkpoint, run off the calling
// thread, so that the history's file holds every take from its start on,
// and every finished take, and not only its write-ahead log: a crash whose
// log is then cut or lost still leaves the take's row.
class TranscriptStoreWriter final : public DictationStoring {
public:
    explicit TranscriptStoreWriter(std::shared_ptr<TranscriptStore> store) : store(std::move(store)) {}

    const std::shared_ptr<TranscriptStore> store;

    Task<std::string> begin(DictationStart start) override;
    Task<void> recordCapture(std::string id, CaptureRecord capture) override;
    Task<void> recordTranscription(std::string id, TranscriptionRecord record) override;
    Task<void> appendEdits(std::string id, std::vector<EditOp> edits) override;
    Task<void> recordInsertion(std::string id, InsertionRecord record) override;
    Task<void> recordInsertVerdict(std::string id, std::string outcome,
                                   std::optional<std::int64_t> pasteReceiptMs) override;
    Task<void> recordLock(std::string id, DictationMode mode, DictationTrigger trigger) override;
    Task<void> remove(std::string id) override;
    Task<void> reopen(std::string id) override;
    Task<void> finish(std::string id, DictationStatus status, std::optional<std::string> errorMessage) override;

private:
    void checkpointTake() const;
};

}  // namespace quillbox
