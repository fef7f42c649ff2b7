/*
 * Runs the selection cleanup panel as a real Qt window over the model, with a scripted editor and
 * transformer and a fake pasteboard and appearance. A test brings the model to a state, lets Qt's
 * events run so the view catches up, then reads chips, buttons, texts and sizes from the widgets.
 * Input also goes the other way, from typed keys and clicked buttons to the model, the editor and
 * the pasteboard. Both the regular and the compact layout are covered, and some states are written
 * out as screenshots.
 */
#include "QuillboxApp/TransformSelection/SelectionCleanupWindow.hpp"

#include "QuillboxApp/Dictation/CleanerState.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/Pasteboard/Fake/FakePasteboard.hpp"
#include "SelectionFakes.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using quillbox::testing::spinUntil;
using quillbox::testing::writeScreenshots;

// A panel over a model on scripted editor and transformer, its pasteboard a
// fake one.
struct Panel {
    explicit Panel(double cap, bool withTransformer = true, std::optional<std::string> unavailable = std::nullopt) {
        // The transformer is given Qt's event loop to pump, since this panel's work is delivered
        // there and not through a queue drained by hand.
        transformer->settle = [] { QApplication::processEvents(); };
        // Set before the model and window are made, so their first state already takes the reason
        // into account.
        transformer->reason = std::move(unavailable);
        model = scriptedModel(editor, withTransformer ? transformer : nullptr, clock, "Text Editor");
        window = std::make_unique<SelectionCleanupWindow>(model, cap, pasteboard, appearance);
        settle();
    }
    // Handling an event can post another, for instance a layout request after a text change, so
    // one pass is not enough. The count is fixed: this does not wait for a condition.
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    void begin(std::string text, std::optional<TextTransform> transform = std::nullopt) {
        editor->next = selectionOf(std::move(text));
        model->begin(transform);
        settle();
        // Fits the window to the new text right away, so a test can read its height without
        // waiting for the window to do so.
        window->fitContent();
    }
    SelectionCleanupView& view() { return window->view(); }
    DesignButton& button(const char* name) { return view().button(name); }

    ManualClock clock;
    std::shared_ptr<ScriptedEditor> editor = std::make_shared<ScriptedEditor>(clock);
    std::shared_ptr<ScriptedTransformer> transformer = std::make_shared<ScriptedTransformer>();
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    FakeAppearance appearance;
    std::shared_ptr<SelectionCleanupModel> model;
    // Declared last and so destroyed first, while the model, pasteboard and appearance it was
    // built with are still alive.
    std::unique_ptr<SelectionCleanupWindow> window;
};

// Which of the panel's controls are shown and usable: chips as
// active/enabled letters, buttons as shown/enabled/primary letters.
std::string chipsOf(SelectionCleanupView& view) {
    std::string out;
    for (auto* chip : view.chips()) {
        out += chip->active() ? 'A' : '-';
        // A chip that cannot be pressed is 'd' when it is dimmed and '.' when it keeps full
        // opacity. "A. -d" is therefore an active chip that looks normal but does nothing,
        // followed by an unavailable one.
        out += chip->actionable() ? 'e' : (chip->opacity() < 1 ? 'd' : '.');
        out += ' ';
    }
    return out;
}

std::string buttonsOf(Panel& panel) {
    std::string out;
    // The order fixes the columns of the expected strings: cancel, retry, copy original, copy,
    // accept. "es _ _ ds dP " reads as cancel usable, two hidden, copy and accept disabled, with
    // accept as the primary button.
    for (const char* name : {"cancel", "selection-cleanup-retry", "copy-original", "selection-cleanup-copy",
                             "selection-cleanup-accept"}) {
        DesignButton& each = panel.button(name);
        // isHidden tells whether the button itself was hidden. isVisible would be false for every
        // button as long as the window has not been shown.
        if (each.isHidden()) {
            out += "_ ";
            continue;
        }
        out += each.isEnabled() ? 'e' : 'd';
        out += each.style().kind == DesignButtonStyle::Kind::primary ? 'P' : 's';
        out += ' ';
    }
    return out;
}

// A basic cleanup whose Accept the application refuses.
void reachRefused(Panel& p) {
    p.begin("so um we should ship it friday");
    // The selection stays the same, so the refusal comes from the write and not from the
    // comparison before it.
    p.editor->accepts = false;
    p.model->accept();
    p.settle();
}

