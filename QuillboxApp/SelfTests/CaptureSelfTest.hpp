#pragma once

// The capture self-test: records the microphone for a few seconds through the
// application's AudioCapture, writes the take as a WAV file into a new private
// folder in the temporary directory, and logs one line of measurements
// (category "capture"): the device, the start-up timings, the levels and the
// silence trim. Every failure is one "selftest failed: ..." line instead.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/Speech/AudioFeatures.hpp"
#include "QuillboxCore/Speech/SilenceTrimmer.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Task.hpp"
#include "QuillboxApp/AudioCapture/AudioCapture.hpp"
#include "QuillboxApp/AudioCapture/CapturedAudio.hpp"

namespace quillbox {

// The seconds to record for the launch arguments (program path first): none
// without "--capture-selftest"; the number after its first occurrence when
// that is a whole decimal number (C locale, no spaces) above 0 and at most 60;
// else 2.
std::optional<double> captureSelfTestSeconds(const std::vector<std::string>& arguments);

// Records for the seconds (on the scheduler's monotonic clock, reading the
// level every 16 ms), stops, measures and writes the take into a new folder
// "quillbox-selftest-<uuid>" (mode 0700) of the temporary directory, the WAV
// mode 0600. Never throws; returns whether it logged the success line. Runs
// outside the capture's executor and calls its operations.
Task<bool> runCaptureSelfTest(AudioCapture& capture, double seconds, Scheduler& scheduler,
                              std::filesystem::path temporaryDirectory);

// The success line's text.
std::string captureSelfTestLine(const CapturedAudio& take, const AudioFeatures& features,
                                const SilenceTrimmer::Result& trim, double levelMaxDb,
                                const std::filesystem::path& wav);

}  // namespace quillbox
