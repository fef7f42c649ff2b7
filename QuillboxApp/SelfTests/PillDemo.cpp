/*
 * Parses the launch switches, computes a repeatable speech-like level and drives the pill, the
 * cards and the pointer through fixed steps. run() either hands over to the card click test or
 * swaps in the synthetic level, walks the pill through its faces and messages and then shows the
 * cards; the pill click test runs inside that tour, while the pill is hands-free. The steps share
 * one Stage and pause through wait(), so the log follows the order of events. Click targets pass
 * from screen space through eventPoint() to eventPixel() before they reach the pointer.
 */
#include "QuillboxApp/SelfTests/PillDemo.hpp"

#include <locale.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string_view>

#include <fmt/format.h>

#include "Support/Async/Cancellation.hpp"
#include "QuillboxApp/Cards/DeliveryCardController.hpp"
#include "QuillboxApp/Dictation/DeliveryCardPresenter.hpp"
#include "QuillboxApp/Pill/PillController.hpp"
#include "QuillboxApp/Support/AppLog.hpp"

namespace quillbox::PillDemo {

namespace {

constexpr std::string_view demoSwitch = "--pill-demo";
constexpr std::string_view slowmoSwitch = "--pill-slowmo";
constexpr std::string_view pillClickSwitch = "--pill-click-test";
constexpr std::string_view cardClickSwitch = "--card-click-test";

// The C locale's number reading: Qt sets the user's locale, where "0,5"
// would be a number.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

// Accepts a text only when the number fills it: "1.5" gives 1.5, while "1.5x" and "0,5" stop early
// and give none. Leading white space is refused by hand because strtof skips it. An empty text
// needs its own test, since the end pointer would match its length and it would read as 0. "inf"
// and "nan" do parse, so the caller has to filter them.
std::optional<float> readNumber(const std::string& text) {
    if (text.empty() || std::string_view(" \t\n\v\f\r").find(text.front()) != std::string_view::npos)
        return std::nullopt;
    char* end = nullptr;
    const float value = strtof_l(text.c_str(), &end, cLocale());
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

const char* word(bool value) { return value ? "true" : "false"; }

// A missing and an empty identity both become "none", so two such readings compare as equal in
// click().
std::string bundleName(const std::optional<std::string>& bundleID) {
    return bundleID && !bundleID->empty() ? *bundleID : "none";
}

std::string_view kindName(DeliveryCard::Kind kind) {
    using Kind = DeliveryCard::Kind;
    // There is no default case, so a compiler can warn about a new kind that has no name here; the
    // return below the switch covers values outside the enumeration.
    switch (kind) {
    case Kind::secure: return "secure";
    case Kind::nowhere: return "nowhere";
    case Kind::pasteFailed: return "pasteFailed";
    case Kind::cancelled: return "cancelled";
    case Kind::recovered: return "recovered";
    case Kind::rememberSpelling: return "rememberSpelling";
    case Kind::forgetSpelling: return "forgetSpelling";
    case Kind::recoverOffer: return "recoverOffer";
    case Kind::micDisconnected: return "micDisconnected";
    case Kind::limitWarning: return "limitWarning";
    case Kind::notSaved: return "notSaved";
    }
    return "unknown";
}

std::string_view controlName(PillControl control) { return control == PillControl::cancel ? "cancel" : "stop"; }

// The part above the floor, from 0 up to 1 for negative input too: -0.3 gives 0.7, where a plain
// truncation would leave a negative part.
double fract(double x) { return x - std::floor(x); }

// Builds the words from their index alone, with no random source, so each run of the demo speaks
// the same pattern. The words come out in order of start and do not overlap, which level() depends
// on when it looks at a single word.
std::vector<DemoWord> buildWords() {
    std::vector<DemoWord> built;
    built.reserve(80);
    double start = 0.4;
    for (int i = 0; i < 80; ++i) {
        double u[6] = {};
        // Five pseudo-random numbers from 0 up to 1 for this word; slot 0 stays unused so that k
        // matches the index.
        for (int k = 1; k <= 5; ++k) u[k] = fract(std::sin(12.9898 * i + 78.233 * k) * 43758.5453);
        DemoWord demo;
        demo.start = start;
        demo.length = u[1] * 0.22 + 0.18;
        // Gives 1 to 3 syllables: u[2] = 0.5 makes floor(1.495) + 1 = 2. The factor 2.99 keeps the
        // result below 4.
        demo.syllables = static_cast<std::int64_t>(std::floor(u[2] * 2.99)) + 1;
        // Between -34 and -20 dB: u[3] = 0.5 gives -27.
        demo.peakDb = static_cast<float>(u[3] * 14 - 34);
        demo.hissy = u[4] > 0.8;
        built.push_back(demo);
        // The next word starts 0.1 to 0.3 s after this one ends, and each sixth word is followed
        // by 0.45 s more, like a pause between phrases. A word at 0.4 s of length 0.3 with u[5] =
        // 0.5 puts the next at 0.9 s, or at 1.35 s after a sixth word.
        start += (i % 6 == 5 ? 0.45 : 0.0) + (u[5] * 0.2 + (demo.length + 0.1));
    }
    return built;
}

// The demo's screen point of a click as the event point the pointer layer
// takes, in desktop pixels.
std::pair<int, int> eventPixel(const Screens& screens, PillPoint event) {
    const auto displays = screens.displays();
    // Takes the first display's ratio, or 1 without a display. At ratio 1.5 an x of 100.4 becomes
    // 150.6 and rounds to pixel 151.
    const double ratio = displays.empty() ? 1.0 : displays.front().devicePixelRatio;
    return {static_cast<int>(std::lround(event.x * ratio)), static_cast<int>(std::lround(event.y * ratio))};
}

void logLine(const std::string& line) { appLog()->info("{}", line); }

// Waits d seconds; a cancelled wait ends early and the run goes on.
Task<void> wait(Stage& stage, double seconds) {
    try {
        co_await stage.scheduler.sleepFor(
            std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
    } catch (const CancellationError&) {
        // ends early
    }
}

// Moves to p: a device move there, which X11 delivers as pointer motion,
// with a warp to the same point. An event that cannot be made is skipped.
void moveTo(Stage& stage, PillPoint event) {
    const auto [x, y] = eventPixel(stage.screens, event);
    stage.pointer.postMove(x, y);
    stage.pointer.warp(x, y);
}

void press(Stage& stage, bool down) { stage.pointer.postLeftButton(down); }

std::string frontmost(Stage& stage) {
    return bundleName(stage.frontmostBundleID ? stage.frontmostBundleID() : std::nullopt);
}

void logWindow(const std::string& label, PillController& pill) {
    logLine(fmt::format("pill-demo {} window {}", label, pill.panel().windowNumber()));
}

// One logged click of the card click test at an event point.
Task<void> click(Stage& stage, const std::string& label, PillPoint event) {
    // No running application carries the file browser's identity here, so
    // nothing is activated before the click.
    co_await wait(stage, 0.6);
    // The active application is read before the pointer moves and again 0.3 s after the release,
    // so a click that brings another window to the front shows as "unchanged false".
    const std::string before = frontmost(stage);
    moveTo(stage, event);
    co_await wait(stage, 0.4);
    press(stage, true);
    co_await wait(stage, 0.15);
    press(stage, false);
    co_await wait(stage, 0.3);
    const std::string after = frontmost(stage);
    logLine(fmt::format("card-click-test {} frontmost before {} after {} unchanged {}", label, before, after,
                        word(before == after)));
}

bool cardVisible(Stage& stage) { return stage.presenter.state().has_value(); }

DeliveryCard failedCard() {
    return DeliveryCard{DeliveryCard::Kind::pasteFailed, "Paste failed", firstSample, std::nullopt,
                        {CardAction::copy}, std::nullopt};
}

}  // namespace

const std::string firstSample =
    "Can you move the standup to three thirty and send Varnu the updated agenda before the end of the day, thanks.";
// Built from firstSample when the program starts, so it must stay below it in this file:
// initialization follows the order of definition, and the other order would read a string not yet
// constructed.
const std::string secondSample =
    firstSample +
    " Also remind everyone that the quarterly numbers are due Friday, and ask Ostrik whether the vendor call is "
    "still on for Monday morning. If it is not, push the review to Tuesday and tell the team. One more thing, the "
    "budget sheet needs the new line items before it goes out, and Tovu should confirm the travel dates with the "
    "venue by Wednesday at the latest.";

std::optional<Options> options(const std::vector<std::string>& arguments) {
    std::optional<Options> parsed;
    // Stops at the first demo switch. The argument after it is tried as a skin whatever it is: in
    // "--pill-demo --pill-slowmo 2" the second switch matches no skin, so the skin stays unset,
    // and the loop below still finds the factor.
    for (std::size_t i = 0; i < arguments.size() && !parsed; ++i) {
        if (arguments[i] != demoSwitch) continue;
        parsed.emplace();
        if (i + 1 < arguments.size()) parsed->skin = fromRawValue<PillSkinKind>(arguments[i + 1]);
    }
    if (!parsed) return std::nullopt;
    for (std::size_t j = 0; j < arguments.size(); ++j) {
        if (arguments[j] != slowmoSwitch) continue;
        if (j + 1 < arguments.size()) {
            const auto value = readNumber(arguments[j + 1]);
            // The waits need a finite factor that is not negative.
            if (value && std::isfinite(*value) && *value >= 0) parsed->slowmo = *value;
        }
        // Only the first slow-motion switch counts, even when its value was missing or refused:
        // "--pill-slowmo x --pill-slowmo 2" leaves the factor at 1.
        break;
    }
    for (const std::string& argument : arguments) {
        parsed->clickTest = parsed->clickTest || argument == pillClickSwitch;
        parsed->cardClickTest = parsed->cardClickTest || argument == cardClickSwitch;
    }
    return parsed;
}

// A factor of 4 doubles the waits and 0.25 halves them. The input must not be negative, or the
// root is NaN; options() sees to that.
double waitScale(float slowmo) { return static_cast<double>(std::sqrt(slowmo)); }

const std::vector<DemoWord>& words() {
    static const std::vector<DemoWord> table = buildWords();
    return table;
}

LevelReading level(double t) {
    // The murmur under the speech swings between -58.5 and -55.5 dB.
    const float base = static_cast<float>(1.5 * std::sin(37.1 * t) * std::sin(5.3 * t) - 57);
    const auto& table = words();
    const DemoWord* latest = nullptr;
    // Searching from the end finds the latest word that has started by t. Before 0.4 s there is
    // none, and the murmur alone is returned, as it is in the gaps and after the last word.
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
        if (it->start <= t) {
            latest = &*it;
            break;
        }
    }
    if (latest && t < latest->start + latest->length) {
        // Counts syllables since the word began; the fraction is the place within the current one.
        // With 3 syllables in 0.3 s, 0.05 s into the word gives 0.5, the middle of the first,
        // where the sine is 1 and the level reaches the word's peak.
        const double phase = (t - latest->start) / latest->length * static_cast<double>(latest->syllables);
        const double env = std::sin(std::numbers::pi * (phase - std::floor(phase)));
        // The floor of 0.003 keeps the logarithm finite between syllables, where the sine is 0,
        // and limits the dip to about 25 dB below the peak.
        const float v = latest->peakDb + 10 * std::log10(static_cast<float>(std::max(env * env, 0.003)));
        // The louder of word and murmur wins: a peak of -34 dB dips to about -59, so the murmur
        // shows through between its syllables.
        const float r = base <= v ? v : base;
        // A hissy word keeps the last value 1 dB under the first and drops the second by 16; other
        // words do it the other way round, with 2 and 16.
        if (latest->hissy) return LevelReading(r, r - 16, r - 8, r - 1);
        return LevelReading(r, r - 2, r - 7, r - 16);
    }
    return LevelReading(base, base - 2, base - 3, base - 6);
}

const std::vector<std::pair<std::string, DeliveryCard>>& demoCards() {
    using Kind = DeliveryCard::Kind;
    // Built on the first call, by which time the sample strings it copies exist; a table at
    // namespace scope in another file could be initialized before them.
    static const std::vector<std::pair<std::string, DeliveryCard>> table = {
        {"card-secure",
         {Kind::secure, "Secure field, not pasted", firstSample, std::nullopt, {CardAction::copy}, std::nullopt}},
        {"card-nowhere",
         {Kind::nowhere, "Nothing to paste into", firstSample, std::nullopt, {CardAction::copy}, std::nullopt}},
        {"card-failed", {Kind::pasteFailed, "Paste failed", secondSample, std::nullopt, {CardAction::copy}, std::nullopt}},
        {"card-cancelled", {Kind::cancelled, "Cancelled", std::nullopt, std::nullopt, {CardAction::undo}, 5.0}},
    };
    return table;
}

PillPoint eventPoint(const Screens& screens, PillPoint screenPoint) {
    const auto displays = screens.displays();
    const double height = displays.empty() ? 0.0 : displays.front().frame.height;
    // On a display 1080 high, a point 80 above the bottom becomes y = 1000. The result is still in
    // points; eventPixel() applies the scale.
    return {screenPoint.x, height - screenPoint.y};
}

std::string describe(const PillControlRects& rects) {
    if (rects.empty()) return "none";
    std::string text;
    for (const auto& [control, rect] : rects) {
        if (!text.empty()) text += ", ";
        text += fmt::format("{} ({:g}, {:g}, {:g}, {:g})", controlName(control), rect.x, rect.y, rect.width,
                            rect.height);
    }
    return text;
}

// Reads the frame and the control rectangles once, before the first click, so the targets hold
// only while the pill keeps its place and its hands-free face. Call it when that face has settled.
Task<void> runPillClickTest(Stage& stage) {
    PillController& pill = stage.pill;
    logLine("pill-demo click-test frontmost before " + frontmost(stage));
    const PillRect frame = pill.panel().frame();
    const PillControlRects rects = pill.skin().controlRects();
    std::vector<std::pair<std::string, PillPoint>> targets;
    // This outer loop fixes the order of the clicks, and so of the log, whatever the order of the
    // rectangles. A control without a rectangle gets no click.
    for (const PillControl control : {PillControl::cancel, PillControl::stop}) {
        for (const auto& [which, rect] : rects) {
            if (which != control) continue;
            // The rectangles are relative to the panel, so the frame's origin is added to reach
            // screen space.
            targets.emplace_back(std::string(controlName(control)),
                                 eventPoint(stage.screens, {frame.x + rect.midX(), frame.y + rect.midY()}));
            break;
        }
    }
    const double middle = pill.host().width() / 2.0;
    // Screen y runs upward, so this point lies 34 above the panel's lower edge.
    targets.emplace_back("middle", eventPoint(stage.screens, {frame.x + middle, frame.y + 34}));
    for (const auto& [label, point] : targets) {
        moveTo(stage, point);
        co_await wait(stage, 0.4);
        const ScreenLocation at = stage.screens.pointer();
        logLine(fmt::format("pill-demo click-test pointer {},{} panel {},{} frames {}", static_cast<long>(at.x),
                            static_cast<long>(at.y), static_cast<long>(frame.x), static_cast<long>(frame.y),
                            describe(rects)));
        // Logged before the press, while the pointer rests on the target: it tells whether the
        // panel takes the pointer there or lets the click through.
        logLine(fmt::format("pill-demo click-test over {} ignoresMouseEvents {}", label,
                            word(pill.panel().ignoresMouseEvents())));
        const auto [x, y] = eventPixel(stage.screens, point);
        // Puts the pointer back on the target in case it moved during the wait.
        stage.pointer.warp(x, y);
        press(stage, true);
        co_await wait(stage, 0.15);
        press(stage, false);
        co_await wait(stage, 0.4);
        logLine(fmt::format("pill-demo click-test {} frontmost after {}", label, frontmost(stage)));
    }
    // Off the pill, without a warp.
    const auto [x, y] = eventPixel(stage.screens, {5, 5});
    stage.pointer.postMove(x, y);
}

Task<void> runCardClickTest(Stage& stage) {
    DeliveryCardPresenter& presenter = stage.presenter;
    // These handlers replace the presenter's own and stay installed after the test. They capture
    // nothing, so they do not depend on this coroutine's frame.
    presenter.onUndo = [] { logLine("card-click-test undo fired"); };
    presenter.onDismissed = [](const DeliveryCard& card) {
        logLine(fmt::format("card-click-test dismissed {}", kindName(card.kind)));
    };
    co_await wait(stage, 1.0);
    presenter.show(failedCard(), {});
    co_await wait(stage, 1.0);
    // Without a point for the button, its click and the log line for it are skipped.
    if (const auto p = stage.cards.screenPoint(CardAction::copy)) {
        co_await click(stage, "copy", eventPoint(stage.screens, *p));
        logLine(fmt::format("card-click-test copy shows copied {}",
                            word(presenter.state() && presenter.state()->copied)));
    }
    co_await wait(stage, 1.3);
    logLine(fmt::format("card-click-test after copy card visible {}", word(cardVisible(stage))));
    // The 5 s countdown cannot explain a card that is gone by the next check: the press comes
    // about 2.0 s after showing and the visibility is logged at about 2.45 s.
    presenter.show(DeliveryCard{DeliveryCard::Kind::cancelled, "Cancelled", std::nullopt, std::nullopt,
                                {CardAction::undo}, 5.0},
                   {});
    co_await wait(stage, 1.0);
    if (const auto p = stage.cards.screenPoint(CardAction::undo)) {
        co_await click(stage, "undo", eventPoint(stage.screens, *p));
        logLine(fmt::format("card-click-test after undo card visible {}", word(cardVisible(stage))));
    }
    presenter.show(failedCard(), {});
    co_await wait(stage, 1.0);
    // Without a close control the click still happens, at the first display's bottom left corner.
    const PillPoint q = stage.cards.dismissScreenPoint().value_or(PillPoint{0, 0});
    co_await click(stage, "dismiss", eventPoint(stage.screens, q));
    logLine(fmt::format("card-click-test after dismiss card visible {}", word(cardVisible(stage))));
    co_await wait(stage, 0.5);
}

Task<void> run(Stage stage, Options options) {
    if (options.cardClickTest) {
        co_await runCardClickTest(stage);
        co_return;
    }
    PillController& pill = stage.pill;
    const float s = options.slowmo;
    const double r = waitScale(s);
    // Kept so that the pill gets its own level source back after the hands-free face. A cancelled
    // wait merely ends early, so a stop request does not skip that step.
    const std::function<LevelReading()> kept = pill.levelSource();
    const double t0 = stage.mediaTime();
    // Captures a copy of the clock function and the start time, not the stage, which lives in this
    // coroutine's frame.
    pill.setLevelSource([clock = stage.mediaTime, t0] { return level(clock() - t0); });
    // Animations are slowed but not sped up: a factor of 4 gives speed 0.25, and one of 0.25 stays
    // at speed 1.
    pill.setLayerSpeed(static_cast<double>(1.0f / std::max(s, 1.0f)));
    // A click on a control now only reaches this log line, so the click test does not start or
    // stop a dictation through this handler.
    pill.onControl = [](PillControl control) { logLine(fmt::format("pill-demo control {}", controlName(control))); };
    logLine(fmt::format("pill-demo skin {} slowmo {:f}", rawValue(pill.skinKind()), s));
    // This pause and those around the click test are not scaled by the factor; the other pill
    // steps are.
    co_await wait(stage, options.clickTest ? 2.5 : 0.2);

    logWindow("recording", pill);
    pill.showRecording();
    co_await wait(stage, 3 * r);
    logWindow("locked", pill);
    pill.showHandsFree();
    if (options.clickTest) {
        co_await wait(stage, 2.0);
        co_await runPillClickTest(stage);
        co_await wait(stage, 1.0);
    } else {
        co_await wait(stage, 2 * r);
    }
    pill.setLevelSource(kept);
    logWindow("processing", pill);
    pill.showProcessing();
    co_await wait(stage, 2 * r);

    struct Message {
        const char* label;
        PillMessage message;
        double hold;
        double wait;
    };
    const Message messages[] = {
        {"message", {"Too short", std::nullopt, false}, 3.0, 3.5},
        {"two-line", {"Microphone disconnected", "14 seconds saved to history", false}, 3.0, 3.5},
        {"error", {"Microphone access needed", "Check your sound settings", true}, 3.0, 3.5},
        {"long",
         {"The speech engine stopped responding while it was finishing the last dictation",
          "Restart Quillbox to try again, and the audio will still be saved in history", true},
         3.5, 4.0},
    };
    // At factor 1 each wait outlasts its hold by 0.5 s, so the pill has time to hide before the
    // next message. Only the wait is scaled, not the hold.
    for (const Message& step : messages) {
        logWindow(step.label, pill);
        // Hides the pill after the hold, unless something else happened meanwhile.
        pill.showTimedMessage(step.message, step.hold);
        co_await wait(stage, step.wait * r);
    }

    for (const auto& [name, card] : demoCards()) {
        pill.hide();
        logLine(fmt::format("pill-demo {} window {}", name, stage.cards.panel().windowNumber()));
        stage.presenter.show(card, {});
        logWindow(name, pill);
        // The countdown card is logged at 3.0 s and left until 5.5 s, past the end of its 5 s
        // countdown. The others stay for 4 s and are closed by clear().
        co_await wait(stage, card.countdown ? 3.0 : 4.0);
        if (card.countdown) {
            logLine(fmt::format("pill-demo {} countdown still running", name));
            co_await wait(stage, 2.5);
        }
        stage.presenter.clear();
        co_await wait(stage, 0.5);
    }
    logLine("pill-demo hidden");
}

}  // namespace quillbox::PillDemo
