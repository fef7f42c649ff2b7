// The memory an audio file's transcription takes: the peak resident size of
// a process that prepares the dictation engine on the Linux speech layer and
// transcribes one file of 1, 5 or 10 minutes (the LibriVox recordings one
// after another, 0.6 s apart, as 16 kHz 16-bit WAV) the way Transcribe Audio
// File does (AudioFileTranscription over the FFmpeg decoder: read a piece at a
// time, recognised in segments) and, for comparison, the way a whole file
// was transcribed before (decoded whole, then handed to the engine in one).
// Each run is a process of its own, so that its peak (VmHWM) is its own.
//
// With --id3-tag-mb=N it transcribes instead a 1-minute MP3 of the same
// speech behind an ID3v2 tag of N MB (one private frame, as a cover picture
// makes), the way Transcribe Audio File does.
//
// Run by hand (not registered with ctest):
//   build/bench/file_memory_bench [--minutes=1,5,10] [--whole] [--id3-tag-mb=100]

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "LibriVoxEngine.hpp"
#include "Platform/AudioFile/Ffmpeg/FfmpegAudioFile.hpp"
#include "QuillboxCore/Speech/AudioFileTranscription.hpp"
#include "support/AudioTestFiles.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// A figure of /proc/self/status in MiB ("VmRSS", "VmHWM").
double statusMiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0;
}

// Writes `seconds` of the recordings, one after another with 0.6 s of quiet
// between them, as a 16 kHz mono 16-bit WAV file.
void writeSpeechFile(const std::filesystem::path& file, double seconds,
                     const std::vector<test::LibriVoxRecording>& recordings) {
    const auto total = static_cast<std::size_t>(seconds * 16'000);
    std::vector<std::uint8_t> data;
    data.reserve(total * 2);
    const auto put = [&](float sample) {
        const auto value = static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
        data.push_back(static_cast<std::uint8_t>(value & 0xff));
        data.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
    };
    for (std::size_t at = 0; data.size() / 2 < total; ++at) {
        for (const float sample : recordings[at % recordings.size()].samples) put(sample);
        for (int i = 0; i < 9'600; ++i) put(0.0f);
    }
    data.resize(total * 2);
    test::writeWav(file, 1, 1, 16'000, 16, data);
}

// The child: prepares the engine, transcribes the file, and prints one line.
int transcribeOne(const std::string& mode, const std::filesystem::path& file) {
    bench::LibriVoxEngine prepared;
    const double ready = statusMiB("VmRSS");
    const double readyPeak = statusMiB("VmHWM");
    auto engine = std::shared_ptr<ParakeetEngine>(std::shared_ptr<ParakeetEngine>{}, &prepared.engine);
    auto decoder = std::make_shared<FfmpegAudioFileDecoder>();
    const auto began = std::chrono::steady_clock::now();
    std::string text;
    if (mode == "pieces") {
        AudioFileTranscription job(decoder, engine);
        text = blockingWait(job.run(file)).transcription.text;
    } else {
        std::vector<float> samples = blockingWait(AudioFileTranscription::load(decoder, file)).samples;
        text = blockingWait(engine->transcribe(std::move(samples))).text;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::cout << std::fixed << std::setprecision(1) << statusMiB("VmHWM") << " " << ready << " " << readyPeak << " "
              << statusMiB("VmRSS") << " " << seconds << " " << text.size() << std::endl;
    return 0;
}

}  // namespace
}  // namespace quillbox

int main(int argc, char** argv) {
    using namespace quillbox;
    if (argc == 4 && std::string(argv[1]) == "--child") return transcribeOne(argv[2], argv[3]);

    std::vector<int> minutes = {1, 5, 10};
    bool whole = false;
    std::optional<std::uint32_t> tagMegabytes;
    for (int at = 1; at < argc; ++at) {
        const std::string argument = argv[at];
        if (argument == "--whole") whole = true;
        if (argument.rfind("--id3-tag-mb=", 0) == 0) tagMegabytes = std::stoul(argument.substr(13));
        if (argument.rfind("--minutes=", 0) == 0) {
            minutes.clear();
            std::stringstream list(argument.substr(10));
            for (std::string item; std::getline(list, item, ',');) minutes.push_back(std::stoi(item));
        }
    }
    const auto recordings = test::libriVoxRecordings();
    if (recordings.empty()) {
        std::cerr << "pocketsphinx-testdata is not installed\n";
        return 1;
    }
    test::TempDir temp;
    if (tagMegabytes) {
        const auto wav = temp.path() / "speech.wav";
        const auto mp3 = temp.path() / "speech.mp3";
        writeSpeechFile(wav, 60, recordings);
        test::ChildProcess encode({{"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-i", wav.string(), "-c:a",
                                    "libmp3lame", "-id3v2_version", "0", mp3.string()},
                                   {},
                                   std::nullopt});
        const auto encoded = encode.wait(std::chrono::seconds(300));
        if (!encoded || !encoded->succeeded()) {
            std::cerr << "ffmpeg could not encode the MP3\n";
            return 1;
        }
        const auto bytes = std::filesystem::file_size(mp3);
        test::prependId3Tag(mp3, *tagMegabytes * 1'000'000);
        test::ChildProcess child({{"/proc/self/exe", "--child", "pieces", mp3.string()}, {}, std::nullopt});
        const auto line = child.readLine(std::chrono::seconds(3600));
        (void)child.wait(std::chrono::seconds(60));
        if (!line) {
            std::cerr << "the child gave no figures\n";
            return 1;
        }
        double peak = 0, ready = 0, readyPeak = 0;
        std::istringstream(*line) >> peak >> ready >> readyPeak;
        std::cout << std::fixed << std::setprecision(1) << "1-min MP3 (" << bytes / 1000 << " KB) behind a "
                  << *tagMegabytes << " MB ID3v2 tag: peak " << peak << " MiB (ready " << ready << " MiB, peak "
                  << readyPeak << " MiB before the file)\n";
        return 0;
    }
    std::vector<std::string> modes = {"pieces"};
    if (whole) modes.push_back("whole");
    for (const int length : minutes) {
        // Just under the 10-minute limit for the longest.
        const double seconds = std::min(length * 60.0, 599.0);
        const auto file = temp.path() / ("speech-" + std::to_string(length) + "min.wav");
        writeSpeechFile(file, seconds, recordings);
        for (const std::string& mode : modes) {
            test::ChildProcess child({{"/proc/self/exe", "--child", mode, file.string()}, {}, std::nullopt});
            const auto line = child.readLine(std::chrono::seconds(3600));
            (void)child.wait(std::chrono::seconds(60));
            if (!line) {
                std::cerr << mode << " " << length << " min: the child gave no figures\n";
                return 1;
            }
            double peak = 0, ready = 0, readyPeak = 0, after = 0, wall = 0;
            std::size_t characters = 0;
            std::istringstream(*line) >> peak >> ready >> readyPeak >> after >> wall >> characters;
            std::cout << std::fixed << std::setprecision(1) << std::setw(6) << mode << " " << std::setw(2) << length
                      << " min (" << seconds << " s): peak " << peak << " MiB (ready " << ready << " MiB, peak "
                      << readyPeak << " MiB before the file), " << after << " MiB after; " << wall << " s, "
                      << characters << " characters\n";
        }
    }
    return 0;
}
