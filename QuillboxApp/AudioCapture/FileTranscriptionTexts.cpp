/*
 * Turns the file model's fields into the strings and small decisions the page displays. The
 * functions keep no state and change nothing in the model, so they can be called in any order.
 * Several look at text as well as state, because a failed run may have put an earlier transcript
 * back.
 */
#include "QuillboxApp/AudioCapture/FileTranscriptionTexts.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Support/Text/TextHelpers.hpp"

namespace quillbox::FileTranscriptionTexts {

using State = FileTranscriptionModel::State;

// Rounding comes before the split into minutes, so 59.6 gives "1 min 0 s" and not "60 s". Negative
// input reads "0 s".
std::string durationText(double seconds) {
    const double rounded = std::round(seconds);  // halves away from zero
    const auto whole = rounded < 0 ? 0LL : static_cast<long long>(rounded);
    if (whole < 60) return std::to_string(whole) + " s";
    return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

std::string sizeText(std::int64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // The limit is 999.95 so that a value about to round up moves to the next unit: 999,950 bytes
    // becomes "1.0 MB". The second test stops at TB, the last entry.
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    // From 9.95 up, one decimal would print "10.0", so whole numbers start there: 9,940 bytes is
    // "9.9 KB", 9,960 is "10 KB".
    if (value < 9.95)
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    return text;
}

std::string detailLine(const FileTranscriptionModel& model) {
    std::string line;
    // The model learns the duration when a job succeeds, so during a run the line holds the size
    // alone.
    if (const auto& duration = model.duration.get()) line = durationText(*duration);
    if (const auto& size = model.fileSize.get()) line += (line.empty() ? "" : " \u00b7 ") + sizeText(*size);
    if (!line.empty()) return line;
    if (model.filename.get().empty()) return std::string("Pick one ") + audioFormats + " file.";
    return "Length shows when it finishes.";
}

std::string statusLabel(State state) {
    switch (state) {
        case State::idle: return "No file";
        case State::preparing: return "Preparing\u2026";
        case State::transcribing: return "Transcribing\u2026";
        case State::cancelling: return "Cancelling\u2026";
        case State::finished: return "Transcript ready";
        case State::empty: return "No speech found";
        case State::cancelled: return "Cancelled";
        case State::failed: return "Failed";
    }
    // Reached only by a value outside the enum, since each state returns above.
    return {};
}

State badgeState(const FileTranscriptionModel& model) {
    const State state = model.state.get();
    return state == State::failed && !model.text.get().empty() ? State::finished : state;
}

std::string countLabel(const std::string& transcript) {
    if (transcript.empty()) return "Transcript";
    const std::size_t count = text::wordCount(transcript);
    return "Transcript \u00b7 " + std::to_string(count) + (count == 1 ? " word" : " words");
}

std::optional<Notice> notice(const FileTranscriptionModel& model) {
    switch (model.state.get()) {
        case State::cancelling: return Notice{"Cancelling. Waiting for current work to finish\u2026"};
        case State::empty: return Notice{"No speech found in " + model.filename.get() + "."};
        case State::cancelled: return Notice{"Cancelled. Your original file is unchanged."};
        case State::failed: {
            std::string text;
            if (const auto& name = model.failedFilename.get()) text = "Couldn\u2019t transcribe " + *name + ". ";
            text += model.errorMessage.get().value_or(
                "The file could not be transcribed. Your original is unchanged.");
            if (!model.text.get().empty()) text += " The previous transcript is still here.";
            return Notice{text, true};
        }
        default: return std::nullopt;
    }
}

bool fileHandled(const FileTranscriptionModel& model) {
    const State state = model.state.get();
    if (state == State::idle) return false;
    // A refusal with nothing loaded sets failedFilename but leaves filename empty, so it does not
    // count as handled and the first-choice button stays.
    return state != State::failed || !model.text.get().empty() || !model.filename.get().empty();
}

std::string proposedSaveName(const std::string& filename) {
    // Only the last extension goes: "talk.final.wav" proposes "talk.final.txt".
    return std::filesystem::path(filename).stem().string() + ".txt";
}

}  // namespace quillbox::FileTranscriptionTexts
