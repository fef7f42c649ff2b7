#pragma once

// The correction self-test: the whole correction-learning road once, end to
// end, on the real parts. A text lands in the test window's field (a
// CorrectionSelfTestWindow in a process of its own), one word of it is
// edited as typed text is, the field is read back over accessibility, the
// watcher's learner proposes the spelling, a remember card comes up, a
// synthetic click on its Save button adds the spelling to a saved-spelling
// file and records the accepted offer in a history store; then a text that
// is rewritten wholesale must produce no offer at all. The store, the
// saved-spelling file and the correction ledger live in a folder of the
// temporary directory that the run deletes at its end. Every step is one
// line of the report (prefix "correction-selftest"); the last one is "PASS"
// or "FAIL: " and the failed checks. Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuillboxCore/History/HistoryRecords.hpp"
#include "Platform/PointerEvents/PointerEvents.hpp"
#include "Platform/Screens/Screens.hpp"
#include "QuillboxApp/Cards/DeliveryCard.hpp"
#include "QuillboxApp/Dictation/DeliveryCardPresenter.hpp"
#include "QuillboxApp/Dictation/DictationPorts.hpp"
#include "QuillboxApp/Pill/PillGeometry.hpp"
#include "QuillboxApp/SelfTests/PasteSelfTestReport.hpp"
#include "QuillboxApp/SelfTests/SelfTestWindowTarget.hpp"
#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"

namespace quillbox {

struct CorrectionSelfTestEnvironment {
    Scheduler& scheduler;
    // The accessibility focus reader the field reader and the checks use.
    std::shared_ptr<FocusReading> focus;
    // Starts the test window's process; throws when it cannot.
    std::function<std::unique_ptr<SelfTestWindowTarget>()> startTarget;
    // Asks the window manager to activate the window.
    std::function<void(std::uint64_t window)> activateWindow;
    // The card stack: the presenter over the card controller, whose button
    // and close callbacks already reach the presenter.
    std::shared_ptr<DeliveryCardPresenter> presenter;
    // The centre of the action's button on the shown card, in the overlay's
    // y-up screen space; none when the card has no such button.
    std::function<std::optional<PillPoint>(CardAction)> buttonPoint;
    // The card panel's window number.
    std::function<std::uint64_t()> cardWindow;
    // Clicks the left button at the point (overlay space): move, press and
    // release, 150 ms apart, blocking the main thread.
    std::function<void(PillPoint)> click;
    // The frontmost application's identifier; none without one.
    std::function<std::optional<std::string>()> frontmostBundleID;
    // The watcher's clock; the system's uptime clock when none is given.
    std::shared_ptr<const DictationClock> clock;
    std::filesystem::path temporaryDirectory;
    PasteSelfTestReport& report;
};

// The labels of the checks, in the order they run.
struct CorrectionSelfTestCheck {
    static constexpr const char* focus = "the test window's text view has Accessibility focus";
    static constexpr const char* role = "the focused element is a text area or field";
    static constexpr const char* watching = "the watcher is watching";
    static constexpr const char* value = "the real Accessibility value shows the edit";
    static constexpr const char* cardShowed = "the card showed";
    static constexpr const char* proposed = "the learner proposed Annika -> Anika";
    static constexpr const char* cardLooks = "the card header and buttons";
    // Not a check of its own: the failure of a run whose card had no Save
    // button on the screen when it was to be clicked.
    static constexpr const char* saveOnScreen = "the Save button was on the screen";
    static constexpr const char* confirmed = "Save fired and the card confirmed in place";
    static constexpr const char* frontmostKept = "the click left the frontmost app alone";
    static constexpr const char* cardLeft = "the card then left";
    static constexpr const char* ruleAdded = "the dictionary gained Annika -> Anika";
    static constexpr const char* entryKept = "the existing entry was kept as written";
    static constexpr const char* accepted = "the store recorded one accepted offer";
    static constexpr const char* rewriteEvaluated = "the rewrite was evaluated";
    static constexpr const char* rewriteQuiet = "nothing was proposed for the rewrite";
    static constexpr const char* rewriteUnrecorded = "the rewrite recorded no offer";
};

// The line after the focus wait: "accessibility trusted <b>, own pid <n>,
// frontmost pid <n|none>, focused element <b>, app active <b>, window key <b>".
struct CorrectionSelfTestState {
    bool trusted = false;
    std::int32_t ownPID = 0;
    std::optional<std::int32_t> frontmostPID;
    bool focusedElement = false;
    bool appActive = false;
    bool windowKey = false;

    std::string line() const;
};

// The window's answer to "state": whether its application is active and its
// window the active one; none for another answer.
std::optional<std::pair<bool, bool>> parseWindowState(const std::optional<std::string>& answer);

// Whether the focus attempt with this number (from 1) also asks the window
// manager to activate the window: the 4th, 14th, 24th, ...
constexpr bool activatesThroughWindowManager(int attempt) { return attempt % 10 == 4; }

// The desktop pixel (x, y) of a point of the overlay's y-up screen space: y
// flipped at the space's origin, both scaled by the first display's device
// pixel ratio.
std::pair<int, int> desktopPixel(const Screens& screens, PillPoint point);
// A left click there as the run makes it: the pointer moved, the button
// pressed and released, each followed by a 150 ms pause that blocks the
// calling thread. A post the pointer layer refused is logged.
void clickAt(PointerEvents& pointer, const Screens& screens, PillPoint point);

// A self-test's history row: begun at `startedAt` in the current time zone,
// held on the Fn key, without a target, a retry or versions.
DictationStart selfTestHistoryRow(const std::string& id, Instant startedAt);

// The whole run; answers the exit status: 0 after "PASS", 1 after a FAIL
// summary, and 1 when the temporary store could not be opened (no summary).
Task<int> runCorrectionSelfTest(CorrectionSelfTestEnvironment environment);

}  // namespace quillbox
