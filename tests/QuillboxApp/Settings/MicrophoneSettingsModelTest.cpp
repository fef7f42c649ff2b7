/*
 * Drives a MicrophoneSettingsModel whose store, input listing and default input the test controls,
 * and compares what it leaves in the store with what it shows. The Microphones fixture writes
 * records straight to the store, lets the model refresh, performs an edit, then loads the records
 * again and turns them into short texts such as "on A,B". A table covers single choices and list
 * edits, including the rejected ones. Two further tests cover a repeated refresh, which must
 * publish nothing, and moves made after another writer has changed the stored list.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Settings/MicrophoneSettingsModel.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"

namespace quillbox {
namespace {

// Expected for more than broken records: a rejected edit, such as a 33rd entry or removing the
// only entry with the fallback off, reports this same text.
const std::string unreadableText = "saved microphone choice is unreadable: choose an input in Quillbox Settings";
const MicrophoneDevice alpha{"A", "Alpha Mic", {48000, 1, 7}};
const MicrophoneDevice beta{"B", "Beta Mic", {44100, 2, 9}};

// Builds a record in the order the pointers are given; that order is the priority. Only uid and
// name are copied, so the pointers need to stay valid just for the call.
MicrophonePriority list(bool enabled, std::vector<const MicrophoneDevice*> devices, bool fallback = false) {
    MicrophonePriority priority{enabled, {}, fallback};
    for (const auto* device : devices) priority.devices.push_back({device->uid, device->name});
    return priority;
}

// The model over an in-memory store, a scripted listing and default input.
struct Microphones {
    // Shared with the model, so a test can change or read the records behind its back, as another
    // writer would. It stands before model because members are initialised in declaration order
    // and model's initialiser uses it.
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    std::vector<MicrophoneDevice> listed{alpha, beta};
    // Starts as Alpha's id, which is why the system default statuses read "(Alpha Mic)". With an
    // id that isn't listed, or with none, the status drops the name in brackets.
    std::optional<std::uint32_t> defaultID = alpha.input.id;
    // When set, the listing throws a CaptureError instead of returning. The model must turn that
    // into its error text and the "No microphone found" status, not let it escape from refresh().
    bool listingFails = false;
    int listings = 0;
    int changes = 0;
    // The callbacks capture this, so they read the fixture's fields at the time of each call, and
    // a test can alter listed or defaultID after construction. It also means a Microphones object
    // must stay where it was built: a copy's callbacks would still point at the first one.
    MicrophoneSettingsModel model{
        defaults, [this] { ++changes; },
        [this] {
            ++listings;
            if (listingFails) throw CaptureError::noInputDevice();
            return listed;
        },
        [this] { return defaultID; }};

    // Both store() overloads save directly and bypass the model, so they don't raise changes and
    // the model doesn't show them until it reads the store again.
    void store(const MicrophonePriority& priority) { priority.save(*defaults); }
    void store(const MicrophoneDevice& device) { PreferredMicrophone::save({{device.uid, device.name}}, *defaults); }
    // Opens like JSON and then breaks off, so load() throws a CaptureError, which the stored...
    // helpers below report as "unreadable" and not as "none".
    void storeGarbage(std::string_view key) { defaults->set(key, PreferenceData{"{not json"}); }

    // "none", "unreadable", or "on A,B" / "off B +default".
    std::string storedPriority() const {
        try {
            const auto stored = MicrophonePriority::load(*defaults);
            if (!stored) return "none";
            std::string text = stored->enabled ? "on" : "off";
            // The first entry gets a space and later ones a comma: a disabled list of B and A
            // gives "off B,A". With no entries the loop adds nothing, so an empty list with the
            // fallback gives "on +default".
            for (std::size_t i = 0; i < stored->devices.size(); ++i)
                text += (i == 0 ? " " : ",") + stored->devices[i].uid;
            return text + (stored->fallbackToDefault ? " +default" : "");
        } catch (const CaptureError&) {
            // Only CaptureError is turned into text; an exception of another type leaves the
            // helper and fails the test.
            return "unreadable";
        }
    }
    // "none", "unreadable" or "uid (name)".
    std::string storedPreferred() const {
        try {
            const auto stored = PreferredMicrophone::load(*defaults);
            return stored ? stored->uid + " (" + stored->name + ")" : "none";
        } catch (const CaptureError&) {
            return "unreadable";
        }
    }
};

// Each row is one starting state, one action and everything that must hold afterwards, so an edit
// that updates the store but not the status, or the reverse, is caught.
TEST(MicrophoneSettingsModel, EachChoiceAndListEditLeavesItsRecordsAndStatus) {
    using M = MicrophoneSettingsModel;
    using Choice = MicrophoneChoice;
    // arrange runs before the first refresh and act after it. priority and preferred are the texts
    // of the two stored records, while choice, status and error are what the model shows. changes
    // counts the calls of the change callback over the refresh and the act together.
    struct Case {
        const char* name;
        std::function<void(Microphones&)> arrange;
        std::function<void(M&)> act;
        std::string priority;
        std::string preferred;
        Choice choice;
        std::string status;
        std::optional<std::string> error;
        int changes;
    };
    const auto nothing = [](Microphones&) {};
    const auto none = [](M&) {};
    // One record with the 32 entries X1 to X32, the most a list may hold: adding B would make 33
    // and is refused. None of these uids is among the listed inputs, hence that row's "No listed
    // input is available" status.
    std::vector<MicrophonePriority> full(1, list(true, {}));
    for (int i = 1; i <= 32; ++i) full[0].devices.push_back({"X" + std::to_string(i), "Old Mic"});
    // Where an act is rejected or has nothing to do, both records stay as arranged and changes is
    // 0; an act that writes gives exactly 1. Choosing the list seeds a missing or unreadable one,
    // from the preferred device if there is one (B) and otherwise from the first listed input (A).
    // An empty list is accepted only while the fallback is on.
    const std::vector<Case> cases = {
        {"nothing stored", nothing, none, "none", "none", Choice::systemDefault(),
         "Next dictation follows System Default (Alpha Mic).", std::nullopt, 0},
        {"choosing the list seeds it with the first input", nothing, [](M& m) { m.select(Choice::priorityList()); },
         "on A", "none", Choice::priorityList(),
         "Next dictation uses Alpha Mic, the first available input in your list.", std::nullopt, 1},
        {"choosing the list with no inputs is rejected", [](Microphones& f) { f.listed.clear(); },
         [](M& m) { m.select(Choice::priorityList()); }, "none", "none", Choice::systemDefault(),
         "No microphone found. Connect one, then refresh inputs.", unreadableText, 0},
        {"a stored preferred device seeds the list", [](Microphones& f) { f.store(beta); },
         [](M& m) { m.select(Choice::priorityList()); }, "on B", "B (Beta Mic)", Choice::priorityList(),
         "Next dictation uses Beta Mic, the first available input in your list.", std::nullopt, 1},
        {"choosing a device while the list is on keeps the list, disabled",
         [](Microphones& f) { f.store(list(true, {&beta, &alpha})); }, [](M& m) { m.select(Choice::device("A")); },
         "off B,A", "A (Alpha Mic)", Choice::device("A"),
         "Next dictation uses this microphone. Your system input is unchanged.", std::nullopt, 1},
        {"choosing the list again re-enables the same entries",
         [](Microphones& f) {
             // The state that the row before leaves behind: a disabled list next to a preferred
             // device. Choosing the list must bring back B,A in its old order and not seed a new
             // list from the preferred Alpha, whose record stays.
             f.store(list(false, {&beta, &alpha}));
             f.store(alpha);
         },
         [](M& m) { m.select(Choice::priorityList()); }, "on B,A", "A (Alpha Mic)", Choice::priorityList(),
         "Next dictation uses Beta Mic, the first available input in your list.", std::nullopt, 1},
        {"the system default removes the preferred record and disables the list",
         [](Microphones& f) {
             // The fallback is on here to show that choosing the system default switches off only
             // the enabled flag: the entry and the fallback survive in "off B +default", while the
             // preferred record is removed.
             f.store(list(true, {&beta}, true));
             f.store(beta);
         },
         [](M& m) { m.select(Choice::systemDefault()); }, "off B +default", "none", Choice::systemDefault(),
         "Next dictation follows System Default (Alpha Mic).", std::nullopt, 1},
        {"the system default removes an unreadable list",
         [](Microphones& f) { f.storeGarbage(prefs::keys::microphonePriority); },
         [](M& m) { m.select(Choice::systemDefault()); }, "none", "none", Choice::systemDefault(),
         "Next dictation follows System Default (Alpha Mic).", std::nullopt, 1},
        {"choosing the list replaces an unreadable one",
         [](Microphones& f) { f.storeGarbage(prefs::keys::microphonePriority); },
         [](M& m) { m.select(Choice::priorityList()); }, "on A", "none", Choice::priorityList(),
         "Next dictation uses Alpha Mic, the first available input in your list.", std::nullopt, 1},
        {"choosing an unconnected device stores nothing", nothing, [](M& m) { m.select(Choice::device("C")); },
         "none", "none", Choice::systemDefault(), "Next dictation follows System Default (Alpha Mic).",
         "chosen microphone unavailable: choose an input in Quillbox Settings", 0},
        {"an unreadable preferred record", [](Microphones& f) { f.storeGarbage(prefs::keys::microphonePreferred); },
         none, "none", "unreadable", Choice::invalidPreference(), "Next dictation follows System Default (Alpha Mic).",
         unreadableText, 0},
        {"choosing the unreadable choice does nothing",
         [](Microphones& f) { f.storeGarbage(prefs::keys::microphonePreferred); },
         [](M& m) { m.select(Choice::invalidPreference()); }, "none", "unreadable", Choice::invalidPreference(),
         "Next dictation follows System Default (Alpha Mic).", unreadableText, 0},
        {"adding an input already listed", [](Microphones& f) { f.store(list(true, {&alpha})); },
         [](M& m) { m.addToPriority("A"); }, "on A", "none", Choice::priorityList(),
         "Next dictation uses Alpha Mic, the first available input in your list.", std::nullopt, 0},
        {"adding an input", [](Microphones& f) { f.store(list(true, {&alpha})); }, [](M& m) { m.addToPriority("B"); },
         "on A,B", "none", Choice::priorityList(),
         "Next dictation uses Alpha Mic, the first available input in your list.", std::nullopt, 1},
        {"adding a 33rd entry is rejected", [&](Microphones& f) { f.store(full[0]); },
         [](M& m) { m.addToPriority("B"); }, "on X1,X2,X3,X4,X5,X6,X7,X8,X9,X10,X11,X12,X13,X14,X15,X16,X17,X18,X19,"
                                             "X20,X21,X22,X23,X24,X25,X26,X27,X28,X29,X30,X31,X32",
         "none", Choice::priorityList(), "No listed input is available. Reconnect one or change your list.",
         unreadableText, 0},
        {"adding to no list does nothing", nothing, [](M& m) { m.addToPriority("A"); }, "none", "none",
         Choice::systemDefault(), "Next dictation follows System Default (Alpha Mic).", std::nullopt, 0},
        {"moving the first entry up", [](Microphones& f) { f.store(list(true, {&alpha, &beta})); },
         [](M& m) { m.movePriority("A", -1); }, "on A,B", "none", Choice::priorityList(),
         "Next dictation uses Alpha Mic, the first available input in your list.", std::nullopt, 0},
        {"moving the last entry down", [](Microphones& f) { f.store(list(true, {&alpha, &beta})); },
         [](M& m) { m.movePriority("B", 1); }, "on A,B", "none", Choice::priorityList(),
         "Next dictation uses Alpha Mic, the first available input in your list.", std::nullopt, 0},
        {"moving an entry down", [](Microphones& f) { f.store(list(true, {&alpha, &beta})); },
         [](M& m) { m.movePriority("A", 1); }, "on B,A", "none", Choice::priorityList(),
         "Next dictation uses Beta Mic, the first available input in your list.", std::nullopt, 1},
        {"removing the only entry with the fallback off is rejected",
         [](Microphones& f) { f.store(list(true, {&alpha})); }, [](M& m) { m.removeFromPriority("A"); }, "on A",
         "none", Choice::priorityList(), "Next dictation uses Alpha Mic, the first available input in your list.",
         unreadableText, 0},
        {"removing the only entry with the fallback on", [](Microphones& f) { f.store(list(true, {&alpha}, true)); },
         [](M& m) { m.removeFromPriority("A"); }, "on +default", "none", Choice::priorityList(),
         "No listed input is available. Next dictation follows System Default.", std::nullopt, 1},
        {"removing from an unreadable list reports it and keeps it",
         [](Microphones& f) { f.storeGarbage(prefs::keys::microphonePriority); },
         [](M& m) { m.removeFromPriority("A"); }, "unreadable", "none", Choice::invalidPreference(),
         "Next dictation follows System Default (Alpha Mic).", unreadableText, 0},
        {"turning the fallback on", [](Microphones& f) { f.store(list(true, {&alpha})); },
         [](M& m) { m.setFallbackToDefault(true); }, "on A +default", "none", Choice::priorityList(),
         "Next dictation uses Alpha Mic, the first available input in your list.", std::nullopt, 1},
        {"turning the fallback off on an empty list is rejected",
         [](Microphones& f) { f.store(list(true, {}, true)); }, [](M& m) { m.setFallbackToDefault(false); },
         "on +default", "none", Choice::priorityList(),
         "No listed input is available. Next dictation follows System Default.", unreadableText, 0},
        {"an unplugged preferred device",
         [](Microphones& f) { f.store(MicrophoneDevice{"C", "Gamma Mic", {48000, 1, 11}}); }, none, "none",
         "C (Gamma Mic)", Choice::device("C"), "Gamma Mic is unavailable. Reconnect it or choose another input.",
         std::nullopt, 0},
        {"a default input that is not listed", [](Microphones& f) { f.defaultID = 99; }, none, "none", "none",
         Choice::systemDefault(), "Next dictation follows System Default.", std::nullopt, 0},
        {"no default input", [](Microphones& f) { f.defaultID.reset(); }, none, "none", "none",
         Choice::systemDefault(), "Next dictation follows System Default.", std::nullopt, 0},
        {"a listing that fails", [](Microphones& f) { f.listingFails = true; }, none, "none", "none",
         Choice::systemDefault(), "No microphone found. Connect one, then refresh inputs.",
         "no microphone available: choose an input in the desktop's sound settings", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row, so no record, error or count carries over to the next.
        Microphones f;
        c.arrange(f);
        // The act works on a model that has already read the store. In rows whose act is empty,
        // the checks below see what refresh alone produced, including that it called no change
        // callback.
        f.model.refresh();
        c.act(f.model);
        // Loaded again from the store, not asked of the model, so a change that was shown but not
        // saved would fail here.
        EXPECT_EQ(f.storedPriority(), c.priority);
        EXPECT_EQ(f.storedPreferred(), c.preferred);
        EXPECT_TRUE(f.model.choice.get() == c.choice);
        EXPECT_EQ(f.model.statusText(), c.status);
        EXPECT_EQ(f.model.error.get(), c.error);
        EXPECT_EQ(f.changes, c.changes);
    }
}

// Refreshing is expected to be silent when nothing moved, including when the state itself is an
// error.
TEST(MicrophoneSettingsModel, ASecondRefreshOfTheSameStatePublishesNothing) {
    // A readable list, an unreadable one and a failing listing: the last two go through error
    // handling, where setting a value anew on each refresh would be an easy slip.
    const std::vector<std::function<void(Microphones&)>> states = {
        [](Microphones& f) { f.store(list(true, {&beta}, true)); },
        [](Microphones& f) { f.storeGarbage(prefs::keys::microphonePriority); },
        [](Microphones& f) { f.listingFails = true; },
    };
    for (std::size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE(i);
        // Declared before the fixture, so it's destroyed after the model whose changes are
        // delivered through it.
        ManualExecutor queue;
        Microphones f;
        states[i](f);
        // Comes before the watches are set up, so the changes from the empty model to the first
        // state aren't counted.
        f.model.refresh();
        int published = 0;
        const auto count = [&] { ++published; };
        // Braces with auto make an initializer_list whose array lives as long as watches does.
        // What onChange returns is thereby kept through the second refresh and the drain, not
        // dropped at the end of the statement.
        [[maybe_unused]] auto watches = {f.model.choice.onChange(queue, count),   f.model.inputs.onChange(queue, count),
                        f.model.priority.onChange(queue, count), f.model.preferred.onChange(queue, count),
                        f.model.error.onChange(queue, count),    f.model.systemDefaultName.onChange(queue, count)};
        f.model.refresh();
        // The callbacks go through queue, so the count is read only after queue has been drained.
        queue.drain();
        EXPECT_EQ(published, 0);
    }
}

// The list on screen may be out of date. A move must look up the entry and its neighbour in the
// stored record, or it would overwrite the other writer's order.
TEST(MicrophoneSettingsModel, AMoveSwapsTheEntriesOfTheRecordAsReadNow) {
    const MicrophoneDevice gamma{"C", "Gamma Mic", {16000, 1, 11}};
    Microphones f;
    f.listed.push_back(gamma);
    f.store(list(true, {&alpha, &beta, &gamma}));
    f.model.refresh();
    // Another writer reorders the list after the settings showed it.
    f.store(list(true, {&gamma, &alpha, &beta}));
    // In the record read now, C,A,B, entry A is at index 1 and its neighbour below is B, so the
    // swap gives C,B,A. Working from the shown A,B,C would have given B,A,C and lost the other
    // order.
    f.model.movePriority("A", 1);
    EXPECT_EQ(f.storedPriority(), "on C,B,A");
    EXPECT_EQ(f.changes, 1);

    // An entry gone from the record read now: nothing is written or called.
    f.store(list(true, {&gamma, &beta}));
    // A may still be on screen, but the stored record holds only C and B.
    f.model.movePriority("A", 1);
    EXPECT_EQ(f.storedPriority(), "on C,B");
    EXPECT_EQ(f.changes, 1);
    // Its neighbour gone: the shown list had one, the record read now has none.
    f.model.refresh();
    // After the refresh the model shows C,B, so moving C down looks possible. The record now has C
    // alone at index 0, and index 1 is past its end.
    f.store(list(true, {&gamma}, true));
    f.model.movePriority("C", 1);
    EXPECT_EQ(f.storedPriority(), "on C +default");
    // Still 1 after three moves: only the first one wrote something.
    EXPECT_EQ(f.changes, 1);
}

}  // namespace
}  // namespace quillbox
