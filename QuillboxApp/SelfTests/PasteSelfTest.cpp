/*
 * Runs the paste self-test against a separate test window and reports each finding as a check.
 * runPasteSelfTest() saves the user's clipboard, opens the window, and lets PasteRun deliver text
 * to an editable view, a button and a read-only view in turn, before it puts the clipboard back.
 * Verdicts arrive later through the inserter's onVerified callback, in a list the steps share and
 * poll. Failed checks are recorded and the run goes on, so the clipboard is still restored at the
 * end.
 */
#include "QuillboxApp/SelfTests/PasteSelfTest.hpp"

#include <chrono>
#include <system_error>
#include <unistd.h>

#include "Support/Error.hpp"
#include "QuillboxApp/SelfTests/LaunchArguments.hpp"

namespace quillbox {

namespace {

using namespace std::chrono_literals;

// The three texts differ, so what one step leaves behind cannot pass for the delivery of another.
constexpr const char* editablePaste = "pasted by the self test";
constexpr const char* buttonPaste = "not for a button";
constexpr const char* readOnlyPaste = "this will not land";

std::string methodName(DeliveryResult::Method method) {
    switch (method) {
        case DeliveryResult::Method::paste: return "paste";
        case DeliveryResult::Method::clipboardOnly: return "clipboardOnly";
        case DeliveryResult::Method::none: return "none";
    }
    return "none";
}

// Holds references to the environment and the window, so it must not outlive the coroutine that
// owns them. The steps share the clipboard and the verdict list and therefore have to run one
// after the other.
struct PasteRun {
    PasteSelfTestEnvironment& env;
    SelfTestWindowTarget& target;
    std::shared_ptr<TextInserter> inserter;
    std::shared_ptr<PasteboardSession> session;
    // Shared with the onVerified callback, which keeps its own pointer; a verdict that arrives
    // late still finds a live list.
    std::shared_ptr<std::vector<PasteVerification>> verdicts;

