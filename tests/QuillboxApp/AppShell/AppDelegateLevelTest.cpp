/*
 * Checks how the delegate chooses the cleanup level, when it reports cleanup as needing attention,
 * and how broken library files show up in the settings diagnostics. No delegate is built: the
 * functions are called on the class, with the state they need passed in. The first two tests run
 * over tables. The third takes one pair of files through missing, valid, broken and mended states,
 * so its steps depend on their order and a reading sees what the writes before it left.
 */
#include <gtest/gtest.h>

#include "Support/Preferences/InMemoryPreferences.hpp"
#include "QuillboxApp/AppShell/AppDelegate.hpp"
#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

#include <fstream>

namespace quillbox {
namespace {

// The level the cleanup selection serves: "--cleanup-level" counts only in a
// pipeline self-test run and only when it names a level exactly.
TEST(AppDelegateCleanupLevel, SwitchReplacesTheSavedLevelOnlyInASelfTestRun) {
    InMemoryPreferences defaults;
    defaults.set("cleanupLevel", std::string("basic"));
    struct Case {
        std::vector<std::string> arguments;
        CleanupLevel expected;
    };
    // The saved basic is what a switch that does not count falls back to. Names match by case, so
    // Light gives basic where light is taken; an unknown name, or a switch at the end with no
    // value, gives basic as well. Of two switches the first wins: light, then medium, gives light.
    const std::vector<Case> cases = {
        {{"quillbox"}, CleanupLevel::basic},
        {{"quillbox", "--cleanup-level", "medium"}, CleanupLevel::basic},  // not a self-test run
        {{"quillbox", "--pipeline-selftest", "a.wav", "--cleanup-level", "medium"}, CleanupLevel::medium},
        {{"quillbox", "--pipeline-selftest", "a.wav", "--cleanup-level", "off"}, CleanupLevel::off},
        {{"quillbox", "--pipeline-selftest", "a.wav", "--cleanup-level", "Light"}, CleanupLevel::basic},
        {{"quillbox", "--pipeline-selftest", "a.wav", "--cleanup-level", "Fast"}, CleanupLevel::basic},
        {{"quillbox", "--pipeline-selftest", "a.wav", "--cleanup-level"}, CleanupLevel::basic},
        {{"quillbox", "--pipeline-selftest", "a.wav", "--cleanup-level", "light", "--cleanup-level", "medium"},
         CleanupLevel::light},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(AppDelegate::cleanupLevel(cases[i].arguments, defaults), cases[i].expected) << i;
    }
}

// The cleanup line of the health record: only a level that needs a model,
// over a host that failed or has no model files.
TEST(AppDelegateHealth, CleanupNeedsAttentionForAModelLevelWithoutItsModel) {
    const std::vector<std::pair<CleanerState, const char*>> states = {
        {CleanerState::failed("no runtime"), "failed"}, {CleanerState::absent(), "absent"},
        {CleanerState::downloading(0.5), "downloading"}, {CleanerState::ready(1), "ready"},
        {CleanerState::loading(), "loading"},           {CleanerState::unloaded(), "unloaded"},
        {CleanerState::unavailable("no runtime here"), "unavailable"},
    };
    for (const auto& [state, name] : states) {
        for (CleanupLevel level : {CleanupLevel::off, CleanupLevel::basic, CleanupLevel::light, CleanupLevel::medium}) {
            // Of the 28 pairs four are true: failed and absent, each at light and medium. A host
            // that is unavailable, downloading or unloaded does not count, nor does a failed one
            // at off or basic.
            const bool troubled = std::string(name) == "failed" || std::string(name) == "absent";
            const bool modelLevel = level == CleanupLevel::light || level == CleanupLevel::medium;
            EXPECT_EQ(AppDelegate::cleanupNeedsAttention(state, level), troubled && modelLevel)
                << name << " at level " << static_cast<int>(level);
        }
    }
}

// The library lines of the health record follow the files at each reading:
// a broken spelling or phrase file is said there, and a mended one clears it.
TEST(AppDelegateHealth, BrokenLibraryFilesReachTheHealthRecord) {
    LogCapture logs;
    test::TempDir dir;
    FileVocabulary dictionary(dir / "dictionary.json");
    FilePhrases phrases(dir / "phrases.json");
    SettingsDiagnostics diagnostics;
    // Each call replaces the file's text, and the stream is closed at the end of the statement, so
    // the next reading finds the whole of it.
    auto write = [&](const char* name, const std::string& text) { std::ofstream(dir / name) << text; };

    AppDelegate::readLibraryHealth(diagnostics, dictionary, phrases);
    EXPECT_EQ(diagnostics.dictionaryError.get(), std::nullopt) << "missing files are no trouble";
    EXPECT_EQ(diagnostics.phrasesError.get(), std::nullopt);

    write("phrases.json", R"([{"trigger": "sig", "expansion": "Kind regards"}])");
    AppDelegate::readLibraryHealth(diagnostics, dictionary, phrases);
    // A phrase that loads first proves the file was readable, so the error below comes from the
    // broken text.
    ASSERT_EQ(phrases.currentSnippets().size(), 1u);

    write("dictionary.json", "{ not json");
    write("phrases.json", "[{");
    AppDelegate::readLibraryHealth(diagnostics, dictionary, phrases);
    EXPECT_EQ(diagnostics.dictionaryError.get(), "The given data was not valid JSON.");
    EXPECT_EQ(diagnostics.phrasesError.get(), "The phrase library could not be read. Fix phrases.json and reload it.");
    EXPECT_EQ(diagnostics.summary(), "Microphone access needed…") << "a more urgent line comes first";
    // The four values set here settle the checks that rank above the library lines. Both files are
    // still broken, and the summary names the spellings first.
    diagnostics.microphoneStatus.set(MicrophoneAuthorization::authorized);
    diagnostics.accessibilityGranted.set(true);
    diagnostics.hotkeyHealth.set(HotkeyHealth::listening);
    diagnostics.remapChecked.set(true);
    EXPECT_EQ(diagnostics.summary(), "Saved spellings need attention…");

    write("dictionary.json", "[]");
    AppDelegate::readLibraryHealth(diagnostics, dictionary, phrases);
    EXPECT_EQ(diagnostics.dictionaryError.get(), std::nullopt);
    // Mending the dictionary uncovers the phrase error, which was there all along.
    EXPECT_EQ(diagnostics.summary(), "Phrase replacements need attention…");

    write("phrases.json", "[]");
    AppDelegate::readLibraryHealth(diagnostics, dictionary, phrases);
    EXPECT_EQ(diagnostics.phrasesError.get(), std::nullopt);
    EXPECT_EQ(diagnostics.summary(), std::nullopt);
}

}  // namespace
}  // namespace quillbox
