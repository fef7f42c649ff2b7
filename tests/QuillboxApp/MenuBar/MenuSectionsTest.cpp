#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "Support/Async/Executor.hpp"
#include "support/InstantEngine.hpp"
#include "support/LogCapture.hpp"

#include "QuillboxCore/Gestures/EventFlags.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "QuillboxApp/MenuBar/DailyMenu.hpp"
#include "QuillboxApp/MenuBar/MenuSections.hpp"
#include "QuillboxApp/MenuBar/TransformMenuSections.hpp"

namespace quillbox {
namespace {

// These three strings build on each other and must stay in this order, since globals in one source
// file are initialized from top to bottom.
const std::string intro =
    "Choose and unmute your microphone in your sound settings (Sound in GNOME Settings, or Input Devices in "
    "PulseAudio Volume Control). Turn on assistive technologies in your desktop\u2019s accessibility settings "
    "(Accessibility in GNOME Settings, or \u201cEnable assistive technologies\u201d in Xfce\u2019s Accessibility "
    "settings).";
const std::string fixedText =
    intro + "\n\n"
    "Click a text field, hold F13 and speak, then release to paste.\n\n"
    "For hands-free dictation, double-tap F13 or press F13+Space. Tap F13 to stop. Press Esc to cancel; Undo stays "
    "available for 5 seconds.\n\n"
    "Speech is transcribed on this computer by the speech model installed with Quillbox. Text history stays on this "
    "computer. Audio cleanup at launch removes recordings older than 90 days, then the oldest until the archive "
    "fits within 2 GB.";
// Starts at the last blank line and includes it, so the cases below append it without a separator
// of their own.
const std::string lastParagraph = fixedText.substr(fixedText.rfind("\n\n"));

TEST(HelpMenuSectionTest, UsageTextForEachShortcutAndMode) {
    struct Case {
        const char* name;
        std::optional<DictationShortcut> shortcut;
        RecordingMode mode;
        std::string expected;
    };
    // With no shortcut stored the text names F13. Three keys bend the wording: Caps Lock gets the
    // press-again text even in hold mode, Space loses the "press Space+Space" alternative, and Esc
    // can't be offered for canceling when it is the shortcut itself, so the menu command is named
    // instead.
    const Case cases[] = {
        {"default", std::nullopt, RecordingMode::hold, fixedText},
        {"F5", DictationShortcut(96, 0, "F5"), RecordingMode::hold,
         intro + "\n\n"
         "Click a text field, hold F5 and speak, then release to paste.\n\n"
         "For hands-free dictation, double-tap F5 or press F5+Space. Tap F5 to stop. Press Esc to cancel; Undo stays "
         "available for 5 seconds." +
             lastParagraph},
        {"toggle", std::nullopt, RecordingMode::toggle,
         intro + "\n\n"
         "Click a text field, press F13 to start, speak, then press it again to stop and paste.\n\n"
         "Recording stays on after you release the shortcut. Press Esc to cancel; Undo stays available for 5 seconds." +
             lastParagraph},
        {"Caps Lock in hold mode", DictationShortcut(57, 0, "Caps Lock"), RecordingMode::hold,
         intro + "\n\n"
         "Click a text field, press Caps Lock to start, speak, then press it again to stop and paste.\n\n"
         "Caps Lock uses a toggle, not a hold. Its system Caps Lock state may also change. Press Esc to cancel; Undo "
         "stays available for 5 seconds." +
             lastParagraph},
        {"Space", DictationShortcut(49, 0, "Space"), RecordingMode::hold,
         intro + "\n\n"
         "Click a text field, hold Space and speak, then release to paste.\n\n"
         "For hands-free dictation, double-tap Space. Tap Space to stop. Press Esc to cancel; Undo stays available "
         "for 5 seconds." +
             lastParagraph},
        {"Esc in toggle mode", DictationShortcut(53, 0, "Esc"), RecordingMode::toggle,
         intro + "\n\n"
         "Click a text field, press Esc to start, speak, then press it again to stop and paste.\n\n"
         "Recording stays on after you release the shortcut. Use Cancel Dictation in the menu to cancel hands-free "
         "recording; Undo stays available for 5 seconds." +
             lastParagraph},
    };
    for (const auto& c : cases) EXPECT_EQ(HelpMenuSection::usageText(c.shortcut, c.mode), c.expected) << c.name;
}

TEST(ActionsMenuSectionTest, KeyEquivalentsStepAsideForTheDictationShortcut) {
    constexpr auto control = EventFlags::control, command = EventFlags::command, option = EventFlags::option;
    struct Case {
        const char* name;
        std::optional<DictationShortcut> shortcut;
        const char* paste;
        const char* copy;
    };
    // A menu shortcut is cleared when the dictation shortcut is the same key with the same
    // modifiers. The last case adds Option to Ctrl-Cmd-V, which makes it a different combination,
    // so both items keep theirs.
    const Case cases[] = {
        {"none", std::nullopt, "Ctrl+Super+V", "Ctrl+Super+C"},
        {"Ctrl-Cmd-V", DictationShortcut(9, control | command, "V"), "", "Ctrl+Super+C"},
        {"Ctrl-Cmd-C", DictationShortcut(8, control | command, "C"), "Ctrl+Super+V", ""},
        {"Ctrl-Opt-Cmd-V", DictationShortcut(9, control | option | command, "V"), "Ctrl+Super+V", "Ctrl+Super+C"},
    };
    auto defaults = std::make_shared<InMemoryPreferences>();
    // One section serves all cases, so the third also shows that Paste gets its shortcut back once
    // the clash is gone.
    ActionsMenuSection section(defaults, [] {}, [] {});
    for (const auto& c : cases) {
        // Saved first, because refresh reads the dictation shortcut from the preferences.
        ASSERT_TRUE(DictationShortcut::save(c.shortcut, *defaults)) << c.name;
        section.refresh();
        EXPECT_EQ(section.pasteItem->shortcutText(), c.paste) << c.name;
        EXPECT_EQ(section.copyItem->shortcutText(), c.copy) << c.name;
    }
}

TEST(CleanupMenuSectionTest, SizeText) {
    EXPECT_EQ(CleanupMenuSection::sizeText(999), "999 MB");
    // Units are decimal: 1000 MB, not 1024, is where gigabytes begin, with one decimal place.
    EXPECT_EQ(CleanupMenuSection::sizeText(1000), "1.0 GB");
    EXPECT_EQ(CleanupMenuSection::sizeText(1200), "1.2 GB");
    EXPECT_EQ(CleanupMenuSection::downloadDetail(1200),
              "It's 1.2 GB, fetched from Hugging Face, and runs on this computer. Only the selected cleanup model "
              "is downloaded.");
}

TEST(AttentionMenuSectionTest, FollowsTheHealthRecordAtEachReading) {
    auto diagnostics = std::make_shared<SettingsDiagnostics>();
    // These three make the record healthy. Left unset, one of them could claim the line itself, as
    // missing accessibility access does in the next test.
    diagnostics->microphoneStatus.set(MicrophoneAuthorization::authorized);
    diagnostics->accessibilityGranted.set(true);
    diagnostics->hotkeyHealth.set(HotkeyHealth::listening);
    // No queue is passed here, so the test relies on items() reading the record anew at each call.
    AttentionMenuSection section(diagnostics, [] {});
    EXPECT_TRUE(section.items().empty());
    EXPECT_TRUE(section.item->hidden);

    diagnostics->historyError.set("disk I/O error");
    auto shown = section.items();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->title, "Recent takes unavailable…");
    // A more urgent problem takes the line over at the next reading.
    diagnostics->engineFailed.set(true);
    shown = section.items();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->title, "Speech model needs attention…");

