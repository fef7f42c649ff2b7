#include <gtest/gtest.h>

#include <unistd.h>

#include "FnRemapKit/Fake/FakeKeyMappingStore.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "QuillboxApp/FnRemap/FnRemapCoordinator.hpp"
#include "QuillboxApp/FnRemap/RemapOwner.hpp"
#include "support/LogCapture.hpp"
#include "support/KeyMappingEntries.hpp"

using namespace quillbox;
namespace M = FnRemapMapping;

namespace {

using test::ours;
const HotkeySource remapped = HotkeySource::remapped(80);
const HotkeySource fnFlag = HotkeySource::fnFlag();

class RecordingGuardian final : public FnGuarding {
public:
    void start() override { calls.push_back("start"); }
    void handOver(const std::optional<std::string>& savedMap) override {
        calls.push_back("handOver");
        handed.push_back(savedMap);
    }
    void stop() override { calls.push_back("stop"); }
    std::vector<std::string> calls;
    std::vector<std::optional<std::string>> handed;
};

class FnRemapCoordinatorTest : public ::testing::Test {
protected:
    InMemoryPreferences defaults;  // where the remap keeps its keys
    InMemoryPreferences preferences;
    std::shared_ptr<FakeKeyMappingStore> store = std::make_shared<FakeKeyMappingStore>();
    FnRemap remap{defaults, store};
    std::shared_ptr<RecordingGuardian> guardian = std::make_shared<RecordingGuardian>();
    FnRemapCoordinator coordinator{remap, preferences, guardian};
    LogCapture log;
};

}  // namespace

TEST_F(FnRemapCoordinatorTest, PreferenceDecidesWhetherStartRemaps) {
    struct Case {
        const char* name;
        std::optional<PreferenceValue> stored;
        bool remaps;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, true},
        {"true", PreferenceValue(true), true},
        {"a string", PreferenceValue("no"), true},
        {"false", PreferenceValue(false), false},
    };
    for (const auto& c : cases) {
        InMemoryPreferences ownDefaults, ownPreferences;
        if (c.stored) ownPreferences.set(prefs::keys::remapFnKey, *c.stored);
        auto ownStore = std::make_shared<FakeKeyMappingStore>();
        FnRemap ownRemap(ownDefaults, ownStore);
        FnRemapCoordinator ownCoordinator(ownRemap, ownPreferences, nullptr);
        EXPECT_EQ(FnRemapCoordinator::isEnabled(ownPreferences), c.remaps) << c.name;
        EXPECT_EQ(ownCoordinator.start(), c.remaps ? remapped : fnFlag) << c.name;
        EXPECT_TRUE(ownCoordinator.started()) << c.name;
        EXPECT_EQ(ownCoordinator.isActive(), c.remaps) << c.name;
        EXPECT_EQ(ownStore->accesses() > 0, c.remaps) << c.name;
    }
}

TEST_F(FnRemapCoordinatorTest, ActiveRemapIsGuardedAndRestoreStopsTheGuard) {
    store->handedOver = "what the store changed";
    EXPECT_EQ(coordinator.start(), remapped);
    EXPECT_EQ(store->mapping, KeyMapping{ours});
    EXPECT_EQ(coordinator.start(), remapped);  // again: re-checks the guard
    // The guard runs before the write and is handed what it changed after.
    EXPECT_EQ(guardian->calls, (std::vector<std::string>{"start", "handOver", "start", "handOver"}));
    // The guard restores from the store's own copy, not from the shared map.
    EXPECT_EQ(guardian->handed.front(), "what the store changed");

    EXPECT_TRUE(coordinator.restore());
    EXPECT_FALSE(coordinator.isActive());
    EXPECT_EQ(store->mapping, KeyMapping{});
    EXPECT_EQ(guardian->calls.back(), "stop");
}

TEST_F(FnRemapCoordinatorTest, SwitchingOffBeforeStartOnlyStoresIt) {
    EXPECT_EQ(coordinator.setEnabled(false), fnFlag);
    EXPECT_EQ(preferences.storedBool(prefs::keys::remapFnKey), false);
    EXPECT_EQ(store->accesses(), 0);
    EXPECT_EQ(coordinator.start(), fnFlag);
    EXPECT_EQ(store->accesses(), 0);
    EXPECT_TRUE(guardian->calls.empty());
}

