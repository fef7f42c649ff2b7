/*
 * Turns the record of a muted output into text and back, and uses it to undo a mute that outlived
 * its owner. undo() reads the file through decode(), which accepts only the shape encode() writes,
 * then finds the output by its recorded name and unmutes it only if its state still matches. Once
 * a record has been found, each way through undo() tries to remove it, except when the hardware
 * reports an error.
 */
#include "Platform/AudioHardware/QuietOutputRecord.hpp"

#include "Support/Files/Files.hpp"
#include "Support/Json/Json.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Paths/Paths.hpp"

namespace quillbox::QuietOutputRecord {

namespace {

constexpr std::size_t maximumBytes = 4096;
constexpr std::size_t maximumNameBytes = 512;
constexpr std::size_t maximumChannels = 32;
constexpr std::uint64_t maximumVolume = 0x7fffffff;

// The record's sink and volume; throws JsonError for anything else.
std::pair<std::string, OutputVolume> decode(std::string_view text) {
    const Json record = parseJson(text, 2);
    if (!record.is_object() || record.size() != 2 || !record.contains("sink") || !record.contains("volume"))
        throw JsonError("the record is not a sink and a volume");
    const Json& sink = record["sink"];
    if (!sink.is_string() || sink.get_ref<const std::string&>().empty() ||
        sink.get_ref<const std::string&>().size() > maximumNameBytes)
        throw JsonError("the record names no sink");
    const Json& channels = record["volume"];
    if (!channels.is_array() || channels.empty() || channels.size() > maximumChannels)
        throw JsonError("the record holds no volume");
    OutputVolume volume;
    for (const auto& channel : channels) {
        // The range is checked on the 64-bit value, before the cast: 4294967296 is refused here,
        // where narrowing it first would turn it into 0. Negative numbers and fractions are not
        // unsigned, so they fail too.
        if (!channel.is_number_unsigned() || channel.get<std::uint64_t>() > maximumVolume)
            throw JsonError("the record holds no volume");
        volume.push_back(static_cast<std::uint32_t>(channel.get<std::uint64_t>()));
    }
    return {sink.get<std::string>(), volume};
}

}  // namespace

std::string encode(const std::string& sink, const OutputVolume& volume) {
    return dumpJson(Json{{"sink", sink}, {"volume", volume}});
}

bool isPresent(const std::filesystem::path& file) {
    // The error code takes the place of an exception when the path cannot be examined.
    std::error_code missing;
    return std::filesystem::exists(std::filesystem::symlink_status(file, missing));
}

Undo undo(OutputMuting& hardware, const std::filesystem::path& file, std::string_view category) {
    if (!isPresent(file)) return Undo::none;
    auto logger = Log::category(std::string(category));
    Undo result = Undo::leftAsIs;
    try {
        const auto [sink, volume] = decode(readUserFile(file, maximumBytes));
        // The inner try keeps a hardware failure apart from a bad record: it returns before the
        // removal below, so a later call can try again.
        try {
            if (const auto id = hardware.outputNamed(sink)) {
                // The whole list must match, channel by channel: a recorded 100, 100 against a
                // present 100, 90 leaves the output muted.
                if (hardware.isOutputMuted(*id) && hardware.outputVolume(*id) == volume) {
                    hardware.setOutputMuted(*id, false);
                    result = Undo::unmuted;
                    logger->info("unmuted the output left muted by an earlier run");
                }
            }
        } catch (const AudioHardwareError& error) {
            logger->warn("output left muted by an earlier run not checked: {}", error.what());
            return Undo::unreachable;
        }
    } catch (const std::exception& error) {
        logger->warn("output quieting record unusable: {}", error.what());
        result = Undo::unusable;
    }
    // A failed removal changes nothing in the answer, which tells what became of the output.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return result;
}

std::filesystem::path standardFile() { return Paths::application(Paths::Base::data) / "quiet-output.json"; }

}  // namespace quillbox::QuietOutputRecord
