#pragma once

// The pipeline self-test: one recording from an audio file pushed through the
// same steps as a real dictation (history row, archive, transcription,
// cleanup, insertion record) with the application's real engine and cleanup
// models, into a new history database and audio archive in a temporary
// folder. Its report is two log lines (category "selftest"); then it asks
// the application to quit.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/AudioFile/AudioFileDecoding.hpp"
#include "Platform/LexicalTagger/LexicalTagger.hpp"
#include "QuillboxCore/Cleanup/CleanupLevel.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "QuillboxApp/Dictation/CleanupSelection.hpp"
#include "QuillboxApp/Dictation/CleanupSettings.hpp"
#include "QuillboxApp/Dictation/DictationPipeline.hpp"
#include "QuillboxApp/EngineHost/EngineHost.hpp"
#include "QuillboxApp/SelfTests/PipelineSelfTestFormat.hpp"

namespace quillbox::PipelineSelfTest {

// What a run uses besides the engine host and the cleanup selection.
struct Environment {
    std::vector<std::string> arguments;          // the launch arguments, program path first
    std::shared_ptr<const Preferences> defaults;  // the standard user defaults
    // The checked decoder the file is read with.
    std::shared_ptr<const AudioFileDecoding> audioDecoder;
    std::shared_ptr<const LexicalTagger> tagger;  // the text pipeline's tagger; null: none
    Scheduler* scheduler = nullptr;               // the deadlines of the waits
    // Where the run's folder is made; the run refuses a folder that is not
    // an existing absolute one.
    std::filesystem::path temporaryDirectory;
    // Asks the application to quit; false after the failure path.
    std::function<void(bool succeeded)> quit;
};

// The system's temporary directory as the environment names it: $TMPDIR
// when it is set (even when empty), else /tmp. Not checked.
std::filesystem::path systemTemporaryDirectory();

// A new folder named the prefix and a new UUID inside the temporary
// directory, readable by its owner only (it holds the user's voice). Throws
// SelfTestError when the directory is not an existing absolute folder, and
// the system's error when the folder cannot be made.
std::filesystem::path makeRunFolder(const std::filesystem::path& temporaryDirectory, const std::string& prefix);

// The saved cleanup settings with the level replaced.
CleanupSettings settings(CleanupLevel cleanupLevel, const Preferences& defaults);

// Waits until the host reports that its load has ended, resuming on each of
// its changes; throws SelfTestError when the load failed or had not ended
// within 600 s. Runs on the main queue.
Task<void> waitForEngine(std::shared_ptr<EngineHost> host, Scheduler& scheduler);

// Waits until the selection reports its model ready, failed or absent,
// resuming on each of its changes, at most 600 s; throws only when
// cancelled. Runs on the main queue.
Task<void> waitForCleanupModel(std::shared_ptr<CleanupModelManaging> selection, Scheduler& scheduler);

// One take of the file's 16 kHz samples through the pipeline as a dictation
// goes: the history row, the archive, transcription, cleanup and the
// insertion record (nothing is pasted). Throws SelfTestError when one of its
// history or archive writes failed, and the engine's error. Runs on the main
// queue; the summary's paths are left empty.
Task<RunOutcome> dictate(DictationPipeline pipeline, std::vector<float> samples);

// The run, on the main queue. Ends by calling environment.quit on every path.
Task<void> run(std::string audioPath, std::shared_ptr<EngineHost> engineHost,
               std::shared_ptr<CleanupSelection> cleanerHost, Environment environment);

}  // namespace quillbox::PipelineSelfTest
