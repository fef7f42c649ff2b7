// The editors: the spelling page's words over 5,000 saved spellings (every
// redraw of the page reads them; target under 5 ms) and building the phrase
// page over 200 saved phrases, laid out and its first screenful drawn (target under 16 ms).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <fstream>
#include <string>

#include "QuillboxApp/Editors/PhraseEditorView.hpp"
#include "QuillboxApp/Editors/SpellingEditor.hpp"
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

void spellingWords(benchmark::State& state) {
    test::TempDir folder;
    const auto file = folder / "dictionary.json";
    {
        // 5,000 spellings, about three heard forms for each written form.
        std::ofstream out(file);
        out << "[\n";
        for (int i = 0; i < 5000; ++i) {
            out << (i ? ",\n" : "") << R"(  { "heard": "heard form )" << i << R"(", "written": "Written )" << i / 3
                << R"(", "starred": )" << (i % 2 ? "true" : "false") << " }";
        }
        out << "\n]\n";
    }
    FileVocabulary store(file);
    SpellingEditor editor(store);
    if (editor.items.get().size() != 5000) {
        state.SkipWithError("the library did not read");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(editor.words());
}
BENCHMARK(spellingWords)->Unit(benchmark::kMillisecond);

void phrasePageWith200Phrases(benchmark::State& state) {
    ensureApplication();
    test::TempDir folder;
    const auto file = folder / "phrases.json";
    {
        Json phrases = Json::array();
        for (int i = 0; i < 200; ++i) {
            phrases.push_back({{"trigger", "saved phrase number " + std::to_string(i)},
                               {"expansion", i % 3 ? "A line of text to type\nand a second one" : "Today: {date}"}});
        }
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
        PhraseEditorView view(editor, nullptr);
        view.resize(720, view.sizeHint().height());
        view.layout()->activate();
        // The settings window shows the page in a scroll view: the first
        // screenful is drawn.
        view.render(&canvas, QPoint(), QRegion(0, 0, canvas.width(), canvas.height()));
        benchmark::DoNotOptimize(canvas.bits());
    }
}
BENCHMARK(phrasePageWith200Phrases)->Unit(benchmark::kMillisecond);

}  // namespace
