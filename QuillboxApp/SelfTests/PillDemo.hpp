#pragma once

// The overlay's scripted demo, a developer tool inside the application: a
// tour of the pill's faces fed by a synthetic, speech-like level, four pill
// messages and four delivery cards, optionally slowed down; and two pointer
// tests that click the pill's controls and the cards' buttons with real
// pointer events. Everything it observes goes to the log (category "app");
// it asserts nothing.
//
// Main thread only: the run, its waits, the handlers it installs and the
// synthetic level source. A wait suspends only the run's task, so the main
// loop turns between steps (the pill animates, the posted pointer events
// reach the panels).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/PointerEvents/PointerEvents.hpp"
#include "Platform/Screens/Screens.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Task.hpp"
#include "QuillboxApp/AudioCapture/LevelReading.hpp"
#include "QuillboxApp/Cards/DeliveryCard.hpp"
#include "QuillboxApp/Pill/PillTypes.hpp"

namespace quillbox {

class DeliveryCardController;
class DeliveryCardPresenter;
class PillController;

namespace PillDemo {

// The launch switches: "--pill-demo [skin]", "--pill-slowmo <factor>",
// "--pill-click-test", "--card-click-test".
struct Options {
    // The skin named right after "--pill-demo"; none keeps the saved one.
    std::optional<PillSkinKind> skin;
    // The slow-motion factor: finite and not negative.
    float slowmo = 1.0f;
    bool clickTest = false;
    bool cardClickTest = false;

    bool operator==(const Options&) const = default;
};

// None unless an argument equals "--pill-demo" (the program path first).
// The skin's raw value must match exactly; the slow-motion factor is read in
// the C locale, whatever the user's, and must fill its whole argument without
// leading white space: anything else, and a negative, infinite or NaN factor,
// gives 1.
std::optional<Options> options(const std::vector<std::string>& arguments);

// The square root of the factor in 32-bit, the scale of the tour's waits.
double waitScale(float slowmo);

// One word of the synthetic speech.
struct DemoWord {
    double start = 0;   // seconds after the run began
    double length = 0;  // 0.18 ... 0.40 s
    std::int64_t syllables = 1;
    float peakDb = -30;  // of the syllable peaks
    bool hissy = false;  // its energy sits in the high band

    bool operator==(const DemoWord&) const = default;
};

// The 80 words in order of start, built once on first use (safe from
// several threads) and never changed.
const std::vector<DemoWord>& words();

// The synthetic level t seconds after the run began: a murmur, with the
// words' syllables rising above it. No allocation.
LevelReading level(double t);

// The two sample transcripts of the cards.
extern const std::string firstSample;
extern const std::string secondSample;

// The four cards of the tour, by name, in their order.
const std::vector<std::pair<std::string, DeliveryCard>>& demoCards();

// What the run drives and observes, all of it living longer than the run.
struct Stage {
    PillController& pill;
    DeliveryCardController& cards;
    DeliveryCardPresenter& presenter;
    PointerEvents& pointer;
    // The screens (the event points' height and scale) and the pointer's place.
    const Screens& screens;
    // The identity of the application whose window is active; none without one.
    std::function<std::optional<std::string>()> frontmostBundleID;
    // The waits.
    Scheduler& scheduler;
    // The monotonic media clock, in seconds.
    std::function<double()> mediaTime;
};

// The tour, or the card click test alone; returns when it is over.
Task<void> run(Stage stage, Options options);

// Clicks the pill's cancel and stop controls and its body while it shows
// the hands-free face.
Task<void> runPillClickTest(Stage& stage);
// Clicks the copy, undo and close controls of delivery cards.
Task<void> runCardClickTest(Stage& stage);

// A point of the screen space (y up from the first display's bottom) as an
// event point (y down from its top), with the first display's height.
PillPoint eventPoint(const Screens& screens, PillPoint screenPoint);

// "cancel (x, y, w, h), stop (...)": the controls' rectangles for the log.
std::string describe(const PillControlRects& rects);

}  // namespace PillDemo

}  // namespace quillbox