    diagnostics->engineFailed.set(false);
    diagnostics->historyError.set(std::nullopt);
    EXPECT_TRUE(section.items().empty());
    // The title is cleared along with hiding the item, so no old problem text stays behind.
    EXPECT_EQ(section.item->title, "");
}

// Following the record between openings, the menu itself is laid out anew
// when the line changes, so that a panel holds the menu as it will open;
// a change that leaves the line as it was lays nothing out.
TEST(AttentionMenuSectionTest, FollowsTheHealthRecordBetweenOpenings) {
    ManualExecutor main;
    auto diagnostics = std::make_shared<SettingsDiagnostics>();
    diagnostics->microphoneStatus.set(MicrophoneAuthorization::authorized);
    // Accessibility is left unset, which gives the section a problem to show from the start.
    diagnostics->hotkeyHealth.set(HotkeyHealth::listening);
    DailyMenu daily;
    auto attention = std::make_shared<AttentionMenuSection>(diagnostics, [] {}, &main);
    int layouts = 0;
    // Set before the section joins the menu. The count covers changes the section reports, not the
    // layout that add makes, so it stands at 0 until the first drain.
    attention->onChange = [&] {
        ++layouts;
        daily.rebuild();
    };
    daily.add(attention, true, false);
    // The attention line comes first when there is one. Without it the menu begins with About,
    // which makes the front title enough to tell the two states apart.
    auto firstTitle = [&] { return daily.menu->items.front()->title; };
    ASSERT_EQ(firstTitle(), "Accessibility access needed…");

    diagnostics->accessibilityGranted.set(true);
    main.drain();
    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(firstTitle(), "About Quillbox");
    diagnostics->phrasesError.set("unreadable");
    main.drain();
    EXPECT_EQ(layouts, 2);
    EXPECT_EQ(firstTitle(), "Phrase replacements need attention…");
    // Another error of the same kind keeps the line as it was.
    diagnostics->phrasesError.set("unreadable again");
    main.drain();
    // The record changed but the title did not, so no further layout is counted.
    EXPECT_EQ(layouts, 2);
}

