#pragma once

// The paste self-test: a scripted end-to-end run of text delivery. The real
// text inserter pastes into the three controls of a test window in a process
// of its own (PasteSelfTestWindow): the text must land in the editable view,
// the clipboard must come back, the read-back must confirm it with a receipt;
// the button leaves the text on the clipboard with its card; the read-only
// view is found not landed, and that card is saved as a screenshot. Every
// check is one line (PasteSelfTestReport); the user's clipboard is saved at
// the start and put back at the end, a sentinel text standing in for it in
// between. Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "QuillboxApp/Dictation/DeliveryCardPresenter.hpp"
#include "QuillboxApp/SelfTests/PasteSelfTestReport.hpp"
#include "QuillboxApp/SelfTests/SelfTestWindowTarget.hpp"
#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"
#include "QuillboxApp/TextDelivery/PasteKeyResolver.hpp"
#include "QuillboxApp/TextDelivery/PasteboardSession.hpp"
#include "QuillboxApp/TextDelivery/TextInserter.hpp"
#include "Platform/Pasteboard/Pasteboard.hpp"

namespace quillbox {

struct PasteSelfTestEnvironment {
    Scheduler& scheduler;
    PasteboardAccess& pasteboard;
    FocusReading& focus;
    PasteKeyResolving& keys;
    // Starts the test window's process; throws when it cannot.
    std::function<std::unique_ptr<SelfTestWindowTarget>()> startTarget;
    // The inserter restricted to the process id, and the session it pastes with.
    std::function<std::pair<std::shared_ptr<TextInserter>, std::shared_ptr<PasteboardSession>>(std::int32_t pid)>
        makeInserter;
    // Asks the window manager to activate the window.
    std::function<void(std::uint64_t window)> activateWindow;
    std::shared_ptr<DeliveryCardPresenter> presenter;
    // Saves the shown card's window as a PNG at the path; whether it did.
    std::function<bool(const std::filesystem::path&)> saveCardShot;
    // The folder the card's screenshot goes to, made when it is missing.
    std::filesystem::path shotFolder;
    PasteSelfTestReport& report;
};

inline constexpr const char* pasteSelfTestSentinel = "QB-SELFTEST-USER-CLIPBOARD";

// The whole run; answers the exit status (0 after PASS, 1 after FAIL).
Task<int> runPasteSelfTest(PasteSelfTestEnvironment environment);

}  // namespace quillbox
