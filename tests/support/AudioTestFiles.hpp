#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ChildProcess.hpp"

namespace quillbox::test {

// Makes an audio file with FFmpeg's command-line tool (run without a shell):
// a 440 Hz sine of amplitude 1/8, of the given length, rate and channels,
// encoded as the output file's extension says (extra arguments pick a codec).
inline void makeToneFile(const std::filesystem::path& file, double seconds, int sampleRate, int channels,
                         const std::vector<std::string>& codecArguments = {}) {
    std::vector<std::string> arguments = {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                                          "-i",
                                          "sine=frequency=440:sample_rate=" + std::to_string(sampleRate) +
                                              ":duration=" + std::to_string(seconds),
                                          "-ac", std::to_string(channels)};
    arguments.insert(arguments.end(), codecArguments.begin(), codecArguments.end());
    arguments.push_back(file.string());
    ChildProcess ffmpeg({arguments, {}, file.string() + ".log"});
    const std::optional<ProcessExit> status = ffmpeg.wait(std::chrono::seconds(120));
    if (!status || !status->succeeded()) {
        throw std::runtime_error("ffmpeg could not make " + file.string() + ": " + readText(file.string() + ".log"));
    }
}

// Puts an ID3v2.3 tag before the file's bytes: one private frame ("PRIV")
// whose data is `dataBytes` bytes, as a cover picture or lyrics would be.
inline void prependId3Tag(const std::filesystem::path& file, std::uint32_t dataBytes) {
    const std::string audio = readText(file);
    const std::string owner = "quillbox-test";
    const std::uint32_t frame = static_cast<std::uint32_t>(owner.size() + 1) + dataBytes;
    const std::uint32_t body = 10 + frame;
    std::string tag = "ID3";
    tag += {'\x03', '\0', '\0'};
    for (const int shift : {21, 14, 7, 0}) tag += static_cast<char>((body >> shift) & 0x7f);
    tag += "PRIV";
    for (const int shift : {24, 16, 8, 0}) tag += static_cast<char>((frame >> shift) & 0xff);
    tag += {'\0', '\0'};
    tag += owner;
    tag += '\0';
    tag.append(dataBytes, '\x01');
    std::ofstream(file, std::ios::binary | std::ios::trunc) << tag << audio;
}

// Writes a WAV file byte by byte: format tag 1 (integer PCM) or 3 (IEEE
// float), any channel count and rate, the given sample bytes, and a data
// size in the header that may claim more than is there.
inline void writeWav(const std::filesystem::path& file, std::uint16_t formatTag, std::uint16_t channels,
                     std::uint32_t sampleRate, std::uint16_t bitsPerSample, const std::vector<std::uint8_t>& data,
                     std::optional<std::uint32_t> declaredDataBytes = std::nullopt) {
    std::vector<std::uint8_t> bytes;
    const auto put = [&](const void* value, std::size_t size) {
        const auto* raw = static_cast<const std::uint8_t*>(value);
        bytes.insert(bytes.end(), raw, raw + size);
    };
    const auto put16 = [&](std::uint16_t value) { put(&value, 2); };
    const auto put32 = [&](std::uint32_t value) { put(&value, 4); };
    const std::uint32_t dataBytes = declaredDataBytes.value_or(static_cast<std::uint32_t>(data.size()));
    put("RIFF", 4);
    put32(36 + dataBytes);
    put("WAVE", 4);
    put("fmt ", 4);
    put32(16);
    put16(formatTag);
    put16(channels);
    put32(sampleRate);
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * bitsPerSample / 8);
    put32(sampleRate * blockAlign);
    put16(blockAlign);
    put16(bitsPerSample);
    put("data", 4);
    put32(dataBytes);
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// 32-bit float samples as WAV data bytes.
inline std::vector<std::uint8_t> floatBytes(const std::vector<float>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

inline double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (const float sample : samples) sum += static_cast<double>(sample) * sample;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace quillbox::test
