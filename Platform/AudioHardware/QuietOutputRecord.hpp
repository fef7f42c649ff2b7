#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "Platform/AudioHardware/AudioHardware.hpp"

namespace quillbox {

// The record of an output muted while a take records: written before the
// mute, removed once the mute is undone, so that another process can undo a
// mute whose owner died (the next start, or the guard tool as soon as the
// application is gone). A JSON object of exactly two keys:
//
//   {"sink": "<the output's persistent name>", "volume": [<per channel>]}
namespace QuietOutputRecord {

// How an undo ended.
enum class Undo {
    none,         // no record
    unmuted,      // the output was still muted at the recorded volume: unmuted
    leftAsIs,     // the output is gone, unmuted or at another volume (someone else's now)
    unusable,     // the record is not a file of the form above
    unreachable,  // the sound server could not be asked; the record is kept
};

// The record's text.
std::string encode(const std::string& sink, const OutputVolume& volume);

// Whether something is at the path (a dangling link included).
bool isPresent(const std::filesystem::path& file);

// Reads the record as outside input (a regular file of at most 4 KiB, the
// exact form above, a name of at most 512 bytes, 1 to 32 channels of at most
// 0x7fffffff), unmutes the output it names when that is still muted at the
// recorded volume, and removes the record unless the sound server could not
// be asked. Logs one line in `category` for an unmute, an unusable record or
// an unreachable server. Never throws.
Undo undo(OutputMuting& hardware, const std::filesystem::path& file, std::string_view category);

// "quiet-output.json" in the application's data folder.
std::filesystem::path standardFile();

}  // namespace QuietOutputRecord

}  // namespace quillbox
