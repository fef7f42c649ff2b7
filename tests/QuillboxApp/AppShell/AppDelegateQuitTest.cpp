// The one quit gate that the status menu's Quit, the self-tests and SIGTERM
// and SIGINT pass: what may call a quit off, what a quit saves before the
// main loop ends, and what a second request does while one runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppShellFakes.hpp"
#include "QuillboxApp/Dictation/LiveControllerFixture.hpp"
#include "QuillboxApp/AudioCapture/AudioCapture.hpp"
#include "QuillboxApp/MenuBar/AppUpdater.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using Reply = AppDelegate::TerminateReply;

class AppDelegateQuitTest : public test::LiveControllerFixture {
protected:
    AppDelegateQuitTest() {
        delegate = fakes.makeDelegate();
        delegate->dictation = controller;
    }
    ~AppDelegateQuitTest() override {
        // The delegate's handlers hold the fixture's parts: it goes first.
        delegate.reset();
    }

    int keeps() const { return static_cast<int>(std::count(capture->calls.begin(), capture->calls.end(), "keep")); }

    // Lets a started quit run to its reply.
    void settle() {
        runUntil([&] { return !fakes.endings.empty() || !delegate->isTerminating; });
    }

    test::AppShellFakes fakes{main, scheduler};
    std::unique_ptr<AppDelegate> delegate;
};

// What may call a quit off before it starts, each over a take in progress
// or an idle controller.
TEST_F(AppDelegateQuitTest, AnUpdateOverWorkOrAKeptDraftCallsTheQuitOff) {
    struct Case {
        const char* name;
        bool recording;
        // What the update coordinator holds: "pending" an install put off
        // over work, "installing" an install under way.
        std::string update;
        bool keepsDraft;
        Reply expected;
    };
    const std::vector<Case> cases = {
        {"nothing in the way", false, "", false, Reply::later},
        {"a take records, nothing else", true, "", false, Reply::later},
        {"an install waits for the take", true, "pending", false, Reply::cancel},
        {"an install runs while idle", false, "installing", false, Reply::later},
        {"the settings window keeps a draft", false, "", true, Reply::cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        make();
        fakes.endings.clear();
        delegate = fakes.makeDelegate();
        delegate->dictation = controller;
        auto settings = std::make_shared<test::FakeSettingsWindow>();
        settings->keepsDraft = c.keepsDraft;
        delegate->settingsWindow = settings;
        AppDelegate* held = delegate.get();
        delegate->updater = AppUpdater::create(nullptr, [held] { return held->updateActivity(); }, main);
        if (c.recording) {
            capture->keptSamples = 16000;
            startLive();
        }
        if (c.update == "pending") {
            ASSERT_TRUE(delegate->updater->postponeInstall([] {}));
        } else if (c.update == "installing") {
            ASSERT_FALSE(delegate->updater->postponeInstall([] {}));
            ASSERT_TRUE(delegate->updater->blocksNewWork());
        }
        const int keptBefore = keeps();

        delegate->terminate(0);
        settle();
        if (c.expected == Reply::cancel) {
            EXPECT_FALSE(delegate->isTerminating);
            EXPECT_TRUE(fakes.endings.empty());
            EXPECT_EQ(keeps(), keptBefore) << "nothing was saved or stopped";
            EXPECT_EQ(controller->isShuttingDown(), false);
            EXPECT_TRUE(fakes.alerts.empty()) << "the gate says nothing of its own";
        } else {
            EXPECT_EQ(fakes.endings, std::vector<int>{0});
            EXPECT_EQ(keeps(), keptBefore + (c.recording ? 1 : 0));
        }
        EXPECT_EQ(settings->quitChecks, c.update == "pending" ? 0 : 1) << "asked after the updater";
        // A take the quit left recording ends here, before the next case
        // builds another controller over a fresh store.
        if (c.recording && c.expected == Reply::cancel) {
            run(controller->cancel());
            settle();
            scheduler.advance(std::chrono::seconds(6));  // past the cancelled take's undo offer
            settle();
        }
    }
}

// A second request while a quit runs (the menu's Quit twice, a signal
// during a self-test's quit) answers later and starts nothing: one save,
// one end, with the first request's status.
TEST_F(AppDelegateQuitTest, ARequestWhileQuittingStartsNothing) {
    capture->keptSamples = 16000;
    startLive();
    const std::string id = row().id;
    delegate->terminate(1);
    EXPECT_TRUE(delegate->isTerminating);
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
    delegate->terminate(0);
    settle();
    EXPECT_EQ(fakes.endings, std::vector<int>{1});
    EXPECT_EQ(keeps(), 1);
    EXPECT_EQ(AudioArchive::read(wavOf(id)).size(), 16000u) << "the live take was kept";
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later) << "still terminating";
}

// A quit whose saving fails keeps the application open and says why; the
// next quit runs the whole gate again and saves the kept take.
TEST_F(AppDelegateQuitTest, AFailedSaveKeepsTheApplicationOpenUntilTheNextQuit) {
    capture->keptSamples = 16000;
    archive->full = true;
    startLive();
    const std::string id = row().id;

    delegate->terminate(0);
    settle();
    EXPECT_TRUE(fakes.endings.empty());
    EXPECT_FALSE(delegate->isTerminating);
    ASSERT_EQ(fakes.alerts.size(), 1u);
    EXPECT_EQ(fakes.alerts[0],
              "Couldn't finish saving the recording / Quillbox stayed open because the recording hasn't been fully "
              "saved. Resolve the storage or microphone problem, then try Quit again.");
    EXPECT_FALSE(delegate->termination.hasWork()) << "the next quit starts a new task";
    EXPECT_FALSE(controller->isShuttingDown()) << "dictation works as before";

    archive->full = false;
    delegate->terminate(0);
    settle();
    EXPECT_EQ(fakes.endings, std::vector<int>{0});
    EXPECT_EQ(fakes.alerts.size(), 1u);
    EXPECT_EQ(AudioArchive::read(wavOf(id)).size(), 16000u);
}

// A self-test's quit has no controller and no inserter: nothing to save, and
// the main loop ends with the self-test's status.
TEST_F(AppDelegateQuitTest, WithoutAControllerTheQuitGoesStraightOn) {
    delegate->dictation = nullptr;
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
    settle();
    EXPECT_EQ(fakes.endings, std::vector<int>{0});
    EXPECT_TRUE(fakes.alerts.empty());
}

// The microphone is prepared between takes, never under one: a preparation
// would reopen the input that the live take records from.
TEST_F(AppDelegateQuitTest, NoMicrophonePreparationWhileATakeRecords) {
    LogCapture logs;
    delegate->micCapture =
        MicCapture::create(std::make_shared<AudioCapture>(*fakes.audio, fakes.defaults), main);
    const auto tried = [&] {
        return logs.contains("app", "microphone prepared") || logs.contains("app", "capture not prepared");
    };
    auto prepared = std::make_shared<std::optional<bool>>();
    startLive();
    launch(keep(delegate->prepareMicrophone(), prepared));
    runUntil([&] { return prepared->has_value(); });
    EXPECT_EQ(*prepared, false);
    EXPECT_FALSE(tried()) << "nothing was prepared";

    capture->keptSamples = 16000;
    ASSERT_TRUE(quit());
    prepared->reset();
    launch(keep(delegate->prepareMicrophone(), prepared));
    runUntil([&] { return prepared->has_value(); });
    EXPECT_TRUE(tried()) << "idle again, the preparation runs";
}

}  // namespace
}  // namespace quillbox
