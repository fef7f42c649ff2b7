/*
 * Checks how recent takes become day groups, empty-page messages and row buttons, without building
 * a widget. The first fixture pins the ICU defaults, so titles and times come out the same on any
 * machine, and supplies New York times and text takes. The second adds a model wired to
 * hand-driven executors and a fake pasteboard. A change to the availability observable reaches the
 * rows only once the main executor is drained, whereas a copy shows in the rows at once. Rows hold
 * their own hover and focus, but share the model's last copied id, and that ties one row's buttons
 * to another row's copy.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "Platform/Pasteboard/Fake/FakePasteboard.hpp"
#include "QuillboxApp/HomeLog/HomePage.hpp"
#include "Support/Observable/Observable.hpp"
#include "support/PinnedICU.hpp"

namespace quillbox {
namespace {

// ICU's default locale and zone pinned to English in New York.
class HomePagePinnedICU : public ::testing::Test {
protected:
    // A member of the base fixture, so the pin is in place before the members of HomeRowModel are
    // built and is lifted after they are gone.
    test::PinnedICU englishInNewYork{"en_US", "America/New_York"};

    // Wall-clock time in New York (UTC-5 in winter, UTC-4 in summer).
    static Instant newYork(int year, int month, int day, int hour, int minute) {
        // ICU reports failure through this one status, which both calls below share.
        // createInstance takes ownership of the raw zone pointer, so nothing here deletes it.
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> calendar(
            icu::Calendar::createInstance(icu::TimeZone::createTimeZone("America/New_York"), icu::Locale("en_US"), status));
        // A new calendar holds the current time. Without clearing it, the milliseconds of the test
        // run would stay in the result, since set() fills only the fields down to seconds.
        calendar->clear();
        // ICU counts months from zero, so December, passed as 12, becomes 11. The division below
        // turns ICU's milliseconds into seconds.
        calendar->set(year, month - 1, day, hour, minute, 0);
        return instantFromSecondsSince1970(calendar->getTime(status) / 1000.0);
    }

    // The last field, the saved recording, stays empty, so a row made from this take has no
    // Recover button. Pass an empty string for an app without a name, or nullopt for no app at
    // all.
    static HomeTake textTake(std::string id, Instant at, std::optional<std::string> app = "Mail") {
        return HomeTake{std::move(id), at, "Hello there", std::move(app), std::nullopt};
    }

    // Joins each title to its number of takes, so one comparison covers the order, wording and
    // size of the groups: two takes under Yesterday read as "Yesterday:2".
    static std::vector<std::string> titles(const std::vector<HomeDayGroup>& groups) {
        std::vector<std::string> out;
        for (const auto& group : groups) out.push_back(group.title + ":" + std::to_string(group.takes.size()));
        return out;
    }
};

// The times sit at the edges of the rules. 00:01 and 23:59 are two minutes apart but fall on
// different days, and the take from 23:59 is Yesterday though it is under eleven hours old. A date
// in the current year gets its weekday and no year, while one from 2024 gets its year and no
// weekday.
TEST_F(HomePagePinnedICU, DaysGroupAndReadInTheUsersLocaleAndZone) {
    const Instant now = newYork(2026, 12, 16, 10, 0);
    const std::vector<HomeTake> takes = {
        textTake("a", newYork(2026, 12, 16, 0, 1)),   textTake("b", newYork(2026, 12, 15, 23, 59)),
        textTake("c", newYork(2026, 12, 15, 8, 0)),   textTake("d", newYork(2026, 3, 2, 12, 0)),
        textTake("e", newYork(2024, 12, 14, 9, 0)),
    };
    const HomeCalendar calendar = HomeCalendar::current();
    EXPECT_EQ(calendar.locale, "en_US");
    EXPECT_EQ(calendar.timeZone.identifier(), "America/New_York");
    EXPECT_EQ(titles(HomeDayGroup::groups(takes, now, calendar)),
              (std::vector<std::string>{"Today:1", "Yesterday:2", "Monday, March 2:1", "December 14, 2024:1"}));

    // Another locale orders and words the parts its own way.
    const HomeCalendar german{"de_DE", TimeZone("America/New_York")};
    EXPECT_EQ(titles(HomeDayGroup::groups(takes, now, german)),
              (std::vector<std::string>{"Today:1", "Yesterday:2", "Montag, 2. März:1", "14. Dezember 2024:1"}));

    // The zone decides the day: 02:00 UTC on the 16th is the 15th in New York.
    const Instant lateUTC = instantFromSecondsSince1970(1'797'386'400);  // 2026-12-16 02:00 UTC
    EXPECT_EQ(HomeDayGroup::titleFor(lateUTC, now, calendar), "Yesterday");
    // Here now is 03:00 UTC on the 16th, an hour after the take. In UTC both fall on the same day,
    // so the instant that was Yesterday in New York becomes Today.
    EXPECT_EQ(HomeDayGroup::titleFor(lateUTC, instantFromSecondsSince1970(1'797'386'400 + 3600),
                                     HomeCalendar{"en_US", TimeZone::utc()}),
              "Today");
}

// Covers the order of precedence: takes win over an error, and an error wins over the standard
// hint. With one take present the message is nullopt even though an error is passed in.
TEST_F(HomePagePinnedICU, TheEmptyPageShowsTheMessageOrTheErrorAndTakesHideTheError) {
    const Instant now = newYork(2026, 12, 16, 10, 0);
    const HomeCalendar calendar = HomeCalendar::current();
    EXPECT_EQ(HomePageContent::of({}, std::nullopt, now, calendar).emptyMessage,
              "No takes yet. Hold your shortcut and talk, and they land here.");
    EXPECT_EQ(HomePageContent::of({}, std::string("Recent takes are unavailable."), now, calendar).emptyMessage,
              "Recent takes are unavailable.");
    const auto filled = HomePageContent::of({textTake("a", now)}, std::string("Recent takes are unavailable."), now,
                                            calendar);
    EXPECT_EQ(filled.emptyMessage, std::nullopt);
    EXPECT_EQ(titles(filled.groups), std::vector<std::string>{"Today:1"});
}

// A model without a store whose recover availability follows `canRecoverNow`.
class HomeRowModel : public HomePagePinnedICU {
protected:
    // The hooks are set before tracking starts, so availability is worked out from canRecoverNow.
    // Recovering only records the id, which lets a test tell a click that went through from one
    // that was refused.
    void SetUp() override {
        model->canRecover = [this] { return canRecoverNow.get(); };
        model->recoverTake = [this](const RecoverableDictation& recording) { recovered.push_back(recording.id); };
        model->trackRecoverAvailability();
    }

    // The executors, scheduler and pasteboard must stay above the model: members are initialised
    // in the order they are declared, and the model's initialiser uses all four.
    ManualExecutor main;
    ManualExecutor reads;
    ManualScheduler scheduler;
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<HomeLogModel> model = HomeLogModel::create(pasteboard, scheduler, main, reads);
    Observable<bool> canRecoverNow{true};
    std::vector<std::string> recovered;
};

// With no text there is nothing to copy, so the row has a placeholder, no Copy button, and actions
// that show without hover or focus.
TEST_F(HomeRowModel, AnAudioOnlyTakeShowsItsPlaceholderAndRecoverAlways) {
    const RecoverableDictation recording{"r1", newYork(2026, 12, 16, 15, 41), "/audio/r1.wav", 2, false, false};
    HomeTakeRow row(HomeTake{"r1", recording.startedAt, std::nullopt, std::nullopt, recording}, *model);
    EXPECT_EQ(row.bodyText(), "No transcript. The audio is saved.");
    EXPECT_TRUE(row.showsPlaceholder());
    EXPECT_EQ(row.copyButton(), std::nullopt);
    EXPECT_EQ(row.appLine(), std::nullopt);
    EXPECT_TRUE(row.showsActions()) << "without hovering";
    EXPECT_EQ(row.recoverButton(),
              (HomeRowButton{"Recover", "Recover this take from its saved audio", "home-recover-r1", true}));

    // Setting the observable is not enough by itself. The new availability is delivered through
    // the main executor, so the button is read only after the drain.
    canRecoverNow.set(false);
    main.drain();
    EXPECT_FALSE(row.recoverButton()->enabled);
    // A disabled button is no obstacle to a direct call, so this shows that recover() itself
    // refuses when recovery is unavailable.
    row.recover();
    EXPECT_TRUE(recovered.empty());

    canRecoverNow.set(true);
    main.drain();
    EXPECT_TRUE(row.recoverButton()->enabled);
    row.recover();
    EXPECT_EQ(recovered, std::vector<std::string>{"r1"});
}

// The enabled state of the button can be out of date, so recover() has to ask canRecover again.
// Relying on the button alone would start a recovery while the app is busy.
TEST_F(HomeRowModel, RecoverChecksAvailabilityAtTheClickNotTheLastEvaluation) {
    bool busy = false;
    model->canRecover = [&] { return !busy; };
    // Tracking is started again because SetUp began it with the previous hook.
    model->trackRecoverAvailability();
    const RecoverableDictation recording{"r2", newYork(2026, 12, 16, 9, 0), "/audio/r2.wav", 2, false, true};
    HomeTakeRow row(HomeTake{"r2", recording.startedAt, "Text", "Mail", recording}, *model);
    ASSERT_TRUE(row.recoverButton()->enabled);
    busy = true;  // nothing observable changed: the button still reads enabled
    row.recover();
    EXPECT_TRUE(recovered.empty());
}

// Three separate conditions reveal the buttons: the pointer, keyboard focus, and being the last
// copied row. Each is switched on with the others off, so that none can hide a failure in another.
TEST_F(HomeRowModel, ButtonsShowOnHoverFocusAndAfterCopyUntilAnotherRowIsCopied) {
    HomeTakeRow first(textTake("t1", newYork(2026, 12, 16, 15, 41)), *model);
    HomeTakeRow second(textTake("t2", newYork(2026, 12, 16, 15, 42), ""), *model);
    EXPECT_FALSE(first.showsActions());
    first.hovering = true;
    EXPECT_TRUE(first.showsActions());
    first.hovering = false;
    first.focused = HomeTakeRow::Action::copy;
    EXPECT_TRUE(first.showsActions());
    first.focused.reset();
    EXPECT_EQ(first.recoverButton(), std::nullopt) << "no saved audio";
    EXPECT_EQ(second.appLine(), std::nullopt) << "an empty app name shows no line";
    EXPECT_EQ(first.appLine(), "Mail");

    first.copy();
    EXPECT_EQ(pasteboard->readString(), "Hello there");
    EXPECT_EQ(first.copyButton(), (HomeRowButton{"Copied", "Copy this take", "home-copy-t1", true}));
    EXPECT_TRUE(first.showsActions()) << "the copied row keeps its buttons without the pointer";

    // The model remembers a single copied id. Copying t2 replaces t1, so the first row loses both
    // its "Copied" title and the reason its buttons were showing.
    second.copy();
    EXPECT_EQ(first.copyButton()->title, "Copy");
    EXPECT_FALSE(first.showsActions());
    EXPECT_EQ(second.copyButton()->title, "Copied");
    EXPECT_EQ(model->lastCopiedID.get(), "t2");
}

TEST_F(HomeRowModel, TheTimeReadsInTheShortStyleOfTheLocale) {
    HomeTakeRow row(textTake("t", newYork(2026, 12, 16, 15, 41)), *model);
    // ICU's English short time puts a narrow no-break space before the period.
    EXPECT_EQ(row.timeText(HomeCalendar::current()), "3:41\u202FPM");
    EXPECT_EQ(row.timeText(HomeCalendar{"de_DE", TimeZone("America/New_York")}), "15:41");
    // New York is five hours behind UTC in December, so 15:41 there is 20:41 UTC, which reads as
    // 8:41 in the evening.
    EXPECT_EQ(row.timeText(HomeCalendar{"en_US", TimeZone::utc()}), "8:41\u202FPM");
}

}  // namespace
}  // namespace quillbox