// The retry item over a real engine host on a hand-drained main queue: it
// shows while the load has failed, in the menu itself between openings, and
// choosing it loads again.
TEST(EngineRetryMenuSectionTest, TheItemFollowsTheHostsState) {
    LogCapture log;  // keeps the engine's lines out of the output
    ManualExecutor main;
    // Read by the loader at each load through a reference, so changing it decides how the next
    // load ends.
    bool fails = true;
    auto host = EngineHost::create(
        EngineHost::defaultEngineID,
        [&fails](const std::string&) -> std::shared_ptr<Transcriber> {
            if (fails) throw std::runtime_error("model files missing");
            return std::make_shared<test::InstantEngine>(EngineHost::defaultEngineID, "Instant");
        },
        main);
    DailyMenu daily;
    auto retry = std::make_shared<EngineRetryMenuSection>(host, main);
    int changes = 0;
    // Counts each time the item appears or goes, and rebuilds the menu as the app would have to
    // for the change to be seen.
    retry->onChange = [&] {
        ++changes;
        daily.rebuild();
    };
    daily.add(retry, false, false);
    auto shown = [&] {
        std::string titles;
        for (const auto& item : daily.menu->items) titles += (item->separator ? "|" : item->title) + ",";
        return titles;
    };

    struct Step {
        const char* name;
        std::function<void()> act;
        bool loading;
        const char* menu;
        int changes;
    };
    // The first failure shows the item, one change. Loading again hides it and the second failure
    // brings it back, two more, which makes 3. Choosing Retry hides it for the load, making 4.
    // Being ready leaves it hidden, so the count stays there.
    const Step steps[] = {
        {"before any load", [] {}, false, "About Quillbox,Quit,", 0},
        {"the load fails", [&] { host->start(); }, false, "Retry Speech Model,|,About Quillbox,Quit,", 1},
        {"a failure again keeps it", [&] { host->start(); }, false, "Retry Speech Model,|,About Quillbox,Quit,", 3},
        {"Retry chosen, the load runs", [&] {
             fails = false;
             retry->item->perform();
         }, true, "About Quillbox,Quit,", 4},
        {"the engine is ready", [] {}, false, "About Quillbox,Quit,", 4},
    };
    for (const auto& step : steps) {
        // Adds the step's name to any failure in the loop, since the checks are shared by all
        // steps.
        SCOPED_TRACE(step.name);
        step.act();
        // Looked at before the drain, which would let the load move on from this state.
        if (step.loading) {
            EXPECT_TRUE(host->state().isLoading());
        }
        main.drain();
        EXPECT_EQ(shown(), step.menu);
        EXPECT_EQ(changes, step.changes);
    }
    EXPECT_TRUE(host->state().isReady());
    // An opening reads the state too.
    daily.menuNeedsUpdate();
    EXPECT_EQ(shown(), "About Quillbox,Quit,");
}

TEST(MenuSectionsTest, AnItemWithoutItsWindowShowsDisabled) {
    // A null closure stands for a window that can't be opened, and each item is disabled on its
    // own account.
    SettingsMenuSection settings(nullptr, nullptr);
    EXPECT_FALSE(settings.item->enabled);
    EXPECT_FALSE(settings.homeItem->enabled);
    int opened = 0;
    FileTranscriptionMenuSection file([&] { ++opened; });
    EXPECT_TRUE(file.item->enabled);
    file.item->perform();
    EXPECT_EQ(opened, 1);
}

