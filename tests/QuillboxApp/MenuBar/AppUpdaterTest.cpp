/*
 * Checks when the app counts as an installed release and how AppUpdater guards the update
 * framework while the app is busy. The updater sits between the user's actions, the current
 * UpdateActivity and an UpdateDriving; the framework's questions come back through the driver's
 * delegate. Here a scripted driver counts the calls it gets. Activity changes are acted on when
 * the test drains the manual executor, so most tests set an activity, drain, and then look at the
 * driver or the status text.
 */
#include <gtest/gtest.h>

#include "Support/Async/Executor.hpp"
#include "Support/Observable/Observable.hpp"
#include "QuillboxApp/MenuBar/AppUpdater.hpp"

namespace quillbox {
namespace {

// All three keys are 44 Base64 characters long and differ in padding, which makes 32, 31 and 33
// bytes. A check of the text's length alone could not tell them apart.
const std::string key32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";  // 32 bytes
const std::string key31 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==";
const std::string key33 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g";
const std::string feed = "https://updates.example.org/quillbox/feed.xml";

TEST(AppUpdaterTest, InstalledReleaseTest) {
    // An empty url or key leaves its entry out, so the "empty facts" case is about missing entries
    // and not about empty values.
    const auto facts = [](std::string url, std::string key, std::string executable) {
        ReleaseFacts made{.executable = executable, .installPrefix = "/opt/quillbox", .info = {}, .builtInFeed = feed};
        if (!url.empty()) made.info["feedURL"] = url;
        if (!key.empty()) made.info["publicKey"] = key;
        return made;
    };
    const std::string installed = "/opt/quillbox/bin/quillbox";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        ReleaseFacts facts;
        bool expected;
    };
    // Each refused case departs from the first one. The feed must equal the built-in one exactly,
    // so "feed.xml2" and "feed.xm" both fail. "/opt/quillbox2" begins with the text of the prefix
    // but is another directory, so comparing plain text would accept it wrongly.
    const Case cases[] = {
        {"installed", {installed}, facts(feed, key32, installed), true},
        {"a switch", {installed, "--hotkey-log"}, facts(feed, key32, installed), false},
        {"not under the prefix", {"/home/u/build/bin/quillbox"}, facts(feed, key32, "/home/u/build/bin/quillbox"),
         false},
        {"a prefix look-alike", {"/opt/quillbox2/bin/quillbox"}, facts(feed, key32, "/opt/quillbox2/bin/quillbox"),
         false},
        {"empty facts", {installed}, facts("", "", installed), false},
        {"feed one character off", {installed}, facts(feed.substr(0, feed.size() - 1) + "l2", key32, installed),
         false},
        {"feed one character short", {installed}, facts(feed.substr(0, feed.size() - 1), key32, installed), false},
        {"31-byte key", {installed}, facts(feed, key31, installed), false},
        {"33-byte key", {installed}, facts(feed, key33, installed), false},
        {"key not Base64", {installed}, facts(feed, "not base64!", installed), false},
        {"key without padding", {installed}, facts(feed, key32.substr(0, key32.size() - 1), installed), false},
    };
    for (const auto& c : cases) EXPECT_EQ(AppUpdater::isInstalledRelease(c.arguments, c.facts), c.expected) << c.name;
    EXPECT_FALSE(AppUpdater::isInstalledRelease({installed}, ReleaseFacts::ofThisBuild(installed)))
        << "a default build has no feed";
}

// A driver that does what the test scripts and keeps what it was asked.
class ScriptedDriver final : public UpdateDriving {
public:
    bool canCheck = true;
    bool automatic = false;
    bool failStart = false;
    int starts = 0, checks = 0;
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }
    void start() override {
        ++starts;
        // Counted before it throws, so a failed start still shows in starts.
        if (failStart) throw std::runtime_error("the feed could not be read");
    }
    void checkForUpdates() override { ++checks; }
    // What the framework would ask of its delegate.
    std::shared_ptr<UpdateDriverDelegate> coordinator() const { return delegate.lock(); }
};

class UpdaterFixture : public ::testing::Test {
protected:
    // The order of the members matters: the updater is made last from the three above it and
    // destroyed first, so its activity function does not outlive the observable it reads.
    ManualExecutor main;
    Observable<UpdateActivity> activity{UpdateActivity::starting};
    std::shared_ptr<ScriptedDriver> driver = std::make_shared<ScriptedDriver>();
    std::shared_ptr<AppUpdater> updater =
        AppUpdater::create(driver, [this] { return activity.get(); }, main);
};

TEST_F(UpdaterFixture, NoDriverOnlyExplains) {
    auto alone = AppUpdater::create(nullptr, [] { return UpdateActivity::idle; }, main);
    // Without a driver, starting and checking must do nothing rather than fail, because the app
    // calls them in a build that cannot update itself too.
    alone->start();
    alone->checkForUpdates();
    EXPECT_FALSE(alone->canCheckForUpdates());
    EXPECT_EQ(alone->statusText(), "Updates are available in installed Quillbox releases.");
}

