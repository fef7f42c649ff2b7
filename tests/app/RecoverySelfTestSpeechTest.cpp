// The recovery self-test's clips made for real with the speech synthesiser,
// read back at 16 kHz, and recognised by the program's own speech engine:
// the words the scenarios look for are heard.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/AudioFile/Ffmpeg/FfmpegAudioFile.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Spawn.hpp"
#include "QuillboxApp/SelfTests/RecoverySelfTest.hpp"
#include "support/QuillboxRun.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace R = RecoverySelfTest;

// The clip spoken into the folder, its samples (none when the run did not end).
std::optional<std::vector<float>> speakNow(const R::SpeechTool& tool, const std::string& text,
                                           const std::filesystem::path& folder, const std::string& name,
                                           PasteSelfTestReport& report) {
    ManualExecutor main;
    auto samples = std::make_shared<std::optional<std::vector<float>>>();
    auto body = [](R::SpeechTool inner, PasteSelfTestReport& lines, std::string words, std::filesystem::path into,
                   std::string file, std::shared_ptr<std::optional<std::vector<float>>> slot) -> Task<void> {
        *slot = co_await R::speak(inner, std::make_shared<FfmpegAudioFileDecoder>(), lines, words, into, file);
    };
    auto handle = spawn(main, body(tool, report, text, folder, name, samples));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!samples->has_value() && std::chrono::steady_clock::now() < deadline) {
        main.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    main.drain();
    return *samples;
}

// What the program's engine hears in the file: the transcript of its
// dictation run from a file, without cleanup.
std::string heard(const std::filesystem::path& file, const std::filesystem::path& dir) {
    const auto run = test::runQuillbox(QB_QUILLBOX, dir, {"--pipeline-selftest", file.string(), "--cleanup-level", "off"});
    const auto summary = run.linesWith("pipeline selftest transcript=\"");
    if (summary.size() != 1) return {};
    const auto start = summary[0].find("transcript=\"") + 12;
    return summary[0].substr(start, summary[0].find('"', start) - start);
}

TEST(RecoverySelfTestSpeech, TheClipsAreLongEnoughAndTheirWordsAreHeard) {
    const R::SpeechTool tool = R::SpeechTool::system();
    if (!tool.program) GTEST_SKIP() << "flite is not installed";
    test::TempDir dir;
    PasteSelfTestReport report(stdout, R::prefix);
    // The words a scenario looks for in each clip (recovered clips: any text).
    const std::vector<std::vector<std::string>> wanted = {{}, {}, {"plants"}, {"noon"}, {"thanks", "quick reply"}};
    for (std::size_t index = 0; index < std::size(R::clipTexts); ++index) {
        const R::ClipText& clip = R::clipTexts[index];
        const auto samples = speakNow(tool, clip.text, dir.path(), clip.name, report);
        ASSERT_TRUE(samples.has_value()) << clip.name;
        EXPECT_TRUE(R::clipsUsable({*samples})) << clip.name << ": " << samples->size() << " samples";
        const std::string words = heard(dir.path() / (std::string(clip.name) + ".wav"), dir.path() / clip.name);
        std::cout << clip.name << ": \"" << words << "\"\n";
        EXPECT_FALSE(words.empty()) << clip.name;
        for (const auto& word : wanted[index]) EXPECT_NE(words.find(word), std::string::npos) << clip.name << ": " << words;
    }
}

TEST(RecoverySelfTestSpeech, ASynthesiserThatCannotStartGivesAnEmptyClipAndSaysWhy) {
    test::TempDir dir;
    R::SpeechTool missing;
    missing.program = dir.path() / "no-such-synthesiser";
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PasteSelfTestReport report(out, R::prefix);
    const auto samples = speakNow(missing, "Remember to water the plants.", dir.path(), "first", report);
    ASSERT_TRUE(samples.has_value());
    EXPECT_TRUE(samples->empty());
    std::rewind(out);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    EXPECT_TRUE(std::string(line).starts_with("recovery-selftest say failed to start: ")) << line;
    EXPECT_NE(std::string(line).find("no-such-synthesiser"), std::string::npos) << line;
    std::fclose(out);
}

}  // namespace
}  // namespace quillbox
