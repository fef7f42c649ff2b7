/*
 * Forwards the steps of a take to the history store and, after some of them, asks for a
 * checkpoint. Capture, transcription, lock, removal and reopening ask for none; their changes wait
 * in the log for a later one.
 */
#include "QuillboxApp/Dictation/TranscriptStoreWriter.hpp"

namespace quillbox {

Task<std::string> TranscriptStoreWriter::begin(DictationStart start) {
    std::string id = store->begin(start);
    // Asked after the write, so that the checkpoint can include the new row; when the write
    // throws, it is not reached.
    checkpointTake();
    co_return id;
}

Task<void> TranscriptStoreWriter::recordCapture(std::string id, CaptureRecord capture) {
    store->recordCapture(id, capture);
    // The co_return makes this body a coroutine; without it the function would be a plain one that
    // returns no task.
    co_return;
}

Task<void> TranscriptStoreWriter::recordTranscription(std::string id, TranscriptionRecord record) {
    store->recordTranscription(id, record);
    co_return;
}

Task<void> TranscriptStoreWriter::appendEdits(std::string id, std::vector<EditOp> edits) {
    store->appendEdits(id, edits);
    checkpointTake();
    co_return;
}

Task<void> TranscriptStoreWriter::recordInsertion(std::string id, InsertionRecord record) {
    store->recordInsertion(id, record);
    checkpointTake();
    co_return;
}

Task<void> TranscriptStoreWriter::recordInsertVerdict(std::string id, std::string outcome,
                                                      std::optional<std::int64_t> pasteReceiptMs) {
    store->recordInsertVerdict(id, outcome, pasteReceiptMs);
    checkpointTake();
    co_return;
}

Task<void> TranscriptStoreWriter::recordLock(std::string id, DictationMode mode, DictationTrigger trigger) {
    store->recordLock(id, mode, trigger);
    co_return;
}

Task<void> TranscriptStoreWriter::remove(std::string id) {
    store->deleteDictation(id);
    co_return;
}

Task<void> TranscriptStoreWriter::reopen(std::string id) {
    store->reopen(id);
    co_return;
}

Task<void> TranscriptStoreWriter::finish(std::string id, DictationStatus status,
                                         std::optional<std::string> errorMessage) {
    store->finish(id, status, errorMessage);
    // Follows the final status whatever it is, so failed takes ask for a checkpoint too.
    checkpointTake();
    co_return;
}

void TranscriptStoreWriter::checkpointTake() const { store->checkpointSoon(); }

}  // namespace quillbox