TEST(TransformSelectionMenuSectionTest, ItemsFollowTheCaptureAndTheReason) {
    // The closures below refer to these variables, so a test changes what the section will find
    // next by assigning to them.
    MenuCapture capture = MenuCapture::ready;
    std::optional<std::string> reason;
    std::vector<std::optional<TextTransform>> opened;
    int captures = 0;
    TransformSelectionMenuSection section([&](std::optional<TextTransform> t) { opened.push_back(t); }, [] {},
                                          [&] { return reason; },
                                          [&] {
                                              ++captures;
                                              return capture;
                                          });
    struct Case {
        MenuCapture capture;
        std::optional<std::string> reason;
        std::string layout;
    };
    // A plus marks an enabled item, a minus a disabled one. A reason disables the four named
    // transforms but not "Clean up", while a failed capture disables all five. A timeout also puts
    // a message and a separator on top, which moves the others down by two. "Edit Transforms…"
    // stays enabled throughout.
    const Case cases[] = {
        {MenuCapture::ready, std::nullopt, "Clean up+,Fix grammar+,Make shorter+,More formal+,More casual+,|,Edit Transforms…+"},
        {MenuCapture::ready, "Cleanup model unavailable",
         "Clean up+,Fix grammar-,Make shorter-,More formal-,More casual-,|,Edit Transforms…+"},
        {MenuCapture::unavailable, std::nullopt,
         "Clean up-,Fix grammar-,Make shorter-,More formal-,More casual-,|,Edit Transforms…+"},
        {MenuCapture::timedOut, std::nullopt,
         "Couldn’t read the selection-,|,Clean up-,Fix grammar-,Make shorter-,More formal-,More casual-,|,Edit "
         "Transforms…+"},
    };
    for (const auto& c : cases) {
        capture = c.capture;
        reason = c.reason;
        // This is the step that takes the capture and asks for the reason, so both must be set
        // beforehand.
        section.prepareForMenuOpen();
        std::string layout;
        for (const auto& item : section.submenu->items) {
            if (!layout.empty()) layout += ",";
            layout += item->separator ? "|" : item->title + (item->enabled ? "+" : "-");
        }
        EXPECT_EQ(layout, c.layout);
        if (c.reason) {
            // Item 1 is "Fix grammar", one of those the reason disables, and its tooltip tells the
            // user why.
            EXPECT_EQ(section.submenu->items[1]->toolTip, *c.reason);
        }
    }
    // Remembers the count so far, because each case above has already taken a capture.
    const int before = captures;
    section.submenu->needsUpdate();
    EXPECT_EQ(captures, before) << "opening the submenu alone reads nothing";
    // The last case left a timeout behind, whose message would sit at index 0. Back in the ready
    // state, 0 is "Clean up" and 4 is "More casual".
    capture = MenuCapture::ready;
    reason.reset();
    section.prepareForMenuOpen();
    section.submenu->items[0]->perform();
    section.submenu->items[4]->perform();
    // "Clean up" opens with no transform chosen, the others with their own.
    EXPECT_EQ(opened, (std::vector<std::optional<TextTransform>>{std::nullopt, TextTransform::moreCasual}));
}

TEST(MicrophoneMenuSectionTest, TellsOnlyOfChangesAfterTheFirstReading) {
    MicrophoneAuthorization status = MicrophoneAuthorization::authorized;
    MicrophoneMenuSection watch([&] { return status; });
    std::vector<MicrophoneAuthorization> heard;
    watch.onStatusChanged = [&](MicrophoneAuthorization s) { heard.push_back(s); };
    // The first reading sets the value to compare with and is not reported, even though a listener
    // is already in place.
    watch.refresh();
    watch.refresh();
    status = MicrophoneAuthorization::denied;
    watch.refresh();
    watch.refresh();
    status = MicrophoneAuthorization::authorized;
    watch.refresh();
    // Five readings give authorized twice, denied twice, then authorized. Leaving out the first
    // and the repeats makes two reports.
    EXPECT_EQ(heard, (std::vector<MicrophoneAuthorization>{MicrophoneAuthorization::denied,
                                                           MicrophoneAuthorization::authorized}));
}

TEST(TextFontMenuSectionTest, APickedFamilyBecomesTheCustomChoiceAndAnEmptyOneWritesNothing) {
    auto defaults = std::make_shared<InMemoryPreferences>();
    TextFontMenuSection chooser(defaults);
    // An empty family must leave the stored choice alone, so the key is checked for being absent
    // and not for holding an empty string.
    chooser.changeFont("");
    EXPECT_FALSE(defaults->object("textFont").has_value());
    chooser.changeFont("DejaVu Sans");
    // Two keys belong together: one says that a custom font is in use, the other names its family.
    EXPECT_EQ(defaults->string("textFont"), "custom");
    EXPECT_EQ(defaults->string("textFontFamily"), "DejaVu Sans");
}

}  // namespace
}  // namespace quillbox
