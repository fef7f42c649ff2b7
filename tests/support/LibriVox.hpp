#pragma once

// The LibriVox recordings of Debian's pocketsphinx-testdata with their
// reference transcriptions, and the word error count against them, shared
// by the recognition test and the speech benchmark.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QuillboxCore/History/AudioArchive.hpp"

namespace quillbox::test {

inline const std::filesystem::path librivoxFolder = "/usr/share/pocketsphinx/test/data/librivox";

struct LibriVoxRecording {
    std::string id;
    std::vector<float> samples;
    std::vector<std::string> reference;
};

// The text's words, lower case, without punctuation other than apostrophes.
inline std::vector<std::string> spokenWords(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        std::string kept;
        for (char c : word)
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') kept += static_cast<char>(std::tolower(c));
        if (!kept.empty()) result.push_back(kept);
    }
    return result;
}

// Every recording the transcription file lists, "<s> words </s> (file-id)"
// per line; none when the package is not installed.
inline std::vector<LibriVoxRecording> libriVoxRecordings() {
    std::vector<LibriVoxRecording> result;
    std::ifstream in(librivoxFolder / "transcription");
    for (std::string line; std::getline(in, line);) {
        const auto open = line.rfind('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        const std::string id = line.substr(open + 1, close - open - 1);
        std::string text = line.substr(0, open);
        for (const std::string mark : {"<s>", "</s>"})
            if (auto at = text.find(mark); at != std::string::npos) text.erase(at, mark.size());
        result.push_back({id, AudioArchive::read(librivoxFolder / (id + ".wav")), spokenWords(text)});
    }
    return result;
}

// A recording as the dictation records it: the key held 0.6 s before it
// and let go 1 s after it, in a quiet room (faint noise).
inline std::vector<float> heldAround(const std::vector<float>& recording) {
    std::vector<float> take(9600 + recording.size() + 16000);
    std::uint32_t noise = 7;
    for (float& sample : take) {
        noise = noise * 1664525u + 1013904223u;
        sample = (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.002f;
    }
    std::copy(recording.begin(), recording.end(), take.begin() + 9600);
    return take;
}

// Word-level edit distance: substitutions, insertions and deletions.
inline std::size_t wordErrors(const std::vector<std::string>& reference, const std::vector<std::string>& heard) {
    std::vector<std::size_t> row(heard.size() + 1);
    for (std::size_t j = 0; j <= heard.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= reference.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= heard.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == heard[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[heard.size()];
}

}  // namespace quillbox::test
