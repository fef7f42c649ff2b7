// The editors: the spelling page's words over 5,000 saved spellings (every
// redraw of the page reads them; target under 5 ms), building the phrase
// page over 200 saved phrases, laid out and its first screenful drawn (target
// under 16 ms), the spelling suggestions over 1,000 takes and 5,000 saved
// spellings on the pool (target under 200 ms) and the flow of 200 heard-form
// chips (target under 1 ms).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "QuillboxApp/Editors/HeardFlow.hpp"
#include "QuillboxApp/Editors/PhraseEditorView.hpp"
#include "QuillboxApp/Editors/SpellingEditor.hpp"
#include "QuillboxApp/Editors/SpellingSuggestionsModel.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "QuillboxApp/QtSupport/QtMainQueue.hpp"
#include "Support/Json/Json.hpp"
#include "support/TempDir.hpp"
#include "OffscreenApplication.hpp"

namespace {

using namespace quillbox;

void ensureApplication() {
    bench::ensureOffscreenApplication();
    // Model changes reach the page through the main queue.
    static InstalledQtMainQueue mainQueue;
}

// 5,000 spellings, about three heard forms for each written form.
std::filesystem::path writeLargeLibrary(const test::TempDir& folder) {
    const auto file = folder / "dictionary.json";
    std::ofstream out(file);
    out << "[\n";
    for (int i = 0; i < 5000; ++i) {
        // The whole-number division groups the entries: 0, 1 and 2 share "Written 0", and the last
        // form, "Written 1666", has only two. The separator is written before each entry but the
        // first, which leaves no trailing comma.
        out << (i ? ",\n" : "") << R"(  { "heard": "heard form )" << i << R"(", "written": "Written )" << i / 3
            << R"(", "starred": )" << (i % 2 ? "true" : "false") << " }";
    }
    out << "\n]\n";
    return file;
}

void spellingWords(benchmark::State& state) {
    test::TempDir folder;
    FileVocabulary store(writeLargeLibrary(folder));
    SpellingEditor editor(store);
    // A library that did not load would give a quick but meaningless time, so the run ends with an
    // error before the loop starts.
    if (editor.items.get().size() != 5000) {
        state.SkipWithError("the library did not read");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(editor.words());
}
BENCHMARK(spellingWords)->Unit(benchmark::kMillisecond);

void spellingSuggestionsOnThePool(benchmark::State& state) {
    test::TempDir folder;
    FileVocabulary vocabulary(writeLargeLibrary(folder));
    std::vector<DictationRecord> records;
    for (int i = 0; i < 1000; ++i) {
        DictationRecord record;
        record.id = "take-" + std::to_string(i);
        record.startedAt = 1'700'000'000 + i;
        // Raw and final text differ in the same two names in every take, "mac alister" and "quill
        // box", which gives the suggestions repeated corrections to find. The closing number makes
        // 40 different sentences, each used 25 times.
        record.rawText = "so i told mac alister about the quill box release and written " + std::to_string(i % 40);
        record.finalText = "So I told McAllister about the Quillbox release and Written " + std::to_string(i % 40) + ".";
        records.push_back(std::move(record));
    }
    auto store = std::make_shared<TranscriptStore>(folder / "history" / "quillbox.sqlite");
    // Work for the main side runs only when this is drained, here on the benchmark's own thread,
    // while the suggestions are computed on the shared pool.
    ManualExecutor main;
    ManualScheduler scheduler;
    SpellingSuggestionsModel model(vocabulary, store, std::nullopt, {main, ThreadPool::shared(), scheduler});
    // Hands back a copy of the takes in memory and leaves the store argument unused, so this step
    // reads nothing from the database.
    model.fetchRecent = [&records](TranscriptStore&, std::int64_t) { return records; };
    std::atomic<int> finished{0};
    // The original function is copied before the member is replaced. The wrapper calls this copy;
    // calling the member instead would make it call itself without end.
    const auto suggest = model.suggest;
    model.suggest = [&](const std::vector<SuggestionTake>& takes, const std::vector<DictionaryRule>& rules, int limit,
                        const std::function<bool(const std::string&)>& known, std::stop_token stop) {
        auto found = suggest(takes, rules, limit, known, stop);
        // Raised on a pool thread and read on the benchmark's thread, hence the atomic.
        ++finished;
        return found;
    };
    // One full round runs before the timing, so that the check below can tell whether the input
    // yields suggestions at all.
    model.activate();
    main.drain();
    while (finished.load() == 0) std::this_thread::yield();
    while (main.pending() == 0) std::this_thread::yield();
    // The count rises before the result reaches the main executor. Waiting for the count alone
    // could drain too early, so the loop above also waits for pending work.
    main.drain();
    if (model.suggestions.get().empty()) {
        state.SkipWithError("no suggestions were made");
        return;
    }
    for (auto _ : state) {
        // Must be read before the refresh and the drain. If the pool finished first, the count
        // would already include this round and the wait below would never end.
        const int before = finished.load();
        model.refresh();
        main.drain();  // the reload hands the computation to the pool
        while (finished.load() == before) std::this_thread::yield();
        while (main.pending() == 0) std::this_thread::yield();
        main.drain();  // the result is applied
    }
    model.deactivate();
}
BENCHMARK(spellingSuggestionsOnThePool)->Unit(benchmark::kMillisecond);

void heardFlowOf200Chips(benchmark::State& state) {
    std::vector<HeardFlow::Size> sizes;
    // The first figure runs from 40 to 129. Because 37 and 90 share no factor, all 90 values come
    // up before one repeats: 40, 77, 114, 61 and so on.
    for (int i = 0; i < 200; ++i) sizes.push_back({40.0 + (i * 37) % 90, 20});
    const HeardFlow::Measure measure = [&sizes](std::size_t index, std::optional<double>) { return sizes[index]; };
    for (auto _ : state) benchmark::DoNotOptimize(HeardFlow::arrange(sizes.size(), measure, 420, 6));
}
BENCHMARK(heardFlowOf200Chips)->Unit(benchmark::kMicrosecond);

void phrasePageWith200Phrases(benchmark::State& state) {
    ensureApplication();
    test::TempDir folder;
    const auto file = folder / "phrases.json";
    {
        Json phrases = Json::array();
        for (int i = 0; i < 200; ++i) {
            // Every third phrase, starting with the first, holds a date placeholder (67 in all);
            // the other 133 expand to two lines.
            phrases.push_back({{"trigger", "saved phrase number " + std::to_string(i)},
                               {"expansion", i % 3 ? "A line of text to type\nand a second one" : "Today: {date}"}});
        }
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the store below opens it.
        std::ofstream(file) << phrases.dump();
    }
    FilePhrases store(file);
    PhraseEditor editor(store);
    if (editor.items.get().size() != 200) {
        state.SkipWithError("the library did not read");
        return;
    }
    QImage canvas(720, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Built anew in each pass, because building the page is part of what is measured.
        PhraseEditorView view(editor, nullptr);
        view.resize(720, view.sizeHint().height());
        // Does the layout for the new size now, without waiting for an event loop, which this
        // benchmark does not run.
        view.layout()->activate();
        // The settings window shows the page in a scroll view: the first
        // screenful is drawn.
        view.render(&canvas, QPoint(), QRegion(0, 0, canvas.width(), canvas.height()));
        benchmark::DoNotOptimize(canvas.bits());
    }
}
BENCHMARK(phrasePageWith200Phrases)->Unit(benchmark::kMillisecond);

}  // namespace