TEST(SelectionCleanupWindow, StateTableInBothLayouts) {
    const std::string cleanupMessage(SelectionCleanupModel::basicCleanupMessage);
    const std::string nothingMessage(SelectionCleanupModel::nothingCapturedMessage);
    struct Case {
        const char* name;
        std::function<void(Panel&)> reach;
        std::string chips;
        std::string buttons;
        // Empty means that the text is not compared for this case, not that the row must be empty.
        std::string rowSix;
    };
    // The first chip is the rule-based cleanup, which is also the active one before anything is
    // captured. The next three are fix grammar, shorter and more formal, as the active position in
    // the transform cases shows. After a refusal the primary style moves from accept to copy, the
    // remaining way to use the result, and after an accept the button that copies the original
    // appears.
    const std::vector<Case> cases{
        {"nothing-captured", [](Panel&) {}, "A. -d -d -d -d ", "es _ _ ds dP ", nothingMessage},
        {"basic-cleanup", [](Panel& p) { p.begin("so um we should ship it friday"); }, "A. -e -e -e -e ",
         "es _ _ es eP ", cleanupMessage},
        {"transform-running", [](Panel& p) { p.begin("so we should ship it friday", TextTransform::shorter); },
         "-d -d A. -d -d ", "es ds _ ds dP ", ""},
        {"transform-shown",
         [](Panel& p) {
             p.begin("so we should ship it friday", TextTransform::shorter);
             p.transformer->finish(0, std::string("Ship it Friday!"));
             p.settle();
         },
         "-e -e Ae -e -e ", "es es _ es eP ", ""},
        {"transform-failed",
         [](Panel& p) {
             p.begin("so we should ship it friday", TextTransform::fixGrammar);
             // The chip of a failed transform stays active and can be pressed again, and retry is
             // enabled, while copy and accept have no result to work on.
             p.transformer->finish(0, std::make_exception_ptr(std::runtime_error("model crashed")));
             p.settle();
         },
         "-e Ae -e -e -e ", "es es _ ds dP ", ""},
        {"refused", reachRefused,
         "A. -e -e -e -e ", "es _ _ eP ds ", ""},
        {"accepted",
         [](Panel& p) {
             p.begin("so we should ship it friday", TextTransform::moreFormal);
             p.transformer->finish(0, std::string("We intend to ship it on Friday."));
             p.settle();
             p.model->accept();
             p.settle();
         },
         "-d -d -d A. -d ", "es ds es es dP ",
         std::string(SelectionCleanupModel::replacedAfterTransformMessage)},
    };
    // One cap on each side of the compact limit of 420. The expected chips and buttons are the
    // same, so the compact layout may not drop or disable a control.
    for (double cap : {620.0, 400.0}) {
        for (const Case& c : cases) {
            // A fresh panel for each case, because accepting or refusing leaves state behind in
            // the model and the editor.
            Panel panel(cap);
            c.reach(panel);
            const std::string where = std::string(c.name) + " at " + std::to_string(cap);
            EXPECT_EQ(panel.view().compact(), cap < 420) << where;
            EXPECT_EQ(chipsOf(panel.view()), c.chips) << where;
            EXPECT_EQ(buttonsOf(panel), c.buttons) << where;
            const QString rowSix = panel.view().statusText();
            if (!c.rowSix.empty()) {
                EXPECT_EQ(rowSix.toStdString(), c.rowSix) << where;
            }
            // The refusal text names the application and is built by the model, so it is compared
            // with the model and not with a constant.
            if (panel.model->refused.get()) {
                EXPECT_EQ(rowSix.toStdString(), panel.model->refusalMessage()) << where;
            }
            EXPECT_LE(panel.window->height(), cap) << where;
            EXPECT_EQ(panel.window->width(), 640) << where;
        }
    }
}

