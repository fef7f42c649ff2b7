/*
 * Runs one set of typed preference checks over an in-memory store and a file-backed one, so both
 * must behave alike. Each shared case asks the fixture for a store, changes it through set, remove
 * or a suite, and reads it back with typed getters. Change notifications go through a
 * ManualExecutor, so a test decides with drain when handlers run and can look at the state before
 * and after. A last case, outside the parameterised suite, checks that two in-memory stores share
 * nothing.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Support/Preferences/FilePreferences.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "support/TempDir.hpp"

using namespace quillbox;

namespace {

enum class Kind { memory, file };

// The behaviour both stores share, run over each of them.
class PreferencesStore : public ::testing::TestWithParam<Kind> {
protected:
    // Both branches return through the Preferences interface, so a test body does not depend on
    // which store it got.
    std::unique_ptr<Preferences> make() {
        if (GetParam() == Kind::memory) return std::make_unique<InMemoryPreferences>();
        return std::make_unique<FilePreferences>(dir / "preferences.json");
    }

    // A fixture member, so the directory outlives the store, which is a local of the test body.
    // GoogleTest builds a new fixture for each test, so no file carries over.
    test::TempDir dir;
    ManualExecutor executor;
};

// The lambda names the two variants, so a failure reads as Memory or File and not as an index.
INSTANTIATE_TEST_SUITE_P(Stores, PreferencesStore, ::testing::Values(Kind::memory, Kind::file),
                         [](const auto& info) { return info.param == Kind::memory ? "Memory" : "File"; });

}  // namespace

TEST_P(PreferencesStore, StoresEveryTypeAndReadsItBackTyped) {
    auto p = make();
    PreferenceDictionary nested{{"list", PreferenceArray{1, "two", PreferenceData{"3"}}}, {"flag", true}};
    p->set("bool", true);
    p->set("integer", -42);
    p->set("real", 2.5);
    p->set("string", "text");
    // The explicit length keeps the zero byte. Built from the literal alone, the string would stop
    // there and be empty.
    p->set("data", PreferenceData{std::string("\0\xff", 2)});
    p->set("nested", nested);

    EXPECT_EQ(p->storedBool("bool"), true);
    EXPECT_EQ(p->integer("integer"), -42);
    EXPECT_EQ(p->real("real"), 2.5);
    // The one conversion accepted here: an integer reads as a real number, while the real 2.5
    // below does not read as an integer.
    EXPECT_EQ(p->real("integer"), -42.0);
    EXPECT_EQ(p->string("string"), "text");
    EXPECT_EQ(p->data("data"), PreferenceData{std::string("\0\xff", 2)});
    EXPECT_EQ(p->dictionary("nested"), nested);
    // A value of another type reads as none.
    EXPECT_EQ(p->string("integer"), std::nullopt);
    EXPECT_EQ(p->integer("real"), std::nullopt);
    EXPECT_EQ(p->storedBool("integer"), std::nullopt);
    EXPECT_EQ(p->array("nested"), std::nullopt);

    p->remove("string");
    EXPECT_EQ(p->object("string"), std::nullopt);
    EXPECT_EQ(p->integer("absent"), std::nullopt);
}

TEST_P(PreferencesStore, NotificationsComeLaterOncePerKeyAndOnlyForRealChanges) {
    auto p = make();
    // Holds the key with the value read at delivery, not at the time of the change. That is why
    // setting 1 and then 2 gives a single entry with 2.
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> heard;
    // The returned observation has to be kept in a local, because delivery ends when it is
    // destroyed.
    auto observation = p->observe(
        "volume", [&](const std::string& key) { heard.emplace_back(key, p->integer(key)); }, executor);

    p->set("volume", 1);
    p->set("volume", 2);
    p->set("other", 1);
    EXPECT_TRUE(heard.empty());  // never inside the setting call
    executor.drain();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (std::pair<std::string, std::optional<std::int64_t>>{"volume", 2}));

    p->set("volume", 2);  // the value already stored
    p->remove("absent");
    // Nothing is even queued for a change that alters nothing.
    EXPECT_EQ(executor.pending(), 0u);

    // Both changes fall before one drain, so heard grows only from one entry to two, and the
    // handler finds the key already gone.
    p->set("volume", 2.0);  // a real number is another value than the integer
    p->remove("volume");
    executor.drain();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].second, std::nullopt);
}

TEST_P(PreferencesStore, ObservingEveryKeyGivesTheChangedKeysSorted) {
    auto p = make();
    std::vector<std::vector<std::string>> heard;
    auto observation = p->observeAll([&](const std::vector<std::string>& keys) { heard.push_back(keys); }, executor);
    p->set("b", 1);
    p->set("a", 1);
    p->set("b", 2);
    executor.drain();
    // Three changes give one call: b appears once although it was set twice, and a comes first
    // although it was set later.
    EXPECT_EQ(heard, (std::vector<std::vector<std::string>>{{"a", "b"}}));
}

TEST_P(PreferencesStore, DestroyingTheObservationStopsDelivery) {
    auto p = make();
    int calls = 0;
    {
        auto observation = p->observe("key", [&](const std::string&) { ++calls; }, executor);
        // The change is made while the observation lives, but its scope ends before drain, so a
        // delivery already due must be dropped too.
        p->set("key", 1);
    }
    executor.drain();
    EXPECT_EQ(calls, 0);

    // A handler may end its own observation.
    std::optional<PreferencesObservation> own;
    // Assigned after its declaration so that the handler can capture own by reference. The handler
    // runs only in drain, when own is already filled.
    own = p->observe(
        "key",
        [&](const std::string&) {
            ++calls;
            own.reset();
        },
        executor);
    p->set("key", 2);
    executor.drain();
    p->set("key", 3);
    executor.drain();
    EXPECT_EQ(calls, 1);
}

TEST_P(PreferencesStore, RefusesValuesNoStoreCanHold) {
    auto p = make();
    p->set("key", 1);
    // Observing starts after the valid set, so any delivery would come from a refused one and fail
    // the test.
    auto observation = p->observe("key", [](const std::string&) { FAIL() << "nothing changed"; }, executor);
    EXPECT_THROW(p->set("key", std::numeric_limits<double>::quiet_NaN()), PreferencesError);
    // One bad element is enough to refuse the whole array, and the dictionary case below does the
    // same for a nested key.
    EXPECT_THROW(p->set("key", PreferenceArray{1.0, std::numeric_limits<double>::infinity()}), PreferencesError);
    // The byte C3 opens a two-byte sequence, and "(" cannot continue it.
    EXPECT_THROW(p->set("key", "\xc3("), PreferencesError);
    EXPECT_THROW(p->set("key", "\xed\xa0\x80"), PreferencesError);  // an encoded surrogate
    EXPECT_THROW(p->set("key", PreferenceDictionary{{"\xff", 1}}), PreferencesError);
    EXPECT_THROW(p->set("\xc0\xaf", 1), PreferencesError);  // an overlong encoding
    EXPECT_EQ(p->integer("key"), 1);
    // Without this drain the handler above would have no chance to run, and its check would prove
    // nothing.
    executor.drain();
}

TEST_P(PreferencesStore, SuitesAreSeparateDomainsThatCanBeRemoved) {
    auto p = make();
    p->set("remapFnKey", false);
    auto scratch = p->suite("org.quillbox.guard-selftest");
    EXPECT_EQ(scratch->object("remapFnKey"), std::nullopt);
    scratch->set("remapFnKey", true);
    scratch->set("other", 1);
    EXPECT_EQ(p->storedBool("remapFnKey"), false);
    // Asking for the same name again reaches the same domain, so the value set through scratch is
    // seen here.
    EXPECT_EQ(p->suite("org.quillbox.guard-selftest")->storedBool("remapFnKey"), true);
    EXPECT_EQ(p->suite("org.quillbox.emulation-selftest")->object("remapFnKey"), std::nullopt);

    std::vector<std::string> removed;
    auto observation = scratch->observeAll(
        [&](const std::vector<std::string>& keys) { removed = keys; }, executor);
    scratch->removeAll();
    executor.drain();
    // Clearing a suite reports its keys in one sorted call, and the parent's own remapFnKey stays
    // false.
    EXPECT_EQ(removed, (std::vector<std::string>{"other", "remapFnKey"}));
    EXPECT_EQ(p->suite("org.quillbox.guard-selftest")->object("remapFnKey"), std::nullopt);
    EXPECT_EQ(p->storedBool("remapFnKey"), false);

    // Dots and dashes inside a name are fine, as in the suites above; these names are refused with
    // an exception.
    for (std::string_view name : {"", "../prefs", "a/b", ".hidden", "two words", "-x"})
        EXPECT_THROW(p->suite(name), PreferencesError) << name;
}

// A plain test, since the shared cases get one store at a time and this one needs two side by
// side.
TEST(InMemoryPreferences, EachStoreIsAWorldOfItsOwn) {
    InMemoryPreferences first;
    InMemoryPreferences second;
    first.set("key", 1);
    first.suite("scratch")->set("key", 2);
    EXPECT_EQ(second.object("key"), std::nullopt);
    EXPECT_EQ(second.suite("scratch")->object("key"), std::nullopt);
}
