// The microphone model over a PulseAudio server of the test's own (a private
// runtime folder; the user's server is never reached).

#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"
#include "QuillboxApp/Settings/MicrophoneSectionModel.hpp"
#include "QuillboxApp/Settings/MicrophoneSettingsModel.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "support/ChildProcess.hpp"
#include "support/PulseServer.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// Loads a second pipe source named "second", described "Zeta"; returns its
// module's index.
std::string loadSecondSource(const std::filesystem::path& folder) {
    // The arguments name no server, so both tests start their PulseServer before calling this. The
    // fifo and the log lie in the given folder, which has to outlast the loaded source.
    test::ChildProcess pactl({{"/usr/bin/pactl", "load-module", "module-pipe-source", "source_name=second",
                               "file=" + (folder / "second.fifo").string(), "format=s16le", "rate=16000",
                               "channels=1", "source_properties=device.description=Zeta"},
                              {},
                              folder / "pactl.log"});
    // On success pactl prints the new module's index on a line of its own; the first test needs
    // that number to unload the source later.
    const auto index = pactl.readLine();
    const auto exit = pactl.wait();
    // An empty string stands for a failure of any kind: no exit result, a failing exit or no line
    // read. Callers must check for it before using the index.
    return exit && exit->succeeded() && index ? *index : std::string();
}

// nullopt means that the uid isn't among the model's inputs, which lets a test tell a source that
// is gone from one with an unexpected name.
std::optional<std::string> nameOf(const MicrophoneSettingsModel& model, const std::string& uid) {
    const auto inputs = model.inputs.get();
    const auto found = std::find_if(inputs.begin(), inputs.end(), [&](const auto& input) { return input.uid == uid; });
    if (found == inputs.end()) return std::nullopt;
    return found->name;
}

TEST(MicrophoneSettingsPulseTest, ListsSourcesFollowsTheDefaultAndSeesAnUnloadedPreferredSource) {
    test::PulseServer server;
    test::TempDir folder;
    const auto module = loadSecondSource(folder.path());
    ASSERT_FALSE(module.empty());
    // Outlives the model declared after it, since locals are destroyed in reverse order.
    PulseAudioHardware hardware;
    int changes = 0;
    MicrophoneSettingsModel model(std::make_shared<InMemoryPreferences>(), [&] { ++changes; }, hardware);

    ASSERT_TRUE(server.pactl({"set-default-source", "mic"}));
    model.refresh();
    std::vector<std::string> uids;
    for (const auto& input : model.inputs.get()) uids.push_back(input.uid);
    // Sorted because only the set of sources is checked here, not the order the server lists them
    // in.
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(uids, (std::vector<std::string>{"mic", "second"})) << "the monitors of the two outputs are not inputs";
    EXPECT_EQ(nameOf(model, "second"), "Zeta");
    // Both sides are optionals and two empty ones would compare equal; the uid check above, which
    // includes "mic", rules that out.
    EXPECT_EQ(model.systemDefaultName.get(), nameOf(model, "mic"));
    EXPECT_EQ(model.error.get(), std::nullopt);

    ASSERT_TRUE(server.pactl({"set-default-source", "second"}));
    EXPECT_EQ(model.systemDefaultName.get(), nameOf(model, "mic")) << "nothing changes before a refresh";
    model.refresh();
    EXPECT_EQ(model.systemDefaultName.get(), "Zeta");
    EXPECT_EQ(model.statusText(), "Next dictation follows System Default (Zeta).");

    // Stores the name along with the uid, so the last status can still say "Zeta" once the source
    // is unloaded.
    model.select(MicrophoneChoice::device("second"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model.statusText(), "Next dictation uses this microphone. Your system input is unchanged.");
    ASSERT_TRUE(server.pactl({"unload-module", module}));
    model.refresh();
    // Unplugging doesn't alter the choice: the device stays selected though it has left the
    // inputs, and only the status reports it as unavailable.
    EXPECT_TRUE(model.choice.get() == MicrophoneChoice::device("second"));
    EXPECT_EQ(nameOf(model, "second"), std::nullopt);
    EXPECT_EQ(model.statusText(), "Zeta is unavailable. Reconnect it or choose another input.");
}

// Follows the button's effect through the model into the two screen values built from it.
TEST(MicrophoneSettingsPulseTest, UsePriorityListSeedsTheListWithTheFirstSource) {
    test::PulseServer server;
    test::TempDir folder;
    ASSERT_FALSE(loadSecondSource(folder.path()).empty());
    PulseAudioHardware hardware;
    MicrophoneSettingsModel model(std::make_shared<InMemoryPreferences>(), [] {}, hardware);
    model.refresh();
    const auto inputs = model.inputs.get();
    // An ASSERT, because inputs[0] and inputs[1] are indexed below.
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_FALSE(MicrophonePriorityScreen::of(model).listShown) << "only the \"Use priority list\" row";

    // What the "Use priority list" button does.
    model.select(MicrophoneChoice::priorityList());
    const MicrophonePriorityScreen rows = MicrophonePriorityScreen::of(model);
    ASSERT_TRUE(rows.listShown);
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0].uid, inputs[0].uid);
    EXPECT_EQ(rows.rows[0].title, inputs[0].name) << "connected: no suffix";
    // Two inputs less the one just seeded: an input already in the list isn't offered again.
    ASSERT_EQ(rows.addItems.size(), 1u);
    EXPECT_EQ(rows.addItems[0].uid, inputs[1].uid);
    const MicrophoneSectionScreen section = MicrophoneSectionScreen::of(model);
    EXPECT_EQ(section.status, "Next dictation uses " + inputs[0].name + ", the first available input in your list.");
    // selected is an optional index into entries, so it must hold a value before it's dereferenced
    // on the next line.
    ASSERT_TRUE(section.selected.has_value());
    EXPECT_EQ(section.entries[*section.selected].label, "Priority list");
}

}  // namespace
}  // namespace quillbox
