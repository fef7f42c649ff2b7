#pragma once

// The delivery side of the desktop as the application builds it: the focus
// reader and the paste keys over the session's services, the pill, the card
// panel anchored above it with the presenter behind its buttons, and the text
// inserter with its clipboard session. The desktop start and the paste
// self-test both build it here. Main thread only; it must outlive every
// object it hands out.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "QuillboxApp/AppShell/Services.hpp"
#include "QuillboxApp/AudioCapture/LevelReading.hpp"
#include "QuillboxApp/Cards/DeliveryCardController.hpp"
#include "QuillboxApp/Cards/SystemClipboard.hpp"
#include "QuillboxApp/Dictation/DeliveryCardPresenter.hpp"
#include "QuillboxApp/Pill/GlassPillLive.hpp"
#include "QuillboxApp/Pill/PillController.hpp"
#include "QuillboxApp/Pill/PillTiming.hpp"
#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"
#include "QuillboxApp/TextDelivery/PasteEventPoster.hpp"
#include "QuillboxApp/TextDelivery/PasteKeyResolver.hpp"
#include "QuillboxApp/TextDelivery/PasteboardSession.hpp"
#include "QuillboxApp/TextDelivery/TextInserter.hpp"

namespace quillbox {

class DeliveryStack {
    // The frame clocks of the pill and the cards, declared first: both stop
    // their frames on them when they go.
    QtPillTiming pillTiming_;
    QtPillTiming cardTiming_;
    // The Glass skin's measurements, kept past the pill.
    std::shared_ptr<GlassBackdropCache> glassCache_;

public:
    struct Parts {
        DesktopServices& desktop;
        Preferences& defaults;
        Scheduler& scheduler;
        Executor& main;
        // The pill's meter source.
        std::function<LevelReading()> level;
    };

    // An inserter with the clipboard session it pastes through.
    struct Inserter {
        std::shared_ptr<TextInserter> inserter;
        std::shared_ptr<PasteboardSession> session;
    };

    explicit DeliveryStack(Parts parts);
    ~DeliveryStack();
    DeliveryStack(const DeliveryStack&) = delete;
    DeliveryStack& operator=(const DeliveryStack&) = delete;

    // A text inserter whose chords carry the application's synthetic-event
    // stamp; with `restrictedToPID` it pastes into that process only.
    Inserter makeInserter(TextInserter::InputGeneration inputGeneration,
                          std::optional<std::int32_t> restrictedToPID = std::nullopt);

    std::shared_ptr<AccessibilityFocusReader> focus;
    SystemPasteKeyResolver keys;
    std::shared_ptr<PillController> pill;
    std::shared_ptr<DeliveryCardController> cards;
    // Where a card's Copy puts its text; the quit hands it to the clipboard
    // manager so that the text outlives the application.
    std::shared_ptr<SystemClipboard> clipboard;
    std::shared_ptr<DeliveryCardPresenter> presenter;

private:
    Parts parts_;
    // Every inserter's poster, kept as long as its session may post.
    std::vector<std::unique_ptr<SystemPasteEventPoster>> posters_;
};

}  // namespace quillbox