TEST_F(UpdaterFixture, TheAutomaticCheckSwitchGoesThroughTheDriver) {
    updater->setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(driver->automatic);
    EXPECT_TRUE(updater->automaticallyChecksForUpdates()) << "re-read from the framework";
    // A framework that keeps its own value wins over the switch.
    driver->automatic = false;
    driver->canCheck = false;
    updater->refreshDriverState();
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());

    auto alone = AppUpdater::create(nullptr, [] { return UpdateActivity::idle; }, main);
    alone->setAutomaticallyChecksForUpdates(true);
    EXPECT_FALSE(alone->automaticallyChecksForUpdates()) << "without a driver nothing changes";
}

TEST_F(UpdaterFixture, StartIsHeldUntilRecoveryEnds) {
    // Set before start(), so the request has to be remembered until the app is idle.
    activity.set(UpdateActivity::recovering);
    updater->start();
    main.drain();
    EXPECT_EQ(driver->starts, 0);
    EXPECT_EQ(updater->statusText(), "Updates wait until dictation, recovery and file transcription are finished.");
    activity.set(UpdateActivity::idle);
    main.drain();
    EXPECT_EQ(driver->starts, 1);
    // A second round of busy and idle, to show that the held start is used up and not repeated at
    // every return to idle.
    activity.set(UpdateActivity::recording);
    main.drain();
    activity.set(UpdateActivity::idle);
    main.drain();
    EXPECT_EQ(driver->starts, 1) << "started once";
    EXPECT_EQ(updater->statusText(), "You choose when to download and install updates.");
}

TEST_F(UpdaterFixture, AScheduledFindIsOfferedNotShown) {
    activity.set(UpdateActivity::idle);
    updater->start();
    EXPECT_FALSE(updater->hasUpdate());
    // Stands for the framework reporting a find from its own schedule. The updater only remembers
    // it and opens nothing.
    driver->coordinator()->updateFound();
    EXPECT_TRUE(updater->hasUpdate());
    EXPECT_EQ(updater->statusText(), "An update is available. Review it when you are ready.");
    // The user's check goes on to the driver and takes the offer back, since the framework now
    // shows the update itself.
    updater->checkForUpdates();
    EXPECT_EQ(driver->checks, 1);
    EXPECT_FALSE(updater->hasUpdate());
}

TEST_F(UpdaterFixture, AnInstallWaitsForTheRecordingAndThenBlocksNewWork) {
    activity.set(UpdateActivity::idle);
    updater->start();
    activity.set(UpdateActivity::recording);
    int installs = 0;
    // True tells the framework to wait; the updater keeps the function and calls it later. There
    // is no drain after the change to recording, so the answer must rest on the activity at the
    // moment of the call.
    EXPECT_TRUE(driver->coordinator()->postponeInstall([&] { ++installs; }));
    EXPECT_EQ(updater->statusText(),
              "Waiting for dictation, recovery and file transcription to finish before installing.");
    // Processing still counts as busy. New work is not blocked yet either, or the running
    // dictation could be hindered by an install that has not begun.
    activity.set(UpdateActivity::processing);
    main.drain();
    EXPECT_EQ(installs, 0);
    EXPECT_FALSE(updater->blocksNewWork());
    activity.set(UpdateActivity::idle);
    main.drain();
    // The kept function runs once, when the drain brings the change to idle.
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(updater->blocksNewWork());
    EXPECT_EQ(updater->statusText(), "Installing the update. Quillbox will reopen when it is ready.");
    // The driver would still allow a check; the running install overrules it.
    EXPECT_FALSE(updater->canCheckForUpdates());
}

TEST_F(UpdaterFixture, TheBusyErrorNeverBecomesTheErrorMessage) {
    activity.set(UpdateActivity::idle);
    updater->start();
    activity.set(UpdateActivity::fileTranscription);
    // Refused by the updater itself, so the driver is not asked.
    updater->checkForUpdates();
    EXPECT_EQ(driver->checks, 0);
    std::exception_ptr refusal;
    try {
        // The framework's way of asking first. The refusal is an exception, caught here to be
        // handed back as the end of the cycle, the way a framework would report it.
        driver->coordinator()->permitUpdateCheck();
    } catch (...) {
        refusal = std::current_exception();
    }
    ASSERT_TRUE(refusal);
    driver->coordinator()->updateCycleFinished(refusal);
    // Being busy is no fault to show to the user, so this one error is left out; the next, an
    // ordinary one, is shown with its what() text.
    EXPECT_EQ(updater->errorMessage(), std::nullopt);
    driver->coordinator()->updateCycleFinished(std::make_exception_ptr(std::runtime_error("signature mismatch")));
    EXPECT_EQ(updater->errorMessage(), "signature mismatch");
}

TEST_F(UpdaterFixture, AFailedStartIsRetriedOnlyByTheUsersCheck) {
    driver->failStart = true;
    activity.set(UpdateActivity::idle);
    updater->start();
    EXPECT_EQ(updater->errorMessage(), "the feed could not be read");
    // Being idle again is not enough for another try, or a feed that stays unreadable would be
    // tried at each change of activity.
    updater->evaluate(UpdateActivity::idle);
    EXPECT_EQ(driver->starts, 1);
    driver->failStart = false;
    // The user's check first repeats the failed start, then asks the driver to check; the success
    // also clears the old error message.
    updater->checkForUpdates();
    EXPECT_EQ(driver->starts, 2);
    EXPECT_EQ(driver->checks, 1);
    EXPECT_EQ(updater->errorMessage(), std::nullopt);
}

}  // namespace
}  // namespace quillbox
