/*
 * Assembles what shows and delivers dictated text: a focus reader, the pill, the cards beside it
 * and the presenter behind them, with text inserters made on request. The pill tells the cards
 * when its body changes, the cards ask the pill for their anchor, and card actions and dismissals
 * go to the presenter. These links are weak, so the objects do not keep one another alive. The
 * glass cache is installed for the whole process before the pill is made and withdrawn by the
 * destructor.
 */
#include "QuillboxApp/AppShell/DeliveryStack.hpp"

#include "QuillboxCore/Gestures/TapSample.hpp"
#include "Support/Async/Clock.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "QuillboxApp/Pill/PillPanel.hpp"
#include "QuillboxApp/Pill/SquirclePalette.hpp"

namespace quillbox {

DeliveryStack::DeliveryStack(Parts parts)
    : focus(std::make_shared<AccessibilityFocusReader>(parts.desktop.accessibility, parts.desktop.workspace,
                                                       SystemClock::shared(), parts.desktop.terminalEcho,
                                                       parts.desktop.accessibilityBridges)),
      keys(parts.desktop.keyboard),
      parts_(std::move(parts)) {
    // The argument has been moved into parts_, so the body reads the desktop from there. Closures
    // below keep references into it, which means the desktop services must outlive the pill and
    // the cards.
    DesktopServices& desktop = parts_.desktop;
    auto makePanel = [&desktop] { return std::make_unique<PillPanel>(desktop.screens, desktop.windowing); };
    const Screens& screens = desktop.screens;
    glassCache_ = GlassBackdropCache::make({GlassPillPolicy::sampleWallpaper, GlassBackdropCache::fileModificationTime,
                                            ThreadPool::shared(), parts_.main, desktop.wallpaper,
                                            [&screens] { return glassScreens(screens); }, observeQtScreens});
    GlassBackdropCache::installShared(glassCache_);
    // The pill's glass and the cards' share one answer to whether the material shows.
    const GlassPillEnvironment glass = liveGlassEnvironment(desktop.screens, desktop.windowing, desktop.appearance);
    pill = PillController::make(parts_.level, {parts_.defaults, desktop.screens, desktop.appearance, pillTiming_,
                                               makePanel, nullptr, glass});
    CardEnvironment cardEnvironment;
    cardEnvironment.materialAvailable = glass.materialAvailable;
    // Matrix and Minimal cards take the colours of their pill.
    cardEnvironment.squircleInk = [](CardStyle style, bool dark) {
        const SquirclePalette palette(style == CardStyle::minimal ? SquircleFlavor::minimal : SquircleFlavor::matrix, dark);
        return SquircleInk{palette.text, palette.error, palette.ink};
    };
    cards = DeliveryCardController::make(
        {parts_.defaults, desktop.screens, desktop.appearance, cardTiming_, makePanel, cardEnvironment});
    clipboard = std::make_shared<SystemClipboard>(desktop.cardPasteboard);
    presenter = DeliveryCardPresenter::make(cards, clipboard);

    std::weak_ptr<PillController> weakPill = pill;
    // A pill that is gone gives no anchor, the same answer as a pill without one.
    cards->anchor = [weakPill]() -> std::optional<DeliveryCardAnchor> {
        auto held = weakPill.lock();
        return held ? held->cardAnchor() : std::nullopt;
    };
    std::weak_ptr<DeliveryCardController> weakCards = cards;
    pill->onBodyChanged = [weakCards] {
        if (auto held = weakCards.lock()) held->followAnchor();
    };
    std::weak_ptr<DeliveryCardPresenter> weakPresenter = presenter;
    cards->setOnAction([weakPresenter](CardAction action) {
        if (auto held = weakPresenter.lock()) held->handle(action);
    });
    // Closing a card declines its offer, clears it and tells its owner.
    cards->setOnDismiss([weakPresenter] {
        if (auto held = weakPresenter.lock()) held->dismiss();
    });
}

DeliveryStack::~DeliveryStack() {
    // Another stack may have installed its own cache since; the shared one is cleared only if it
    // is still this stack's.
    if (GlassBackdropCache::shared() == glassCache_) GlassBackdropCache::installShared(nullptr);
}

DeliveryStack::Inserter DeliveryStack::makeInserter(TextInserter::InputGeneration inputGeneration,
                                                    std::optional<std::int32_t> restrictedToPID) {
    DesktopServices& desktop = parts_.desktop;
    // Held by pointer so that the poster's address stays the same when the vector grows for a
    // later inserter. The session is built on this poster, so the stack must outlive the sessions
    // it hands out.
    posters_.push_back(std::make_unique<SystemPasteEventPoster>(SyntheticEvents::stamp, restrictedToPID,
                                                                desktop.keyboard, desktop.workspace,
                                                                SystemClock::shared()));
    auto session =
        std::make_shared<PasteboardSession>(desktop.pasteboard, *posters_.back(), parts_.scheduler, parts_.main,
                                            desktop.primarySelection);
    KeyboardEvents& keyboard = desktop.keyboard;
    // The secure-input and modifier tests are closures, so the keyboard is asked at the time of a
    // paste and not when the inserter is made.
    auto inserter = std::make_shared<TextInserter>(TextInserter::Parts{
        *focus, session, keys, parts_.scheduler, parts_.main, std::move(inputGeneration),
        [&keyboard] { return keyboard.isSecureInputEnabled(); }, restrictedToPID,
        [&keyboard] { return SystemPasteEventPoster::modifiersHeld(keyboard); }});
    // Long pastes go in pieces into the terminals the user chose.
    inserter->chunkedPaste = TextInserter::chunkedPasteFrom(parts_.defaults);
    return Inserter{std::move(inserter), std::move(session)};
}

}  // namespace quillbox
