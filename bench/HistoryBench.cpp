// The store time of one dictation's write lifecycle, on a real file in a
// temporary folder: begin, lock, capture, transcription, insertion, paste
// verdict, edits and finish, each its own write transaction.

#include <benchmark/benchmark.h>

#include "DictationStarts.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// The library may call this function several times with growing iteration counts. Each call makes
// its own folder and database, so ids that start again from 0 never meet earlier rows. Within a
// call the rows pile up in one file.
void BM_DictationWriteLifecycle(benchmark::State& state) {
    test::TempDir dir;
    TranscriptStore store(dir / "quillbox.sqlite");

    CaptureRecord capture;
    // The times form one timeline that the later records continue: key up at 4100, recognition
    // done at 4300, text inserted at 4400.
    capture.captureStartMs = 8;
    capture.firstSampleMs = 21;
    capture.firstNonzeroMs = 22;
    capture.speechOnsetMs = 240;
    capture.keyUpMs = 4100;
    capture.audioMs = 4080;
    capture.voicedMs = 3500;
    capture.audioPath = (dir / "audio" / "take.wav").string();
    capture.inputDeviceUID = "alsa_input.pci-0000_00_1f.3.analog-stereo";
    capture.inputDeviceName = "Built-in Audio";
    capture.inputTransport = "built-in";
    capture.sampleRateHz = 48000;
    capture.rmsDb = -23.5;
    capture.peakDb = -4.0;
    capture.noiseFloorDb = -58.0;

    Transcription transcription{.text = "", .words = {}, .processingSeconds = 0.184, .engineID = "parakeet-tdt-v3"};
    std::string raw;
    for (int i = 0; i < 24; ++i) {
        std::string word = "word" + std::to_string(i);
        raw += (i ? " " : "") + word;
        // Words start 0.15 s apart and last 0.12 s, so they never overlap: word0 runs from 0 to
        // 0.12 and word23 from 3.45 to 3.57.
        transcription.words.push_back(WordTiming{word, i * 0.15, i * 0.15 + 0.12, 0.93f});
    }
    // Set from the same words as the timings, so the two agree, and before the transcription goes
    // into the record below.
    transcription.text = raw;
    transcription.confidence = 0.91f;
    TranscriptionRecord transcribed{.transcription = transcription,
                                    .rawText = raw,
                                    .asrDoneMs = 4300,
                                    .speechOnsetMs = 240,
                                    .language = "en",
                                    .boostTerms = std::vector<std::string>{"Quillbox"}};

    InsertionRecord insertion;
    insertion.finalText = raw + ".";
    insertion.detText = raw + ".";
    insertion.method = "paste";
    insertion.outcome = "posted";
    insertion.focusMoved = false;
    insertion.insertDoneMs = 4400;

    // A deletion has only the old text, an insertion only the new, and a replacement both. The
    // batch is fixed sample data; most of its words do not occur in the text above.
    std::vector<EditOp> edits = {
        {"filler", EditOp::Kind::delete_, "um", std::nullopt, -1, 0},
        {"filler", EditOp::Kind::delete_, "uh", std::nullopt, -1, 40},
        {"spoken command", EditOp::Kind::insert, std::nullopt, ".", 0, 90},
        {"self-correction", EditOp::Kind::replace, "Tuesday no", "Wednesday", -1, 12},
        {"dictionary", EditOp::Kind::replace, "quill box", "Quillbox", -1, 60},
        {"blend", EditOp::Kind::replace, "Word0", "word0", 0, 0},
    };

    Instant now = std::chrono::system_clock::now();
    std::int64_t n = 0;
    for (auto _ : state) {
        // Adding to a 12-digit number keeps the last group at 12 digits, so each id has the length
        // of a UUID: the first ends in 100000000000, the next in 100000000001.
        std::string id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + n);
        // Opens the row that the calls below refer to by its id, so it has to come first. Each
        // start is one second after the previous one.
        store.begin(bench::dictationStart(id, now + std::chrono::seconds(n)));
        store.recordLock(id, DictationMode::handsFree, DictationTrigger::doubleTap);
        store.recordCapture(id, capture);
        store.recordTranscription(id, transcribed);
        store.recordInsertion(id, insertion);
        store.recordInsertVerdict(id, "confirmed", 35);
        store.appendEdits(id, edits);
        store.finish(id, DictationStatus::cancelled, std::nullopt);
        ++n;
    }
    // One item is one whole dictation, so the rate shown is dictations per second, not single
    // writes.
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_DictationWriteLifecycle)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillbox
