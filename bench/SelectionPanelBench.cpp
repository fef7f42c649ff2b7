// The Transform Selection panel: one keystroke in the result editor, with
// the marks applied again and the panel refitted (target under 5 ms).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/Pasteboard/Fake/FakePasteboard.hpp"
#include "QuillboxApp/QtSupport/QtMainQueue.hpp"
#include "QuillboxApp/TransformSelection/SelectionCleanupWindow.hpp"
#include "QuillboxApp/TransformSelection/SelectionFakes.hpp"
#include "OffscreenApplication.hpp"

namespace {

using namespace quillbox;

void ensureApplication() {
    bench::ensureOffscreenApplication();
    // Model changes reach the panel through the main queue.
    static InstalledQtMainQueue mainQueue;
}

void keystrokeAndRefit(benchmark::State& state) {
    ensureApplication();
    ManualClock clock;
    auto editor = std::make_shared<ScriptedEditor>(clock);
    std::string text;
    while (text.size() < 600) text += "so we should really ship the whole thing on friday ";
    editor->next = selectionOf(text);
    auto model = plainModel(editor, clock);
    FakeAppearance appearance;
    SelectionCleanupWindow window(model, 620, std::make_shared<FakePasteboard>(), appearance);
    model->begin(std::nullopt);
    QApplication::processEvents();
    QTextEdit& editorWidget = window.view().resultEditor();
    QTextCursor caret = editorWidget.textCursor();
    caret.movePosition(QTextCursor::End);
    editorWidget.setTextCursor(caret);
    if (!model->canEditResult()) {
        state.SkipWithError(model->message.get().c_str());
        return;
    }
    bool add = true;
    for (auto _ : state) {
        // A typed letter, then the deleted one, so the text stays the same size.
        if (add)
            editorWidget.textCursor().insertText("x");
        else
            editorWidget.textCursor().deletePreviousChar();
        add = !add;
        // The panel redraws from the loop: the refresh's zero timer is
        // started by one pass and runs in the next.
        for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
        benchmark::DoNotOptimize(window.height());
    }
}
BENCHMARK(keystrokeAndRefit)->Unit(benchmark::kMillisecond);

}  // namespace