// The panel as a Linux user sees it: no language model runs, so the rule-based
// Clean up is the one transform, and the others say why they cannot run.
TEST(SelectionCleanupWindow, ScreenshotsOfWhatLinuxReaches) {
    struct Shot {
        const char* name;
        std::function<void(Panel&)> reach;
    };
    const std::vector<Shot> shots{
        {"nothing-captured", [](Panel&) {}},
        {"basic-cleanup", [](Panel& p) { p.begin("so um we should ship it friday"); }},
        {"refused", reachRefused},
    };
    for (double cap : {620.0, 400.0}) {
        for (const Shot& shot : shots) {
            // The transformer exists but gives a reason why it cannot run, which is different from
            // having no transformer.
            Panel panel(cap, true, std::string(transformsUnavailable));
            shot.reach(panel);
            const std::string where = std::string(shot.name) + " at " + std::to_string(cap);
            // The line saying that transforms run on this computer must not appear when none can.
            EXPECT_EQ(panel.view().onDeviceText(), "") << where;
            // The notice is checked only once a selection is there, so the nothing-captured state
            // is left out.
            if (panel.model->captured.get()) {
                EXPECT_EQ(panel.view().unavailableText().toStdString(), transformsUnavailable) << where;
            }
            EXPECT_LE(panel.window->height(), cap) << where;
            writeScreenshots(*panel.window, panel.appearance, "SelectionCleanupWindow",
                             QString("%1-%2").arg(shot.name, cap < 420 ? "compact" : "regular"));
        }
    }
}

TEST(SelectionCleanupWindow, CapsFollowTheScreenAndBoundThePanel) {
    // The text has 2,290 characters: far more than the text areas can show, so their ceilings
    // apply, yet well under the 16,000 units a capture accepts.
    const std::string longText = [] {
        std::string text;
        for (int i = 0; i < 300; ++i) text += "word" + std::to_string(i) + " ";
        return text;
    }();
    struct Case {
        double screen;
        double cap;
    };
    for (const Case& c : std::vector<Case>{{900, 620}, {636, 572}, {484, 420}, {483, 419}, {300, 260}}) {
        const double cap = SelectionCleanupLayout::maximumContentHeight(std::nullopt, c.screen);
        EXPECT_EQ(cap, c.cap) << c.screen;
        Panel panel(cap, true, std::string(transformsUnavailable));
        panel.begin(longText);
        EXPECT_EQ(panel.window->maximumContentHeight(), c.cap);
        EXPECT_EQ(panel.view().compact(), c.cap < 420) << c.screen;
        EXPECT_LE(panel.window->height(), c.cap) << c.screen;
        // A widget's height is a whole number while the layout's may be fractional. Rounding up
        // keeps the last line from being cut.
        EXPECT_EQ(panel.view().originalText().height(), std::ceil(panel.view().originalAreaHeight())) << c.screen;
        writeScreenshots(*panel.window, panel.appearance, "SelectionCleanupWindow",
                         QString("long-screen-%1").arg(static_cast<int>(c.screen)));
    }
}