TEST_F(FnRemapCoordinatorTest, FailedApplyKeepsThePlainFnKeyAndThePreference) {
    store->refusesWrites = true;
    EXPECT_EQ(coordinator.start(), fnFlag);
    EXPECT_TRUE(log.contains("hotkey", "fn remap not applied: the HID system refused the write"));
    EXPECT_TRUE(log.contains("hotkey", "fn remap unavailable, using the plain F13 key"));

    preferences.set(prefs::keys::remapFnKey, false);
    EXPECT_EQ(coordinator.setEnabled(true), fnFlag);
    EXPECT_EQ(preferences.storedBool(prefs::keys::remapFnKey), false);
    // Each guard that watched a write that failed is stopped.
    EXPECT_EQ(guardian->calls, (std::vector<std::string>{"start", "stop", "start", "stop"}));

    guardian->calls.clear();
    store->refusesWrites = false;
    EXPECT_EQ(coordinator.setEnabled(true), remapped);
    EXPECT_EQ(preferences.storedBool(prefs::keys::remapFnKey), true);
    EXPECT_EQ(guardian->calls, (std::vector<std::string>{"start", "handOver"}));
}

TEST_F(FnRemapCoordinatorTest, FailedSwitchOffKeepsTheRemappedSource) {
    EXPECT_EQ(coordinator.start(), remapped);
    store->refusesWrites = true;
    EXPECT_EQ(coordinator.setEnabled(false), remapped);
    EXPECT_EQ(preferences.storedBool(prefs::keys::remapFnKey), false);
    EXPECT_TRUE(log.contains("hotkey", "fn remap restore failed: the HID system refused the restore"));
    EXPECT_TRUE(coordinator.isActive());
    EXPECT_EQ(guardian->calls, (std::vector<std::string>{"start", "handOver"}));

    store->refusesWrites = false;
    EXPECT_EQ(coordinator.setEnabled(false), fnFlag);
    EXPECT_EQ(store->mapping, KeyMapping{});
}

// A start beside another instance that applied the remap and still runs
// (here the process that started the tests): no guard of this start watches
// that remap, which would take the entry out under its owner at this
// start's end.
TEST_F(FnRemapCoordinatorTest, NoGuardStartsOverARemapThatAnotherRunningProcessHolds) {
    const auto parent = RemapOwner::of(::getppid());
    ASSERT_TRUE(parent);
    prefs::saveFnRemapState(defaults, KeyMapping{});
    defaults.set(prefs::keys::fnRemapOwner, PreferenceValue(*parent));
    store->mapping = KeyMapping{ours};
    EXPECT_EQ(coordinator.start(), fnFlag);
    EXPECT_FALSE(coordinator.isActive());
    EXPECT_EQ(guardian->calls, (std::vector<std::string>{"start", "stop"})) << "no guard is left watching";
    EXPECT_TRUE(log.contains("hotkey", "fn remap not applied: the remap belongs to process " +
                                           std::to_string(::getppid()) + ", which is still running"));
    EXPECT_FALSE(coordinator.restore());
    EXPECT_EQ(store->mapping, KeyMapping{ours}) << "the owner's remap stays";
}

// Another Quillbox holds the display's key map: neither a guard nor a write,
// one line that names it, and the key that does not come while its remap
// gives F19. Once that one has gone, the switch applies as usual; the hold
// goes with the restore.
TEST_F(FnRemapCoordinatorTest, AnotherQuillboxHoldingTheDisplayKeepsItsKey) {
    store->heldByAnother = "the Quillbox of process 4242, user 1001, runtime folder /run/user/1001/quillbox";
    EXPECT_EQ(coordinator.start(), fnFlag);
    EXPECT_EQ(coordinator.setEnabled(true), fnFlag);
    EXPECT_FALSE(coordinator.isActive());
    EXPECT_TRUE(guardian->calls.empty());
    EXPECT_EQ(store->writeAttempts, 0);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message,
              "the dictation key F13 is held by the Quillbox of process 4242, user 1001, runtime folder "
              "/run/user/1001/quillbox on this display; this Quillbox leaves the key map and the key to it");
    EXPECT_EQ(lines[0].level, spdlog::level::warn);
    // What an earlier run of ours left recorded is not undone under it.
    prefs::saveFnRemapState(defaults, KeyMapping{});
    EXPECT_EQ(remap.restoreIfStale().kind(), FnRemap::Outcome::Case::failed);
    EXPECT_EQ(store->writeAttempts, 0);
    EXPECT_TRUE(remap.isApplied());

    store->heldByAnother.reset();
    EXPECT_EQ(remap.restoreIfStale(), FnRemap::Outcome::restored());
    EXPECT_FALSE(store->held);
    EXPECT_EQ(coordinator.setEnabled(true), remapped);
    EXPECT_TRUE(store->held);
    EXPECT_TRUE(coordinator.restore());
    EXPECT_FALSE(store->held);
}
