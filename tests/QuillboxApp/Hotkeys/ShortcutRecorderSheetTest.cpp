/*
 * Exercises the shortcut recorder sheet with key events sent straight to its widgets, each
 * carrying an X key code as its native scan code. A recording turns the keys into a draft; Save
 * hands the draft to the apply callback, which either accepts it, and the sheet closes, or returns
 * a text that the sheet shows as its hint. The fixture plays the sheet's owner: it keeps what was
 * applied, sets the answer and counts the closes. The last test runs KeyEventSampler alone, the
 * step that turns X codes into key codes and flags.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <map>
#include <memory>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Hotkeys/ShortcutRecorderSheet.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

// X key codes of the evdev layout.
constexpr std::uint8_t xEscape = 9, xReturn = 36, xA = 38, xSpace = 65, xShiftL = 50, xShiftR = 62, xControlL = 37,
                       xCapsLock = 66, xStandInFn = 191, xOne = 10;

// Starts each test with a sheet that has no shortcut yet; a test that needs one calls makeSheet
// again. The sheet's callbacks write into the members below, so a test reads the outcome there and
// sets refusal to steer the next Save.
class SheetFixture : public ::testing::Test {
protected:
    SheetFixture() { makeSheet(std::nullopt); }

    void makeSheet(std::optional<DictationShortcut> current) {
        // The old sheet goes before the count is cleared, so a close it reports on its way out is
        // not counted for the new one. applied and refusal are kept as they are.
        sheet.reset();
        closes = 0;
        ShortcutRecorderSheet::Environment environment;
        environment.appearance = &appearance;
        environment.keys.fnStandIn = xStandInFn;
        environment.keys.firstLevelText = [](std::uint8_t key) -> std::optional<std::string> {
            // The "1" key types "&" at its first level on a French layout.
            static const std::map<std::uint8_t, std::string> symbols{{xA, "a"}, {xSpace, " "}, {xEscape, "\x1b"},
                                                                     {xReturn, "\r"}, {xOne, "&"}};
            // Keys outside the map have no text, the modifiers among them. Their names come from
            // elsewhere: xShiftR still records as "Right Shift".
            auto found = symbols.find(key);
            return found == symbols.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        sheet = std::make_unique<ShortcutRecorderSheet>(
            std::move(current),
            [this](const std::optional<DictationShortcut>& shortcut) -> std::optional<std::string> {
                // Refused attempts are kept too. The answer is read at each call, so a test can
                // change refusal after the sheet was built; no text means accepted.
                applied.push_back(shortcut);
                return refusal;
            },
            [this] { ++closes; }, environment);
        // Shown directly, because present() would start a recording at once. Here the tests choose
        // when to begin.
        sheet->window().show();
    }

    // A key press or release as the X server would give it: with its native scan code.
    void key(std::uint8_t xKey, bool press, Qt::Key qtKey = Qt::Key_unknown) {
        // The event names no modifiers, even within a chord. The flags of a draft therefore have
        // to come from the modifier presses sent before, which is why chords are typed key by key.
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, Qt::NoModifier, xKey, 0, 0);
        // Keys go to the focused widget, as Qt delivers them, or to the sheet's window when
        // nothing has the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &sheet->window();
        // The focus may lie in another window, such as a test's parent window; the key is still
        // meant for the sheet.
        if (target->window() != &sheet->window()) target = &sheet->window();
        QApplication::sendEvent(target, &event);
    }
    void tap(std::uint8_t xKey, Qt::Key qtKey = Qt::Key_unknown) {
        key(xKey, true, qtKey);
        key(xKey, false, qtKey);
    }

    // Declared before the sheet, which is given a pointer to it: members are destroyed in reverse
    // order, so the sheet goes first.
    FakeAppearance appearance;
    std::unique_ptr<ShortcutRecorderSheet> sheet;
    std::vector<std::optional<DictationShortcut>> applied;
    std::optional<std::string> refusal;
    int closes = 0;
};

// Escape cancels a take, so it is no shortcut: while recording it is
// refused with a word and the recording ends; the next Escape leaves.
TEST_F(SheetFixture, EscapeIsRefusedWhileRecordingAndThenLeaves) {
    // The sheet opens with a shortcut, so that the refused recording has something to bring back.
    makeSheet(DictationShortcut(0, 0, "A"));
    sheet->beginRecording();
    EXPECT_EQ(sheet->recordButton().text(), "Press a key or combination…");
    tap(xEscape, Qt::Key_Escape);
    EXPECT_FALSE(sheet->recorder().isRecording);
    EXPECT_EQ(sheet->recordButton().text(), "A") << "the shortcut the recording began with";
    EXPECT_EQ(sheet->hint().text().toStdString(), ShortcutRecorder::escapeRefused);
    EXPECT_FALSE(sheet->saveButton().isEnabled()) << "nothing new to save";
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(sheet->window().isVisible());

    tap(xEscape, Qt::Key_Escape);
    EXPECT_EQ(closes, 1) << "Escape with nothing being recorded is Cancel";
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(sheet->window().isVisible());
}

// A sheet that opens listening: one Escape is refused, the second leaves.
TEST_F(SheetFixture, EscapeLeavesAPresentedSheet) {
    auto parentWindow = std::make_unique<QWidget>();
    parentWindow->show();
    sheet->present(parentWindow.get());
    ASSERT_TRUE(sheet->recorder().isRecording);
    tap(xEscape, Qt::Key_Escape);
    EXPECT_EQ(sheet->hint().text().toStdString(), ShortcutRecorder::escapeRefused);
    EXPECT_FALSE(sheet->saveButton().isEnabled());
    tap(xEscape, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(applied.empty());
}

TEST_F(SheetFixture, ReturnSavesOnlyWhenEnabledAndSaveDoesNothingWhileRecording) {
    tap(xReturn, Qt::Key_Return);
    EXPECT_TRUE(applied.empty()) << "Save is disabled before anything was chosen";

    sheet->beginRecording();
    key(xShiftL, true);
    key(xA, true, Qt::Key_A);
    EXPECT_EQ(sheet->recordButton().text(), "Press a key or combination…") << "the prompt while recording";
    // The draft already holds the whole chord while the keys are down, with 0x20000 from the held
    // Shift, but the recording runs until they are released. In that span save() must do nothing,
    // or it would apply a chord still being typed.
    EXPECT_EQ(sheet->recorder().draft, DictationShortcut(0, 0x20000, "A"));
    sheet->save();
    EXPECT_TRUE(applied.empty()) << "Save while recording does nothing";
    key(xA, false, Qt::Key_A);
    key(xShiftL, false);
    EXPECT_FALSE(sheet->recorder().isRecording);

    // The recording is over, so Return acts as Save again instead of being recorded.
    tap(xReturn, Qt::Key_Return);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], DictationShortcut(0, 0x20000, "A"));
    EXPECT_EQ(closes, 1);
}

TEST_F(SheetFixture, APresentedSheetListensWithoutAClick) {
    auto parentWindow = std::make_unique<QWidget>();
    parentWindow->show();
    sheet->present(parentWindow.get());
    EXPECT_TRUE(sheet->recorder().isRecording);
    EXPECT_EQ(sheet->recordButton().text(), "Press a key or combination…");
    tap(xA, Qt::Key_A);
    EXPECT_EQ(sheet->recorder().draft, DictationShortcut(0, 0, "A"));
    EXPECT_TRUE(sheet->saveButton().isEnabled());
    // parentWindow is destroyed when this body ends, ahead of the fixture's sheet, so the sheet is
    // closed while its parent still exists.
    sheet->close();
}

TEST_F(SheetFixture, ARefusalStaysInTheHintAndALaterSaveCloses) {
    sheet->useDefault();
    refusal = "That shortcut is taken.";
    sheet->save();
    EXPECT_EQ(sheet->hint().text(), "That shortcut is taken.");
    EXPECT_TRUE(sheet->window().isVisible());
    EXPECT_TRUE(sheet->saveButton().isEnabled());
    refusal.reset();
    sheet->save();
    // Both attempts reached the callback, but only the accepted one closed the sheet.
    EXPECT_EQ(applied.size(), 2u);
    EXPECT_EQ(closes, 1);
    // The accepted save has already ended the sheet, so ending it twice more must not reach the
    // callback.
    sheet->close();
    sheet->finish();
    EXPECT_EQ(closes, 1) << "onClose runs once whatever way the sheet ends";
}

TEST_F(SheetFixture, EveryWayOutClosesOnce) {
    using Leave = std::function<void(ShortcutRecorderSheet&, std::unique_ptr<QWidget>& parentWindow)>;
    // One way of ending a sheet. presented is false where leave calls present() itself, to see
    // what a missing parent does.
    struct Way {
        const char* name;
        bool presented;
        Leave leave;
    };
    // Finds a button by its label and stops at the first match. A label that is not there fails
    // the test instead of passing for a click.
    const auto click = [](ShortcutRecorderSheet& sheet, const QString& text) {
        for (QPushButton* found : sheet.window().findChildren<QPushButton*>()) {
            if (found->text() == text) return found->click();
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    };
    const Way ways[] = {
        {"the Cancel button", true, [&](auto& sheet, auto&) { click(sheet, "Cancel"); }},
        {"an accepted Save", true,
         [&](auto& sheet, auto&) {
             // A recording is running at this point and Save does nothing during one, so
             // useDefault() has to end it for the click to close the sheet.
             sheet.useDefault();
             click(sheet, "Save");
         }},
        {"the window manager's close", true, [](auto& sheet, auto&) { sheet.window().close(); }},
        {"a presenter without a window", false, [](auto& sheet, auto&) { sheet.present(nullptr); }},
        {"the parent window destroyed", true, [](auto&, auto& parentWindow) { parentWindow.reset(); }},
    };
    for (const Way& way : ways) {
        // A new sheet for each way also sets closes back to 0, so the count of 1 below belongs to
        // this way alone.
        makeSheet(std::nullopt);
        auto parentWindow = std::make_unique<QWidget>();
        parentWindow->show();
        if (way.presented) sheet->present(parentWindow.get());
        // Each way starts in the middle of a recording, since leaving must end that too.
        sheet->beginRecording();
        way.leave(*sheet, parentWindow);
        EXPECT_EQ(closes, 1) << way.name;
        EXPECT_TRUE(sheet->finished()) << way.name;
        EXPECT_FALSE(sheet->recorder().isRecording) << way.name;
        sheet->close();
        sheet->finish();
        EXPECT_EQ(closes, 1) << way.name << ": onClose runs once";
        // A Qt parent deletes its children, so once the parent is gone the dialog may be as well,
        // and its window is not asked for.
        if (parentWindow) {
            EXPECT_FALSE(sheet->window().isVisible()) << way.name;
        }
        sheet.reset();  // before its parent window or after it
    }
}

TEST_F(SheetFixture, AKeyNamedAmpersandShowsOnItsButton) {
    sheet->beginRecording();
    tap(xOne);
    // The name comes from the key's first-level text, while 18 is the key code and does not depend
    // on the layout's symbol.
    ASSERT_EQ(sheet->recorder().draft, DictationShortcut(18, 0, "&"));
    QPushButton& button = sheet->recordButton();
    // Qt takes a single & in a button's text as the mark of a mnemonic and does not draw it.
    // text() would not show that, so the drawn button is compared with one that has an empty
    // title: equal images mean that nothing was drawn.
    const QImage drawn = testing::render(button);
    const QString title = button.text();
    button.setText("");
    EXPECT_NE(drawn, testing::render(button)) << "the title was read as a mnemonic and drew nothing";
    button.setText(title);
}

TEST_F(SheetFixture, DeactivationMidRecordingBringsBackThePreviousDraft) {
    makeSheet(DictationShortcut(49, 0x40000, "Space"));
    sheet->beginRecording();
    // The draft is now A, chosen but not saved, while the sheet was opened with Space. The second
    // recording must fall back to A, the draft it began with, and not to Space.
    tap(xA, Qt::Key_A);
    ASSERT_FALSE(sheet->recorder().isRecording);
    sheet->beginRecording();
    // Only the modifier is down, so the recording is left half done when the window loses its
    // activation.
    key(xControlL, true);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&sheet->window(), &deactivate);
    EXPECT_FALSE(sheet->recorder().isRecording);
    EXPECT_EQ(sheet->recorder().draft, DictationShortcut(0, 0, "A"));
    // A still differs from the Space the sheet was opened with, so there is something to save.
    EXPECT_TRUE(sheet->saveButton().isEnabled());
    EXPECT_EQ(closes, 0) << "the sheet stays";
}

TEST_F(SheetFixture, ShortcutsOfOtherWindowsDoNotActWhileRecording) {
    sheet->beginRecording();
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier, 24, 0, 0);
    // Qt creates events as accepted. Without ignore() the check below would hold even if the sheet
    // never touched the event.
    override.ignore();
    QApplication::sendEvent(&sheet->window(), &override);
    EXPECT_TRUE(override.isAccepted()) << "an accepted override keeps the shortcut map from acting";
    sheet->recorder().cancelRecording();
    QKeyEvent later(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier, 24, 0, 0);
    later.ignore();
    QApplication::sendEvent(&sheet->window(), &later);
    EXPECT_FALSE(later.isAccepted()) << "not recording: shortcuts work as usual";
}

TEST_F(SheetFixture, SidesStandInFnAndCapsLockAreTold) {
    sheet->beginRecording();
    key(xShiftR, true);
    key(xShiftR, false);
    EXPECT_EQ(sheet->recorder().draft, DictationShortcut(60, 0, "Right Shift"));
    EXPECT_EQ(sheet->recordButton().text(), "Right Shift");

    sheet->beginRecording();
    key(xControlL, true);
    key(xStandInFn, true);
    key(xStandInFn, false);
    key(xControlL, false);
    // The flags hold Control's 0x40000 alone; the Fn key is the key of the chord, 63, and adds no
    // bit of its own.
    EXPECT_EQ(sheet->recorder().draft, DictationShortcut(63, 0x40000, "Fn / Globe"));

    sheet->beginRecording();
    // No release is sent: Caps Lock completes the recording with its press, while Control above
    // had to wait for the key that followed.
    key(xCapsLock, true);
    EXPECT_FALSE(sheet->recorder().isRecording);
    EXPECT_EQ(sheet->recordButton().text(), "Caps Lock");
    EXPECT_TRUE(sheet->hint().text().startsWith("Caps Lock is a toggle"));
    testing::writeScreenshots(sheet->window(), appearance, "shortcut-recorder", "caps-lock");
}

// The sheet is drawn in the application's typeface and is as tall as its
// content: no band under the buttons, whichever hint shows.
TEST_F(SheetFixture, TheSheetUsesTheDesignTypefaceAndEndsUnderItsButtons) {
    CaptureWindow& window = sheet->window();
    const QString family = DesignFont::sans(DesignFont::Weight::regular, 13).family();
    for (QWidget* widget : window.findChildren<QWidget*>())
        EXPECT_EQ(widget->font().family(), family) << widget->metaObject()->className();
    const QLabel* paused = nullptr;
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == "Dictation is paused while this is open.") paused = label;
    ASSERT_NE(paused, nullptr);
    // Measured once, before any recording, so that both passes are held to the same height.
    const int height = window.height();
    // The first pass measures the sheet at rest, the second with a recording begun, when the hint
    // may differ. Positions are mapped to the window, because the widgets may sit in nested
    // layouts or containers.
    for (int pass = 0; pass < 2; ++pass) {
        const int buttonsTop = sheet->saveButton().mapTo(&window, QPoint()).y();
        const int noteBottom = paused->mapTo(&window, QPoint(0, paused->height())).y();
        EXPECT_LE(buttonsTop - noteBottom, 24) << "an empty band above the buttons";
        // The space left under the Save button: it has to stay between 16 and 28, so neither
        // cramped nor an empty band.
        const int below = height - sheet->saveButton().mapTo(&window, QPoint(0, sheet->saveButton().height())).y();
        EXPECT_GE(below, 16);
        EXPECT_LE(below, 28);
        EXPECT_EQ(window.height(), height);
        sheet->beginRecording();
        // Lets the pending layout work run before the next pass measures.
        QApplication::processEvents();
    }
}

// Walks one sheet through its states and writes pictures of each. The order matters, as every
// state is reached from the one before.
TEST_F(SheetFixture, Screenshots) {
    testing::writeScreenshots(sheet->window(), appearance, "shortcut-recorder", "default");
    sheet->beginRecording();
    testing::writeScreenshots(sheet->window(), appearance, "shortcut-recorder", "recording");
    key(xControlL, true);
    tap(xSpace, Qt::Key_Space);
    key(xControlL, false);
    testing::writeScreenshots(sheet->window(), appearance, "shortcut-recorder", "chord");
    sheet->beginRecording();
    // No X key code gives a key the shortcut cannot hold; the recorder's own
    // check is what refuses one.
    sheet->recorder().handle(TapSample{TapSample::Kind::keyDown, 200, 0}, std::nullopt);
    // The refused key leaves the recording running. That is why the Escape below gets the
    // recording's refusal rather than closing the sheet.
    EXPECT_EQ(sheet->hint().text(), "That key could not be recorded. Try another key.");
    testing::writeScreenshots(sheet->window(), appearance, "shortcut-recorder", "error");
    tap(xEscape, Qt::Key_Escape);
    EXPECT_EQ(sheet->hint().text().toStdString(), ShortcutRecorder::escapeRefused);
    testing::writeScreenshots(sheet->window(), appearance, "shortcut-recorder", "escape");
}

// The modifier keys of both sides, as the X server numbers them, become
// flags-changed samples with the flags after the change.
TEST(KeyEventSampler, ModifiersOfBothSidesCarryTheirFlagsAndRepeatsAreTold) {
    using Kind = TapSample::Kind;
    constexpr std::uint8_t xSuperL = 133, xSuperR = 134, xAltL = 64, xAltR = 108, xControlR = 105;
    // One key event and the sample expected from it. keyCode and flags are compared only where
    // kind is set.
    struct Step {
        bool press;
        std::uint32_t scanCode;
        bool repeat;
        std::optional<Kind> kind;  // none: no sample
        std::uint16_t keyCode = 0;
        std::uint64_t flags = 0;
    };
    // All rows go through one sampler, so the flags build on the rows above. Left Super gives
    // 0x100000, right Alt adds 0x80000 to make 0x180000, and its release takes that away again.
    // Later right Control adds 0x40000 to 0x180000, which makes 0x1C0000. Right Super then changes
    // nothing, as the left one already set the bit, and the bit stays when the left one is
    // released. Moving a row changes what the later ones expect.
    const Step steps[] = {
        {true, xSuperL, false, Kind::flagsChanged, 55, 0x100000},
        {true, xAltR, false, Kind::flagsChanged, 61, 0x180000},
        {true, xAltR, true, std::nullopt},  // a modifier's repeat
        {true, xA, true, Kind::keyDown, 0, 0x180000},
        {false, xAltR, false, Kind::flagsChanged, 61, 0x100000},
        {true, xAltL, false, Kind::flagsChanged, 58, 0x180000},
        {true, xControlR, false, Kind::flagsChanged, 62, 0x1C0000},
        {true, xSuperR, false, Kind::flagsChanged, 54, 0x1C0000},
        {false, xSuperL, false, Kind::flagsChanged, 55, 0x1C0000},  // the right one is still down
        {false, xCapsLock, false, std::nullopt},                     // Caps Lock gives its press only
        {true, 300, false, std::nullopt},                            // no X key code
    };
    KeyEventSampler sampler({});
    for (const Step& step : steps) {
        const auto sampled = sampler.sample(step.press, step.scanCode, step.repeat);
        // Stops the test on a mismatch, so past the next line both the sample and the expected
        // kind are there to be read.
        ASSERT_EQ(sampled.has_value(), step.kind.has_value()) << step.scanCode;
        if (!sampled) continue;
        EXPECT_EQ(sampled->sample.kind, *step.kind) << step.scanCode;
        EXPECT_EQ(sampled->sample.keyCode, step.keyCode) << step.scanCode;
        EXPECT_EQ(sampled->sample.flags, step.flags) << step.scanCode;
        // Only a key-down can be marked as a repeat; a repeating modifier gives no sample at all.
        EXPECT_EQ(sampled->sample.isAutorepeat, step.kind == Kind::keyDown && step.repeat) << step.scanCode;
    }
}

}  // namespace
}  // namespace quillbox
