#pragma once

// The texts the "Transcribe Audio File" page shows for the file model's
// state, apart from the widgets that draw them.

#include <cstdint>
#include <optional>
#include <string>

#include "QuillboxApp/AudioCapture/FileTranscriptionModel.hpp"

namespace quillbox::FileTranscriptionTexts {

// Whole seconds, rounded half away from zero: "42 s", "2 min 5 s".
std::string durationText(double seconds);
// Decimal units by 1000, one decimal below 10: "532 bytes", "1.5 MB".
std::string sizeText(std::int64_t bytes);
// The line under the file name.
std::string detailLine(const FileTranscriptionModel& model);
// The badge's label, before upper-casing.
std::string statusLabel(FileTranscriptionModel::State state);
// The state the badge shows beside the file the header names: after a
// failure that kept an earlier transcript, the header names that
// transcript's file, whose transcript is ready; the failed file is named
// by the notice.
FileTranscriptionModel::State badgeState(const FileTranscriptionModel& model);
// "Transcript", or "Transcript · 12 words".
std::string countLabel(const std::string& text);

struct Notice {
    std::string text;
    bool error = false;
};
std::optional<Notice> notice(const FileTranscriptionModel& model);

// Whether a file has been handled, so the button offers another.
bool fileHandled(const FileTranscriptionModel& model);
// The file dialog's filter: WAV, AIFF and M4A, and the other kinds the
// decoder reads (FLAC, MP3, Ogg and Opus).
// The formats the decoder takes, as the texts name them.
inline constexpr const char* audioFormats = "WAV, AIFF, M4A, FLAC, MP3, Ogg or Opus";
inline constexpr const char* audioFileFilter =
    "Audio files (*.wav *.wave *.aif *.aiff *.m4a *.aifc *.flac *.mp3 *.ogg *.oga *.opus)";

// The name the save dialog proposes: the file's name without its
// extension, then ".txt".
std::string proposedSaveName(const std::string& filename);

}  // namespace quillbox::FileTranscriptionTexts
