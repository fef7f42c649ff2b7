// A dictation that dies mid-recording: opens the history in the given
// folder, begins a row, appends two flushes of partial audio, says "ready" on
// standard output and waits to be killed with the history still open.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/History/AudioArchive.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"

using namespace quillbox;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <support folder> <id> <started at, seconds since 1970>\n", argv[0]);
        return 2;
    }
    // Open until the kill, as the program's store is: the row is then in the
    // write-ahead log alone.
    std::optional<TranscriptStore> store;
    try {
        std::filesystem::path support = argv[1];
        std::string id = argv[2];
        double startedAt = std::strtod(argv[3], nullptr);
        store.emplace(support / "quillbox.sqlite");
        store->begin(DictationStart{id, instantFromSecondsSince1970(startedAt), TimeZone::utc(), DictationMode::hold,
                                   DictationTrigger::fn, DictationTarget{}, std::nullopt, std::nullopt, std::nullopt});
        AudioArchive archive(support);
        for (int flush = 0; flush < 2; ++flush) {
            std::vector<float> samples(16000);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i] = static_cast<float>((i + 7 * flush) % 200) / 100.0f - 1.0f;
            }
            archive.appendPartial(samples, id);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "crash child: %s\n", error.what());
        return 1;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;) ::pause();
}
