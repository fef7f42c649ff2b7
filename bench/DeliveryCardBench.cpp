// The delivery card face: applying a card that keeps a 2,000-character
// transcript (measuring, layout, the body area and the buttons; target under
// 5 ms), and one countdown tick of the cancel card (target under 0.2 ms).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>

#include "QuillboxApp/Cards/DeliveryCardView.hpp"
#include "QuillboxApp/Cards/HiFiCardView.hpp"
#include "OffscreenApplication.hpp"

namespace {

using namespace quillbox;

// Qt widgets can't be built before a QApplication exists, so each benchmark calls this before it
// creates its view.
void ensureApplication() { bench::ensureOffscreenApplication(); }

Typography typography() {
    return {TextFontChoice{}, TextFontOverrides{}, isFamilyInstalled, designFacesAvailable};
}

void applyLongCard(benchmark::State& state) {
    ensureApplication();
    std::string text;
    while (text.size() < 2000) text += "every word of a long dictation that did not land ";
    // The phrase is 49 characters long, so the loop stops after 41 copies at 2,009 and this cuts
    // the text to exactly 2,000.
    text.resize(2000);
    const DeliveryCard card{DeliveryCard::Kind::pasteFailed, "Paste failed", text, std::nullopt,
                            {CardAction::copy}, std::nullopt};
    DeliveryCardView view(CardEnvironment{});
    // Made once before the loop, so the timing covers applying the card and not putting the fonts
    // together.
    const Typography fonts = typography();
    bool copied = false;
    for (auto _ : state) {
        // Alternating the confirmation keeps the same card, as the presenter does.
        copied = !copied;
        benchmark::DoNotOptimize(view.apply(CardViewState{card, copied}, fonts, std::nullopt));
    }
}
BENCHMARK(applyLongCard)->Unit(benchmark::kMillisecond);

void countdownTick(benchmark::State& state) {
    ensureApplication();
    const DeliveryCard card{DeliveryCard::Kind::cancelled, "Dictation cancelled", std::nullopt, std::nullopt,
                            {CardAction::undo}, 5.0};
    double now = 0;
    CardEnvironment environment;
    // The clock reads the local variable by reference, so the loop moves time by writing to it and
    // no real waiting is needed. The variable is declared before the environment and the view, and
    // so outlives both.
    environment.mediaTime = [&now] { return now; };
    DeliveryCardView view(environment);
    view.apply(CardViewState{card, false}, typography(), 0.0);
    for (auto _ : state) {
        now += 0.1;
        // Time goes back to 0 once it passes the card's 5 seconds, so however many iterations run,
        // the ticks stay within the countdown.
        if (now > 5) now = 0;
        view.tick();
    }
}
BENCHMARK(countdownTick)->Unit(benchmark::kMicrosecond);

const HiFiCardAssets& hifiAssets() {
    // Loaded on the first call and kept until the process ends. Both benchmarks of this face share
    // the one set, and each asks for it before its loop, so loading is not timed.
    static const HiFiCardAssets assets = HiFiCardAssets::load(QB_SOURCE_RESOURCES);
    return assets;
}

void hifiFaceRender(benchmark::State& state) {
    ensureApplication();
    const DeliveryCard card{DeliveryCard::Kind::rememberSpelling, "Remember this spelling?", std::nullopt,
                            SpellingPair{"kwill box", "Quillbox"}, {CardAction::save, CardAction::notNow}, 8.0};
    HiFiCardView view(hifiAssets());
    view.update(CardViewState{card, false}, PillScale::large, PillReadoutColour::amber, 8.0, 1.0);
    // Created after the update so that it takes the view's size for this card and scale.
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    double fraction = 1;
    for (auto _ : state) {
        // Falls in steps of 0.05 and returns to 1 near 0.1, so it never reaches zero. The first
        // tick gets 0.95, which is 7.6 of the 8 seconds.
        fraction = fraction > 0.1 ? fraction - 0.05 : 1;
        view.tick(8.0 * fraction, fraction);  // renders the face again: the card has a bar
        view.render(&target);                 // the magnification by 2, without smoothing
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(hifiFaceRender)->Unit(benchmark::kMicrosecond);

void hifiCountdownTick(benchmark::State& state) {
    ensureApplication();
    const DeliveryCard card{DeliveryCard::Kind::cancelled, "Dictation cancelled", std::nullopt, std::nullopt,
                            {CardAction::undo}, 5.0};
    HiFiCardView view(hifiAssets());
    view.update(CardViewState{card, false}, PillScale::standard, PillReadoutColour::amber, 5.0, 1.0);
    double left = 5;
    for (auto _ : state) {
        // The seconds and the fraction given to the tick stay in step: the first pass gives 4.9
        // and 0.98. Near 0.1 the count starts again at 5.
        left = left > 0.1 ? left - 0.1 : 5;
        view.tick(left, left / 5);
    }
}
BENCHMARK(hifiCountdownTick)->Unit(benchmark::kMicrosecond);

}  // namespace
