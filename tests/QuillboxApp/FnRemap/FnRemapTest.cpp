/*
 * Drives FnRemap inside the test process, over a fake key mapping store and in-memory preferences,
 * and checks what apply, restore and restoreIfStale report and what they leave in both places. The
 * fixture's remap shares its store and preferences with the test body, so a test first scripts the
 * store (contents, refused writes, throwing reads, hooks) and the saved state, and then calls the
 * remap. An apply saves the prior mapping before it writes its entry; a successful restore works
 * from that saved state and then clears it. The later tests store an owner text as well, which
 * decides whose remap may be touched.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "FnRemapKit/Fake/FakeKeyMappingStore.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "QuillboxApp/FnRemap/FnRemap.hpp"
#include "QuillboxApp/FnRemap/RemapOwner.hpp"
#include "support/LogCapture.hpp"
#include "support/KeyMappingEntries.hpp"

using namespace quillbox;
namespace M = FnRemapMapping;
using Outcome = FnRemap::Outcome;

namespace {

using test::ours;
using test::fnToF18;
using test::capsToEscape;

class FnRemapTest : public ::testing::Test {
protected:
    // Presence is what counts here, whatever the value, so a leftover false or an empty array
    // still shows up. The owner key is not included; the tests that set one check it separately.
    bool hasSavedKeys() const {
        return prefs.object(prefs::keys::fnRemapApplied) || prefs.object(prefs::keys::fnRemapOriginal) ||
               prefs.object(prefs::keys::fnRemapOriginalWasUnset);
    }
    // The state an apply over `prior` leaves behind.
    void savedAsApplied(std::optional<KeyMapping> prior) { prefs::saveFnRemapState(prefs, prior); }

    InMemoryPreferences prefs;
    std::shared_ptr<FakeKeyMappingStore> store = std::make_shared<FakeKeyMappingStore>();
    // Declared after prefs and store because members are built in declaration order and this
    // initializer uses both.
    FnRemap remap{prefs, store};
    LogCapture log;
};

}  // namespace

TEST_F(FnRemapTest, ApplyOverAnUnsetMappingSavesThatItWasUnset) {
    EXPECT_EQ(remap.apply(), Outcome::applied());
    EXPECT_EQ(store->written, (std::vector<KeyMapping>{{ours}}));
    EXPECT_TRUE(remap.isApplied());
    EXPECT_EQ(prefs.storedBool(prefs::keys::fnRemapOriginalWasUnset), true);
    // Unset is stored as an empty array together with the flag above; a mapping that was set
    // stores false in that flag.
    EXPECT_EQ(prefs.array(prefs::keys::fnRemapOriginal), PreferenceArray{});
    EXPECT_TRUE(log.contains("hotkey", "fn remap applied"));

    EXPECT_EQ(remap.restore(), Outcome::restored());
    // The restore writes an empty list; the mapping does not go back to being unset.
    EXPECT_EQ(store->mapping, KeyMapping{});
    EXPECT_FALSE(hasSavedKeys());
    EXPECT_TRUE(log.contains("hotkey", "fn remap restored"));
}

TEST_F(FnRemapTest, ApplyTwiceLeavesTheMappingAlone) {
    store->mapping = KeyMapping{capsToEscape};
    EXPECT_EQ(remap.apply(), Outcome::applied());
    int writes = store->writeAttempts;
    // Write attempts are compared as well as contents, because writing the same two entries again
    // would leave an equal mapping and go unnoticed.
    EXPECT_EQ(remap.apply(), Outcome::alreadyApplied());
    EXPECT_EQ(store->writeAttempts, writes);
    EXPECT_EQ(store->mapping, (KeyMapping{capsToEscape, ours}));
}

TEST_F(FnRemapTest, DisplacedFnEntryComesBackAfterTheOthers) {
    // Apply drops the existing fn entry and appends ours, so {fnToF18, capsToEscape} becomes
    // {capsToEscape, ours}. Restore takes ours out and appends the saved fn entry, which gives
    // {capsToEscape, fnToF18}: the same entries as at the start, in another order.
    store->mapping = KeyMapping{fnToF18, capsToEscape};
    EXPECT_EQ(remap.apply(), Outcome::applied());
    EXPECT_EQ(store->mapping, (KeyMapping{capsToEscape, ours}));
    EXPECT_EQ(prefs.storedBool(prefs::keys::fnRemapOriginalWasUnset), false);
    EXPECT_EQ(remap.restore(), Outcome::restored());
    EXPECT_EQ(store->mapping, (KeyMapping{capsToEscape, fnToF18}));
}

TEST_F(FnRemapTest, ApplyFailures) {
    store->mapping = KeyMapping{capsToEscape};
    store->readThrows = true;
    // A failed read ends the apply before anything is saved, as there is no known original to
    // save.
    EXPECT_EQ(remap.apply(), Outcome::failed("could not read the current mapping: unsupportedShape"));
    EXPECT_FALSE(hasSavedKeys());

    store->readThrows = false;
    store->refusesWrites = true;
    EXPECT_EQ(remap.apply(), Outcome::failed("the HID system refused the write"));
    // The state is saved ahead of the write, so a refused write has to take it out again. Left
    // behind, it would make isApplied claim a remap that never reached the mapping.
    EXPECT_FALSE(hasSavedKeys());
    EXPECT_EQ(store->mapping, KeyMapping{capsToEscape});
}

// Another process that keeps the key-mapping lock past its wait: the start
// goes on with the remap off, saying why, and waits for it only once; the
// quit still takes out a remap that is in place.
TEST_F(FnRemapTest, ALockKeptByAnotherProcessLeavesTheRemapOffWithItsReason) {
    const std::string reason = "key-mapping lock /run/quillbox/key-mapping.lock held by process 42 for 2.0 s";
    store->mapping = KeyMapping{capsToEscape};
    store->lockKeptBy = reason;
    EXPECT_EQ(remap.apply(), Outcome::failed(reason));
    EXPECT_EQ(store->accesses(), 0) << "nothing read or written without the lock";
    EXPECT_FALSE(hasSavedKeys());

    // The lock is free from here on, but this FnRemap object remembers its first failure and
    // repeats the reason without asking for the lock again.
    store->lockKeptBy.reset();
    const int requests = store->lockRequests;
    EXPECT_EQ(remap.apply(), Outcome::failed(reason));
    EXPECT_EQ(store->lockRequests, requests) << "no second wait";
    EXPECT_EQ(store->mapping, KeyMapping{capsToEscape});

    // A remap an earlier run left in place: not restored at launch without
    // the lock, taken out at the quit all the same.
    InMemoryPreferences stale;
    prefs::saveFnRemapState(stale, KeyMapping{capsToEscape});
    store->mapping = KeyMapping{capsToEscape, ours};
    store->lockKeptBy = reason;
    // A second object is needed because remap is bound to prefs, where nothing is saved; this one
    // works from the stale preferences.
    FnRemap next{stale, store};
    EXPECT_EQ(next.restoreIfStale(), Outcome::failed(reason));
    EXPECT_EQ(store->mapping, (KeyMapping{capsToEscape, ours}));
    // lockKeptBy is still set, so this restore changes the mapping without getting the lock, in
    // the very situation where restoreIfStale has just refused.
    EXPECT_EQ(next.restore(), Outcome::restored());
    EXPECT_EQ(store->mapping, KeyMapping{capsToEscape});
}

TEST_F(FnRemapTest, SavedStateReachesThePreferencesBeforeTheMappingChanges) {
    store->mapping = KeyMapping{fnToF18};
    bool savedBeforeWrite = false;
    // The condition holds between the first read and the first write attempt, so the flag records
    // what the preferences said at that point. Saving only after the write would leave it false,
    // and a crash between the two steps would then lose fnToF18.
    store->onAccess = [&] {
        if (store->writeAttempts == 0 && store->reads == 1)  // the write about to happen
            savedBeforeWrite = remap.isApplied() && prefs::savedFnRemapOriginal(prefs) == KeyMapping{fnToF18};
    };
    EXPECT_EQ(remap.apply(), Outcome::applied());
    EXPECT_TRUE(savedBeforeWrite);
}

TEST_F(FnRemapTest, ApplyThatDoesNotReadBackIsUndone) {
    store->mapping = KeyMapping{fnToF18, capsToEscape};
    // The system keeps the old value on the first write only.
    store->afterWrite = [](FakeKeyMappingStore& s) {
        // The write that triggered the hook is already counted, so a size of 1 means the apply's
        // own write. A later write, such as one made while undoing, would be kept.
        if (s.written.size() == 1) s.mapping = KeyMapping{fnToF18, capsToEscape};
    };
    EXPECT_EQ(remap.apply(), Outcome::failed("the mapping did not read back after writing"));
    // The restore that followed found no entry of ours and left the mapping as it was.
    EXPECT_EQ(store->mapping, (KeyMapping{fnToF18, capsToEscape}));
    EXPECT_FALSE(hasSavedKeys());
}

TEST_F(FnRemapTest, AppliedButEntryMissingIsWrittenAgainKeepingTheSavedOriginal) {
    // The preferences say applied while the live mapping lacks our entry. Saving the live
    // {capsToEscape} as a new original would lose fnToF18, so the older saved original has to
    // survive both the refused and the accepted write.
    savedAsApplied(KeyMapping{fnToF18, capsToEscape});
    store->mapping = KeyMapping{capsToEscape};  // the entry was taken out behind our back

    store->refusesWrites = true;
    EXPECT_EQ(remap.apply(), Outcome::failed("the HID system refused the write"));
    // A refused first apply clears the saved keys, but here they stay: they hold the only
    // remaining copy of fnToF18.
    EXPECT_TRUE(remap.isApplied());

    store->refusesWrites = false;
    EXPECT_EQ(remap.apply(), Outcome::applied());
    EXPECT_EQ(store->mapping, (KeyMapping{capsToEscape, ours}));
    EXPECT_EQ(prefs::savedFnRemapOriginal(prefs), (KeyMapping{fnToF18, capsToEscape}));

    // fnToF18 comes back although the mapping that the second apply found no longer had it, so it
    // can only have come from the saved original.
    EXPECT_EQ(remap.restore(), Outcome::restored());
    EXPECT_EQ(store->mapping, (KeyMapping{capsToEscape, fnToF18}));
}

TEST_F(FnRemapTest, RestoreWhenNotAppliedTouchesNothing) {
    // Our entry is in the mapping but no saved state claims it. Being applied is judged by the
    // preferences alone, so both calls answer clean without a single access to the store.
    store->mapping = KeyMapping{ours};
    EXPECT_EQ(remap.restore(), Outcome::clean());
    EXPECT_EQ(remap.restoreIfStale(), Outcome::clean());
    EXPECT_EQ(store->accesses(), 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(FnRemapTest, RestoreAfterTheGuardRemovedOurEntry) {
    savedAsApplied(KeyMapping{capsToEscape, fnToF18});
    // Both our entry and the displaced fnToF18 are missing. The absence of our entry must not end
    // the restore early, since the saved fn entry still has to be added.
    store->mapping = KeyMapping{capsToEscape};
    EXPECT_EQ(remap.restoreIfStale(), Outcome::restored());
    EXPECT_EQ(store->mapping, (KeyMapping{capsToEscape, fnToF18}));
    EXPECT_FALSE(hasSavedKeys());
    // The key map was already back: nothing was left applied, and no error
    // says otherwise.
    auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().message, "fn remap of a previous run was already undone; clearing what it saved");
    EXPECT_EQ(lines.front().level, spdlog::level::info);
    for (const auto& line : lines) EXPECT_NE(line.level, spdlog::level::err) << line.message;
}

TEST_F(FnRemapTest, StaleCopyOfOurEntryInTheSavedOriginalIsNotReAdded) {
    // An earlier run crashed after writing the entry but before saving its state.
    store->mapping = KeyMapping{capsToEscape, ours};
    // With no saved state, apply reports applied even though our entry is already there, and the
    // mapping it finds is the one to be saved. Putting that back unfiltered would leave the key
    // remapped after the restore.
    EXPECT_EQ(remap.apply(), Outcome::applied());
    EXPECT_EQ(remap.restore(), Outcome::restored());
    EXPECT_EQ(store->mapping, KeyMapping{capsToEscape});
}

TEST_F(FnRemapTest, EmptyResultRestoresEvenWhenTheReadBackFindsNothing) {
    // Each hook runs after the restore's write and spoils the read back: in one case the mapping
    // then reads as unset, in the other the read throws.
    const std::pair<const char*, std::function<void(FakeKeyMappingStore&)>> readBacks[] = {
        {"unset", [](FakeKeyMappingStore& s) { s.mapping.reset(); }},
        {"throws", [](FakeKeyMappingStore& s) { s.readThrows = true; }},
    };
    for (const auto& [name, afterWrite] : readBacks) {
        // An unset original and a store holding only our entry make the expected result an empty
        // list. The state is saved again in each round because the successful restore clears it.
        savedAsApplied(std::nullopt);
        auto local = std::make_shared<FakeKeyMappingStore>(KeyMapping{ours});
        // A store for each case keeps a lasting change made by a hook, such as readThrows, out of
        // the other case.
        local->afterWrite = afterWrite;
        FnRemap other(prefs, local);
        EXPECT_EQ(other.restore(), Outcome::restored()) << name;
        EXPECT_FALSE(hasSavedKeys()) << name;
    }
}

TEST_F(FnRemapTest, RestoreFailuresKeepTheSavedKeys) {
    // The restore fails at the read, then at the write, then at the read back, all over this one
    // saved state. If a failure cleared the keys, the next call would answer clean and not reach
    // its own failure.
    savedAsApplied(KeyMapping{fnToF18});
    store->mapping = KeyMapping{ours};

    store->readThrows = true;
    EXPECT_EQ(remap.restore(), Outcome::failed("could not read the current mapping: unsupportedShape"));
    store->readThrows = false;

    store->refusesWrites = true;
    EXPECT_EQ(remap.restore(), Outcome::failed("the HID system refused the restore"));
    store->refusesWrites = false;

    // The write is accepted, but the mapping springs back to our entry, so it differs from the
    // expected {fnToF18}. Unlike with an empty result, such a difference is a failure.
    store->afterWrite = [](FakeKeyMappingStore& s) { s.mapping = KeyMapping{ours}; };
    EXPECT_EQ(remap.restore(), Outcome::failed("the restored mapping did not read back"));

    EXPECT_TRUE(remap.isApplied());
    EXPECT_EQ(prefs::savedFnRemapOriginal(prefs), KeyMapping{fnToF18});
}

TEST_F(FnRemapTest, SavedOriginalOfAnotherShapeCountsAsEmpty) {
    prefs.set(prefs::keys::fnRemapApplied, true);
    // An element that is not a dictionary yields no entries, so the restore only takes ours out
    // and adds nothing. The applied flag is enough to make it run.
    prefs.set(prefs::keys::fnRemapOriginal, PreferenceArray{PreferenceValue("not a dictionary")});
    store->mapping = KeyMapping{capsToEscape, ours};
    EXPECT_EQ(remap.restore(), Outcome::restored());
    EXPECT_EQ(store->mapping, KeyMapping{capsToEscape});
}

TEST_F(FnRemapTest, CurrentDescription) {
    struct Case {
        std::optional<KeyMapping> mapping;
        bool throws;
        std::string expected;
    };
    // Fields print in key order (b, a becomes a, b), entries are joined by a bar, and the sign
    // follows the prefix, so -255 is 0x-ff. INT64_MIN has no positive counterpart in 64 bits, so a
    // formatter that negated it as a signed value would overflow.
    const Case cases[] = {
        {std::nullopt, false, "unset"},
        {KeyMapping{}, false, ""},
        {KeyMapping{ours}, false,
         "HIDKeyboardModifierMappingDst=0x70000006e,HIDKeyboardModifierMappingSrc=0xff00000003"},
        {KeyMapping{{{"b", -255}, {"a", 0}}, {{"c", INT64_MIN}}}, false, "a=0x0,b=0x-ff | c=0x-8000000000000000"},
        {KeyMapping{}, true, "unreadable (unsupportedShape)"},
    };
    for (const auto& c : cases) {
        store->mapping = c.mapping;
        store->readThrows = c.throws;
        EXPECT_EQ(remap.currentDescription(), c.expected);
    }
}

// At launch a remap counts as left behind only when the process that
// applied it is gone: the remap of a process that still runs (here the one
// that started the tests) is left applied, and so is this process's own.
TEST_F(FnRemapTest, RestoreIfStaleLeavesARemapWhoseOwnerStillRuns) {
    const auto parent = RemapOwner::of(::getppid());
    const std::string self = RemapOwner::current();
    ASSERT_TRUE(parent);
    ASSERT_FALSE(self.empty());
    // An owner text has three parts set apart by spaces: the boot, the process id and a last
    // field. The parent's id with 1 as the last field counts as ended although that process id is
    // in use, and the parent's own id and last field under another boot count as gone too.
    const std::string boot = self.substr(0, self.find(' '));
    const std::string parentPid = std::to_string(::getppid());
    const std::string leftApplied = "fn remap was left applied by a previous run; restoring";
    struct Case {
        const char* name;
        std::optional<PreferenceValue> owner;
        Outcome outcome;
        bool stale;
    };
    const Case cases[] = {
        {"no owner, as an older run recorded it", std::nullopt, Outcome::restored(), true},
        {"an owner that ended", PreferenceValue(boot + " " + parentPid + " 1"), Outcome::restored(), true},
        {"an owner of another boot", PreferenceValue("another-boot " + parentPid + " " +
                                                     parent->substr(parent->rfind(' ') + 1)),
         Outcome::restored(), true},
        {"a text of another form", PreferenceValue(std::string("process 42")), Outcome::restored(), true},
        {"not a text", PreferenceValue(std::int64_t{42}), Outcome::restored(), true},
        {"a process that runs", PreferenceValue(*parent),
         Outcome::failed("the remap belongs to process " + parentPid + ", which is still running"), false},
        {"this process", PreferenceValue(self), Outcome::alreadyApplied(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        savedAsApplied(KeyMapping{capsToEscape});
        // The case without an owner runs first, over fresh preferences, so no owner of another
        // case can show up in it.
        if (c.owner) prefs.set(prefs::keys::fnRemapOwner, *c.owner);
        store->mapping = KeyMapping{capsToEscape, ours};
        EXPECT_EQ(remap.restoreIfStale(), c.outcome);
        EXPECT_EQ(log.contains("hotkey", leftApplied), c.stale);
        // Only the case of the running parent expects this line. For this process's own remap,
        // neither this line nor the one above is logged.
        EXPECT_EQ(log.contains("hotkey", "fn remap is held by process " + parentPid +
                                             ", which is still running; left applied"),
                  c.outcome.kind() == Outcome::Case::failed);
        if (c.stale) {
            EXPECT_EQ(store->mapping, KeyMapping{capsToEscape});
            EXPECT_FALSE(hasSavedKeys());
            EXPECT_FALSE(prefs.object(prefs::keys::fnRemapOwner)) << "the owner goes with the saved keys";
        } else {
            EXPECT_EQ(store->mapping, (KeyMapping{capsToEscape, ours}));
            EXPECT_TRUE(remap.isApplied());
        }
    }
}

// An instance started beside the owner finds the remap applied: its apply
// fails (so no guard of its own watches the owner's remap) and neither
// writes the entry nor takes the remap over, and its quit (or its signal
// handler) must not take the owner's entry out.
TEST_F(FnRemapTest, ApplyAndRestoreLeaveARemapThatAnotherRunningProcessApplied) {
    const auto parent = RemapOwner::of(::getppid());
    ASSERT_TRUE(parent);
    const Outcome held =
        Outcome::failed("the remap belongs to process " + std::to_string(::getppid()) + ", which is still running");
    // The second mapping is the harder one: apply writes a missing entry again when the remap may
    // be repaired, so the owner has to be checked before that repair is considered.
    for (const KeyMapping& live : {KeyMapping{capsToEscape, ours}, KeyMapping{capsToEscape}}) {
        SCOPED_TRACE(live.size() == 2 ? "its entry in place" : "its entry gone");
        savedAsApplied(KeyMapping{capsToEscape});
        prefs.set(prefs::keys::fnRemapOwner, PreferenceValue(*parent));
        store->mapping = live;
        const int writes = store->writeAttempts;
        EXPECT_EQ(remap.apply(), held);
        EXPECT_EQ(store->writeAttempts, writes) << "nothing written over the owner's remap";
        EXPECT_EQ(prefs::fnRemapOwner(prefs), *parent) << "finding it applied does not take it over";
        EXPECT_EQ(remap.restore(), held);
        EXPECT_EQ(store->mapping, live);
        EXPECT_TRUE(hasSavedKeys());
        EXPECT_EQ(prefs::fnRemapOwner(prefs), *parent);
    }
}

TEST_F(FnRemapTest, ApplyNamesThisProcessAsTheOwner) {
    EXPECT_EQ(remap.apply(), Outcome::applied());
    // The whole text is compared, not just the process id, because restoreIfStale also uses the
    // other parts to tell a running owner from one that is gone.
    EXPECT_EQ(prefs::fnRemapOwner(prefs), RemapOwner::current());
    EXPECT_EQ(remap.restore(), Outcome::restored());
    EXPECT_FALSE(prefs.object(prefs::keys::fnRemapOwner));
}
