// Text delivery on a desktop of the benchmark's own (Xvfb, a window manager,
// a D-Bus session with the accessibility bus, the Qt window of fields of the
// desktop tests): a full focus snapshot of the focused line edit, the time
// from posting the paste chord to the field's read of the clipboard, and the
// text inserter's delivery and verdict.

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "Platform/KeyboardEvents/X11KeyboardEvents.hpp"
#include "Platform/Pasteboard/X11/X11Pasteboard.hpp"
#include "QuillboxApp/TextDelivery/PasteEventPoster.hpp"
#include "QuillboxApp/TextDelivery/PasteboardSession.hpp"
#include "Support/Async/Executor.hpp"
// After the rest: Xlib's macros would clash with them.
#include "QuillboxApp/TextDelivery/TextFieldsDesktop.hpp"

using namespace quillbox;
using namespace std::chrono_literals;

namespace {

// One desktop for the whole run, its field focused.
struct Desktop {
    test::TextFieldsDesktop desktop;
    std::unique_ptr<test::ChildProcess> child;
    AccessibilityFocusReader* reader = nullptr;
    X11Workspace* workspace = nullptr;
    test::Xvfb& xvfb = desktop.xvfb;
    bool ready = false;

    Desktop() {
        if (!desktop.start().empty()) return;
        reader = desktop.reader.get();
        workspace = desktop.workspace.get();
        child = desktop.startChild("Quillbox fields");
        ready = child && desktop.focus(*child, "line", "AXTextField").role == "AXTextField";
    }
    static Desktop& shared() {
        static Desktop desktop;
        return desktop;
    }
};

void focusSnapshot(benchmark::State& state) {
    Desktop& desktop = Desktop::shared();
    if (!desktop.ready) {
        state.SkipWithError("the desktop did not start");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(desktop.reader->snapshot());
}
BENCHMARK(focusSnapshot)->Unit(benchmark::kMillisecond);

void chordToReceipt(benchmark::State& state) {
    Desktop& desktop = Desktop::shared();
    if (!desktop.ready) {
        state.SkipWithError("the desktop did not start");
        return;
    }
    X11KeyboardEvents keyboard({desktop.xvfb.name(), std::nullopt});
    X11Pasteboard pasteboard({desktop.xvfb.name()});
    SystemPasteEventPoster poster(0x51B0, std::nullopt, keyboard, *desktop.workspace, SystemClock::shared());
    SystemScheduler scheduler;
    ManualExecutor main;
    auto session = std::make_shared<PasteboardSession>(pasteboard, poster, scheduler, main);
    for (auto _ : state) {
        if (!session->paste("word ", 55, desktop.child->pid())) {
            state.SkipWithError("the chord was not posted");
            return;
        }
        std::optional<std::int64_t> receipt;
        for (int i = 0; i < 2000 && !receipt; ++i) {
            main.drain();
            receipt = session->receipts()->receiptMs();
            if (!receipt) std::this_thread::sleep_for(1ms);
        }
        if (!receipt) {
            state.SkipWithError("no receipt");
            return;
        }
        state.SetIterationTime(static_cast<double>(*receipt) / 1000.0);
        // Let the restore run before the next paste.
        while (session->restoredGeneration() != session->generation() && session->isBorrowed()) {
            main.drain();
            std::this_thread::sleep_for(5ms);
        }
    }
}
BENCHMARK(chordToReceipt)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// The inserter's delivery into the focused field: from the call to its
// return (target: under 30 ms), or from the return to a confirmed verdict
// (target: the first reading, 0.15 s after the chord).
void inserterDelivery(benchmark::State& state, bool untilVerdict) {
    Desktop& desktop = Desktop::shared();
    if (!desktop.ready) {
        state.SkipWithError("the desktop did not start");
        return;
    }
    test::DesktopInserter inserter(desktop.desktop, 0x51B0);
    for (auto _ : state) {
        inserter.verified.clear();
        const auto called = std::chrono::steady_clock::now();
        const DeliveryResult result = inserter.deliver("word");
        const auto returned = std::chrono::steady_clock::now();
        const auto verification = inserter.verification();
        const auto verdictAt = std::chrono::steady_clock::now();
        if (result.method != DeliveryResult::Method::paste || !verification ||
            verification->verdict != PasteVerdict::confirmed) {
            state.SkipWithError("the paste was not confirmed");
            return;
        }
        state.SetIterationTime(untilVerdict ? std::chrono::duration<double>(verdictAt - returned).count()
                                            : std::chrono::duration<double>(returned - called).count());
        // Settle before the next delivery.
        if (!inserter.restored()) {
            state.SkipWithError("the clipboard did not come back");
            return;
        }
    }
}
BENCHMARK_CAPTURE(inserterDelivery, deliverCall, false)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(inserterDelivery, chordToConfirmed, true)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

}  // namespace