// The run of the document's text at `position` carries the given format.
QTextCharFormat formatAt(QTextEdit& area, int position) {
    QTextCursor cursor(area.document());
    // charFormat reports the character before the cursor, so the character at `position` is read
    // from one place further on.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

TEST(SelectionCleanupWindow, MarksTheDifferencesAndKeepsTheCaretWhileEditing) {
    Panel panel(620);
    panel.begin("so we should ship it friday", TextTransform::shorter);
    panel.transformer->finish(0, std::string("Ship it Friday!"));
    panel.settle();
    QTextEdit& original = panel.view().originalText();
    QTextEdit& result = panel.view().resultEditor();
    ASSERT_EQ(original.toPlainText(), "so we should ship it friday");
    // "so", "we" and "should" are dropped; "ship it friday" survives.
    EXPECT_TRUE(formatAt(original, 0).fontStrikeOut());
    // Position 6 is the "s" of "should", and 14 below is the "h" of "ship".
    EXPECT_TRUE(formatAt(original, 6).fontStrikeOut());
    EXPECT_FALSE(formatAt(original, 2).fontStrikeOut());  // the space between them
    EXPECT_FALSE(formatAt(original, 14).fontStrikeOut());
    // "S", "F" and "!" are new in the result; "hip it " is not.
    EXPECT_NE(formatAt(result, 0).background().style(), Qt::NoBrush);
    EXPECT_EQ(formatAt(result, 2).background().style(), Qt::NoBrush);
    EXPECT_NE(formatAt(result, 14).background().style(), Qt::NoBrush);

    // Typing writes the model's result, re-marks it and leaves the caret.
    const int heightBefore = panel.window->height();
    result.setFocus();
    QTextCursor caret = result.textCursor();
    // Position 7 is just after "it". Four typed characters must leave the caret at 11. Writing the
    // whole text back into the editor on each change would move it.
    caret.setPosition(7);
    result.setTextCursor(caret);
    QTest::keyClicks(&result, " now");
    panel.settle();
    EXPECT_EQ(panel.model->result.get(), "Ship it now Friday!");
    EXPECT_EQ(result.textCursor().position(), 11);
    // Position 8 is the "n" of "now", a letter the original does not contain.
    EXPECT_NE(formatAt(result, 8).background().style(), Qt::NoBrush);
    // Return and Escape accept nothing and close nothing.
    QTest::keyClick(&result, Qt::Key_Escape);
    // The key goes to the accept button itself. If Return pressed it, the text would turn up in
    // `written`.
    QTest::keyClick(&panel.button("selection-cleanup-accept"), Qt::Key_Return);
    panel.settle();
    EXPECT_TRUE(panel.editor->written.empty());
    EXPECT_FALSE(panel.model->submitted.get());
    EXPECT_EQ(panel.window->height(), heightBefore);  // one line still fits
    // The texts follow the appearance.
    AppearanceSettings dark = panel.appearance.current();
    // The settings are copied and changed in one field, so the test switches darkness alone.
    dark.dark = true;
    panel.appearance.set(dark);
    panel.settle();
    // Lightness runs from 0 to 255, so this asks for light text on the dark panel.
    EXPECT_GT(result.palette().color(QPalette::Text).lightness(), 200);
    // Recolouring changes the document's formats, which must not come back to the model as an
    // edit.
    EXPECT_EQ(panel.model->result.get(), "Ship it now Friday!");
}

TEST(SelectionCleanupWindow, ButtonsCopyAcceptAndCancel) {
    Panel panel(620);
    panel.begin("so we should ship it friday", TextTransform::shorter);
    panel.transformer->finish(0, std::string("Ship it Friday."));
    panel.settle();
    panel.button("selection-cleanup-copy").click();
    EXPECT_EQ(panel.pasteboard->readString(), "Ship it Friday.");
    ASSERT_EQ(panel.pasteboard->contents().items.size(), 1u);
    // The editor's text carries highlight formats. A second representation on the pasteboard would
    // take them along into the application it is pasted in.
    EXPECT_EQ(panel.pasteboard->contents().items[0].size(), 1u);  // the plain string alone

    panel.button("selection-cleanup-accept").click();
    panel.settle();
    EXPECT_EQ(panel.editor->written, std::vector<std::string>{"Ship it Friday."});
    // This button is hidden until an accept has replaced the selection. From then on it is the way
    // back to the original text.
    ASSERT_FALSE(panel.button("copy-original").isHidden());
    panel.button("copy-original").click();
    EXPECT_EQ(panel.pasteboard->readString(), "so we should ship it friday");

    // The window was not shown until here. Without this, the check that cancel hides it would pass
    // on a window that was never visible.
    panel.window->present();
    panel.settle();
    panel.button("cancel").click();
    panel.settle();
    EXPECT_FALSE(panel.window->isVisible());
    // Cancel also resets the model, so the captured text does not stay behind a closed panel.
    EXPECT_FALSE(panel.model->captured.get());
    EXPECT_TRUE(panel.model->original.get().empty());
}

TEST(SelectionCleanupWindow, UnavailableNoticeIsNotRepeatedAndFollowsTheReason) {
    Panel without(620, false);
    without.begin("so we should ship it friday", TextTransform::shorter);
    EXPECT_EQ(without.view().unavailableText().toStdString(), SelectionCleanupModel::noTransformerMessage);
    // The model's message is the same sentence as the notice, so the status row gives way to it.
    EXPECT_EQ(without.view().statusText(), "");  // the same text is not shown twice
    EXPECT_EQ(without.view().onDeviceText(), "") << "nothing runs on this computer";

    Panel waiting(620);
    // The reason arrives after the window was built, and the begin that follows is enough to bring
    // it into the view.
    waiting.transformer->reason = "The cleanup model is still downloading.";
    waiting.begin("so um we should ship it friday");
    EXPECT_EQ(waiting.view().unavailableText(), "The cleanup model is still downloading.");
    // The cleanup stays active and ran as usual. Just the four AI chips are dimmed.
    EXPECT_EQ(chipsOf(waiting.view()), "A. -d -d -d -d ");
    EXPECT_EQ(waiting.view().onDeviceText(), "");

    Panel ready(620);
    ready.begin("so um we should ship it friday");
    EXPECT_EQ(ready.view().unavailableText(), "");
    EXPECT_EQ(ready.view().onDeviceText(), "AI transforms run on this computer");
}

}  // namespace
}  // namespace quillbox
