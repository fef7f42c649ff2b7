// A library file broken by hand keeps the last good rules in use, and says
// so in one warning line per change of the file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "QuillboxApp/Libraries/FilePhrases.hpp"
#include "QuillboxApp/Libraries/FileVocabulary.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// Puts a file with the contents where a file or folder was.
void replaceWithFile(const std::filesystem::path& path, const std::string& contents) {
    // remove_all also takes away a folder with its contents and does nothing when the path is
    // absent, so one helper covers a first write, a broken file and the folder breakage. Without
    // it the write would fail on a path that is a folder.
    std::filesystem::remove_all(path);
    test::writeFile(path, contents);
}

// Goes through the captured lines in order and keeps the message text only, so a test can count
// warnings without being upset by other categories or levels.
std::vector<std::string> warnings(const LogCapture& logs) {
    std::vector<std::string> lines;
    for (const LogLine& line : logs.lines()) {
        if (line.category == "libraries" && line.level == spdlog::level::warn) lines.push_back(line.message);
    }
    return lines;
}

struct LibraryCase {
    // Serves as file name inside the test folder and as trace label.
    const char* name;
    // Contents that must produce the goodRules entry at the same index.
    std::string good;
    // What the dictation path reads now, as one text per rule.
    std::function<std::vector<std::string>(const std::filesystem::path&)> makeReader;
};

TEST(BrokenLibraries, TheLastGoodRulesStayAndOneLineSaysWhy) {
    struct Breakage {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    };
    const std::vector<Breakage> breakages = {
        {"not JSON", [](const auto& path) { replaceWithFile(path, "[{\"heard\": "); }},
        {"another shape", [](const auto& path) { replaceWithFile(path, "{\"heard\": \"a\"}"); }},
        {"a folder", [](const auto& path) { std::filesystem::remove(path); std::filesystem::create_directory(path); }},
    };
    test::TempDir dir;
    const auto spellingsPath = dir / "dictionary.json";
    const auto phrasesPath = dir / "phrases.json";
    // Both objects live through all breakages, and the reader lambdas capture them by reference,
    // so they must be declared before the list that holds those lambdas.
    FileVocabulary spellings(spellingsPath);
    FilePhrases phrases(phrasesPath);
    const std::vector<LibraryCase> libraries = {
        {"dictionary.json", R"([{"heard":"quill box","written":"Quillbox"}])",
         [&](const auto&) {
             std::vector<std::string> texts;
             for (const auto& rule : spellings.currentRules()) texts.push_back(rule.heard + "=" + rule.written);
             return texts;
         }},
        {"phrases.json", R"([{"trigger":"sign off","expansion":"Thanks"}])",
         [&](const auto&) {
             std::vector<std::string> texts;
             for (const auto& phrase : phrases.currentSnippets()) texts.push_back(phrase.trigger + "=" + phrase.expansion);
             return texts;
         }},
    };
    // Paired with libraries by index, so the two lists must keep the same order.
    const std::vector<std::vector<std::string>> goodRules = {{"quill box=Quillbox"}, {"sign off=Thanks"}};
    for (std::size_t index = 0; index < libraries.size(); ++index) {
        const LibraryCase& library = libraries[index];
        const auto path = dir / library.name;
        SCOPED_TRACE(library.name);
        for (const Breakage& breakage : breakages) {
            SCOPED_TRACE(breakage.what);
            replaceWithFile(path, library.good);
            // A new capture for each breakage starts the warning count at zero.
            LogCapture logs;
            // This read has to come before the breakage, because it makes the good contents the
            // last good rules.
            EXPECT_EQ(library.makeReader(path), goodRules[index]);
            breakage.make(path);
            // Three reads of one unchanged broken file would give three lines if each read warned.
            for (int read = 0; read < 3; ++read) EXPECT_EQ(library.makeReader(path), goodRules[index]);
            std::vector<std::string> lines = warnings(logs);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(lines[0].starts_with(path.string() + " cannot be used, keeping the last good ")) << lines[0];
            // The search starts behind the path, so a colon within the path cannot pass for the
            // reason.
            const std::size_t reason = lines[0].find(": ", path.string().size());
            EXPECT_TRUE(reason != std::string::npos && reason + 2 < lines[0].size()) << "no reason: " << lines[0];
            // Another change of the file, still broken, is told again; once.
            std::filesystem::remove_all(path);
            replaceWithFile(path, "[1, 2");
            for (int read = 0; read < 2; ++read) EXPECT_EQ(library.makeReader(path), goodRules[index]);
            // The capture still holds the first warning, so two reads of the new breakage add one:
            // 1 + 1 = 2.
            EXPECT_EQ(warnings(logs).size(), 2u);
        }
    }
}

}  // namespace
}  // namespace quillbox
