/*
 * Times the dictionary file's main uses: reading its rules while the file stays unchanged, adding
 * one spelling to 5,000, and previewing a large CSV import. Each benchmark works in its own
 * temporary folder on a generated dictionary. The CSV repeats the generated spellings' wording, so
 * the two generators must change together.
 */
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "Support/Files/Files.hpp"
#include "QuillboxApp/Libraries/FileVocabulary.hpp"
#include "support/TempDir.hpp"

using namespace quillbox;

namespace {

// A canonical dictionary.json of `count` spellings.
std::string spellings(int count) {
    std::vector<Json> entries;
    for (int i = 0; i < count; ++i) {
        Json entry = Json::object();
        entry["heard"] = "saved phrase " + std::to_string(i);
        entry["written"] = "SavedPhrase" + std::to_string(i);
        entry["starred"] = i % 10 == 0;
        entries.push_back(std::move(entry));
    }
    return FileVocabulary::serialize(entries);
}

// A CSV of a header and 5,000 rows filling just under 1 MiB; every other row
// is a spelling the library already holds. The fields are padded with white
// space, which the import trims.
std::string largeCSV() {
    std::string csv = "heard,written\n";
    // With 89 spaces a row averages 202 bytes plus its number twice, which makes 1,047,794 bytes
    // with the header, 782 below 1 MiB. One more space would add 10,000 bytes and pass the limit.
    const std::string padding(89, ' ');
    for (int i = 0; i < 5000; ++i) {
        std::string number = std::to_string(i);
        // Row 4 repeats "saved phrase 4" from the dictionary, while row 5 brings "new phrase 5";
        // 2,500 rows are new.
        std::string heard = (i % 2 == 0 ? "saved phrase " : "new phrase ") + number;
        std::string written = (i % 2 == 0 ? "SavedPhrase" : "NewPhrase") + number;
        csv += heard + padding + "," + written + padding + "\n";
    }
    return csv;
}

void currentRulesOfAnUnchangedFile(benchmark::State& state) {
    test::TempDir dir;
    writeFileAtomically(dir / "dictionary.json", spellings(static_cast<int>(state.range(0))));
    FileVocabulary words(dir / "dictionary.json");
    for (auto _ : state) benchmark::DoNotOptimize(words.currentRules());
}
BENCHMARK(currentRulesOfAnUnchangedFile)->Arg(20)->Arg(5000)->ArgName("spellings")->Unit(benchmark::kMicrosecond);

void addIntoALargeFile(benchmark::State& state) {
    test::TempDir dir;
    const std::string original = spellings(5000);
    FileVocabulary words(dir / "dictionary.json");
    for (auto _ : state) {
        // Puts the 5,000 spellings back with the clock stopped; otherwise, from the second
        // iteration on, the phrase could already be in the file. The first pass also creates the
        // file.
        state.PauseTiming();
        writeFileAtomically(words.url(), original);
        state.ResumeTiming();
        benchmark::DoNotOptimize(words.add("a new phrase", "ANewPhrase"));
    }
}
BENCHMARK(addIntoALargeFile)->Unit(benchmark::kMillisecond);

void previewOfALargeCSV(benchmark::State& state) {
    test::TempDir dir;
    writeFileAtomically(dir / "dictionary.json", spellings(5000));
    FileVocabulary words(dir / "dictionary.json");
    const std::string csv = largeCSV();
    // After this error the timed loop runs no iterations, but the statements around it still
    // execute.
    if (csv.size() > 1'048'576) state.SkipWithError("the CSV is larger than 1 MiB");
    state.counters["add"] = static_cast<double>(words.importPreview(csv).rulesToAdd().size());
    for (auto _ : state) benchmark::DoNotOptimize(words.importPreview(csv));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(csv.size()));
}
BENCHMARK(previewOfALargeCSV)->Unit(benchmark::kMillisecond);

}  // namespace