    // Puts a known text on the clipboard, which editable() later expects to find restored. A
    // failed write is only logged, so it does not end the run.
    void writeSentinel() {
        try {
            env.pasteboard.writeString(pasteSelfTestSentinel, {});
        } catch (const std::exception& error) {
            env.report.log(std::string("the sentinel could not be written: ") + error.what());
        }
    }
    // A failed read gives none, which equals no text, so the comparison in the check fails instead
    // of an exception ending the test.
    std::optional<std::string> clipboardText() {
        try {
            return env.pasteboard.readString();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Whether the focus is on the control of the window's process with the
    // role; otherwise the control is brought forward (every tenth time from
    // the fourth on through the window manager as well).
    bool hasFocus(const std::string& control, const std::string& role, int& attempts) {
        // Both the process and the role must match, since another application may have a control
        // of the same role focused.
        FocusSnapshot now = env.focus.snapshot();
        const bool focused = now.pid == target.pid() && now.role == role;
        if (focused) return true;
        ++attempts;
        if (attempts % 10 == 4) {
            if (auto window = target.window()) env.activateWindow(*window);
        }
        target.command("focus " + control);
        // The focus is read again after the command, so a change that took effect at once counts
        // in this same poll.
        now = env.focus.snapshot();
        return now.pid == target.pid() && now.role == role;
    }
    // The names are taken by value so that the coroutine owns them while it is suspended. The
    // attempt counter lives here because it has to last from one poll to the next.
    Task<bool> awaitFocus(std::string control, std::string role) {
        int attempts = 0;
        co_return co_await pollUntil(env.scheduler, [&] { return hasFocus(control, role, attempts); }, 8000ms);
    }
    Task<bool> restoreDone(std::chrono::milliseconds limit) {
        co_return co_await pollUntil(env.scheduler, [this] { return !session->isBorrowed(); }, limit);
    }
    // Waits up to 3 s for the read-back's verdict of the delivery.
    Task<void> awaitVerdict() {
        co_await pollUntil(env.scheduler, [this] { return !verdicts->empty(); }, 3000ms);
    }

    Task<void> editable() {
        if (!env.report.check("the editable text view has Accessibility focus",
                              co_await awaitFocus("editable", "AXTextArea"))) {
            writeSentinel();
            co_return;
        }
        target.command("caret-end editable");
        // Emptied before the delivery, so that the verdicts counted below belong to this paste
        // alone.
        verdicts->clear();
        const auto started = env.scheduler.clock().uptime();
        const DeliveryResult result = co_await inserter->deliver(editablePaste, std::nullopt);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(env.scheduler.clock().uptime() - started);
        env.report.log("deliver returned in " + std::to_string(took.count()) + " ms, method " +
                       methodName(result.method) + ", verification id " +
                       (result.verificationID ? std::to_string(*result.verificationID) : "none"));
        // The outcome is expected to be unknown at this point: the paste has been sent, and
        // whether it landed is told by the later verdict.
        env.report.check("the paste was posted", result.method == DeliveryResult::Method::paste &&
                                                     result.outcome.kind == DeliveryResult::Outcome::Kind::unknown);
        // This has to stay before the next co_await, because a wait would give the read-back time
        // to add its verdict.
        env.report.check("deliver did not wait for the read-back", verdicts->empty());
        const bool landed = co_await pollUntil(env.scheduler, [this] {
            auto text = target.text("editable");
            return text && text->find(editablePaste) != std::string::npos;
        }, 3000ms);
        env.report.check("the text landed in the text view", landed);
        // The wait ends with the first verdict or after the time limit, without telling which; the
        // size check covers both a missing verdict and a second one already received.
        co_await awaitVerdict();
        env.report.check("the read-back ended with one verdict", verdicts->size() == 1);
        env.report.check("the verdict is confirmed",
                         !verdicts->empty() && verdicts->front().verdict == PasteVerdict::confirmed);
        // Worked out first because the log line reads front() and the receipt's value, and both
        // need to exist.
        const bool receipt = !verdicts->empty() && verdicts->front().receiptMs.has_value();
        env.report.log(receipt ? "receipt " + std::to_string(*verdicts->front().receiptMs) + " ms after the chord"
                               : std::string("receipt none"));
        env.report.check("a receipt was observed", receipt);
        const auto probe = PasteCallbackProbe::shared().last();
        env.report.log(!probe ? std::string("the pasteboard never called the promise back")
                              : std::string("the pasteboard called the promise back ") + (*probe ? "on" : "off") +
                                    " the main thread");
        // The clipboard is compared only after the session has stopped borrowing it; before that
        // it need not hold the sentinel again.
        env.report.check("the restore ran", co_await restoreDone(3000ms));
        env.report.check("the clipboard is back to what it was", clipboardText() == pasteSelfTestSentinel);
        writeSentinel();
    }

    // A button takes no text, so the delivery should leave the transcript on the clipboard and
    // offer it on a card. As nothing is borrowed here, no restore is awaited, and the step writes
    // the sentinel back itself.
    Task<void> button() {
        if (!env.report.check("the button has Accessibility focus", co_await awaitFocus("button", "AXButton"))) {
            writeSentinel();
            co_return;
        }
        const DeliveryResult result = co_await inserter->deliver(buttonPaste, std::nullopt);
        env.report.check("the paste was refused", result.method == DeliveryResult::Method::clipboardOnly &&
                                                      result.outcome.kind == DeliveryResult::Outcome::Kind::unknown &&
                                                      !session->isBorrowed());
        env.report.check("the transcript is on the clipboard", clipboardText() == buttonPaste);
        if (auto card = DeliveryCard::forDelivery(result, buttonPaste)) env.presenter->show(*card, {});
        const auto& shown = env.presenter->state();
        env.report.check("the card is raised with Copy", shown && shown->card.kind == DeliveryCard::Kind::nowhere &&
                                                             shown->card.actions == std::vector{CardAction::copy});
        // Leaves the card up for half a second before it is cleared.
        co_await env.scheduler.sleepFor(500ms);
        env.presenter->clear();
        writeSentinel();
    }

    // The paste is sent as usual here, but the view must stay as it was and the verdict must say
    // so. This is the last step, so it writes no sentinel: the runner puts the saved clipboard
    // back afterwards.
    Task<void> readOnly() {
        if (!env.report.check("the read-only text view has Accessibility focus",
                              co_await awaitFocus("readonly", "AXTextArea")))
            co_return;
        verdicts->clear();
        const auto before = target.text("readonly");
        const DeliveryResult result = co_await inserter->deliver(readOnlyPaste, std::nullopt);
        env.report.check("the paste was posted", result.method == DeliveryResult::Method::paste);
        co_await awaitVerdict();
        // Testing before on its own matters: if both reads failed, two empty optionals would
        // compare equal and pass for an unchanged text.
        env.report.check("the text view did not change", before && target.text("readonly") == before);
        const bool notLanded = env.report.check(
            "the verdict is not landed", !verdicts->empty() && verdicts->front().verdict == PasteVerdict::notLanded);
        // The card is built here by hand, and only after the expected verdict, so the check below
        // covers how the presenter holds it rather than who raised it.
        if (notLanded) {
            DeliveryCard card;
            card.kind = DeliveryCard::Kind::pasteFailed;
            card.header = "Paste didn't land\nThe field didn't change";
            card.transcript = result.finalText;
            card.actions = {CardAction::copy};
            env.presenter->show(card, {});
        }
        const auto& shown = env.presenter->state();
        env.report.check("the card is raised with the headline, detail and Copy",
                         shown && shown->card.header == "Paste didn't land\nThe field didn't change" &&
                             shown->card.actions == std::vector{CardAction::copy} &&
                             shown->card.transcript == result.finalText);
        co_await env.scheduler.sleepFor(700ms);
        // Has to come before clear(), while the card is still being presented.
        saveShot("card-paste-not-landed.png");
        env.presenter->clear();
    }

    void saveShot(const std::string& name) {
        // A folder that cannot be made is logged and the capture is tried all the same; the
        // existence check below decides the result.
        if (const auto why = makeShotFolder(env.shotFolder)) env.report.log(*why);
        const std::filesystem::path file = env.shotFolder / name;
        if (!env.saveCardShot(file)) env.report.log("the card's window could not be captured");
        std::error_code missing;
        // With an error code exists() does not throw on a path it cannot examine, and the check
        // fails instead.
        env.report.check("the not-landed card screenshot was saved", std::filesystem::exists(file, missing));
        env.report.log("screenshot " + file.string());
    }
};

}  // namespace

// The environment is taken by value, so it lives in the coroutine's frame across every suspension,
// and the report reference points into that copy.
Task<int> runPasteSelfTest(PasteSelfTestEnvironment env) {
    PasteSelfTestReport& report = env.report;
    // Stays empty when the snapshot fails, and then nothing is written back at the end.
    std::optional<PasteboardSnapshot> saved;
    try {
        saved = env.pasteboard.snapshot();
        report.log("saved the real clipboard (" + std::to_string(saved->items.size()) +
                   " items); it is restored at the end");
    } catch (const std::exception& error) {
        report.check(std::string("the real clipboard could be saved: ") + error.what(), false);
    }
    const auto key = env.keys.pasteKeyCode();
    report.log("resolved V key code for the current layout: " + (key ? std::to_string(*key) : std::string("none")));
    report.check("a V key resolves", key.has_value());

    std::unique_ptr<SelfTestWindowTarget> target;
    try {
        // An exception leaves the target null, which the next check turns into a failure, and the
        // three steps are skipped.
        target = env.startTarget();
    } catch (const std::exception& error) {
        report.log(std::string("the test window could not be opened: ") + error.what());
    }
    if (report.check("the test window opened", target != nullptr)) {
        auto [inserter, session] = env.makeInserter(target->pid());
        auto verdicts = std::make_shared<std::vector<PasteVerification>>();
        // Set before the first delivery so that no verdict is missed. It captures the shared
        // pointer by value, not the local variable.
        inserter->onVerified = [verdicts](const PasteVerification& verification) {
            verdicts->push_back(verification);
        };
        report.log(std::string("accessibility trusted ") + (env.focus.isTrusted() ? "true" : "false") +
                   ", own pid " + std::to_string(::getpid()) + ", window pid " + std::to_string(target->pid()));
        PasteRun run{env, *target, inserter, session, verdicts};
        // The first step compares the restored clipboard with this text, so it must be there
        // before anything is pasted.
        run.writeSentinel();
        co_await run.editable();
        co_await run.button();
        co_await run.readOnly();
        // Waits before the inserter is closed and the user's clipboard written back, since a
        // restore still pending could replace that content afterwards.
        report.check("no restore is left pending", co_await run.restoreDone(10000ms));
        co_await inserter->close();
    }
    if (saved) {
        try {
            env.pasteboard.restore(*saved);
            report.log("restored the real clipboard");
        } catch (const std::exception& error) {
            report.check(std::string("the real clipboard could be restored: ") + error.what(), false);
        }
    }
    co_return report.finish();
}

}  // namespace quillbox
