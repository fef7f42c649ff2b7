#pragma once

// The settings model over everything the settings window wakes and puts to
// sleep: the real phrase and spelling editors over library files of their
// own, the spelling suggestions, the home log and the statistics over a real
// history file, with each statistics observation counted, and a discard
// question that records what it was asked (with the alert's texts) and
// answers as told.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/SystemTimeEvents/Fake/FakeSystemTimeEvents.hpp"
#include "QuillboxApp/Editors/PhraseEditor.hpp"
#include "QuillboxApp/Editors/SpellingEditor.hpp"
#include "QuillboxApp/Editors/SpellingSuggestionsModel.hpp"
#include "QuillboxApp/HomeLog/HomeLogModel.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/Stats/StatsModel.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "support/TempDir.hpp"

namespace quillbox::test {

struct SettingsWorld {
    using Exit = SettingsModel::DraftExit;
    using Kind = SettingsModel::DraftKind;

    struct Options {
        bool spellings = true;
        bool suggestions = true;
        bool phrases = true;
        // False as on Linux, whose speech runtime cannot boost saved words.
        bool boostAvailable = true;
        // Where the settings live; in memory by default.
        std::shared_ptr<Preferences> defaults;
    };

    // Every model runs its work on `main` and `pool`.
    SettingsWorld(Executor& main, Executor& pool) : SettingsWorld(main, pool, Options{}) {}
    SettingsWorld(Executor& main, Executor& pool, Options options) {
        writeFile(folder / "phrases.json", R"([{"trigger": "my email", "expansion": "ann@example.com"}])");
        writeFile(folder / "dictionary.json", R"([{"heard": "anika", "written": "Annika", "starred": false}])");
        phraseFile = std::make_unique<FilePhrases>(folder / "phrases.json");
        spellingFile = std::make_unique<FileVocabulary>(folder / "dictionary.json");
        store = std::make_shared<TranscriptStore>(folder / "quillbox.sqlite");

        SettingsModel::Parts parts;
        parts.defaults = options.defaults ? options.defaults : std::make_shared<InMemoryPreferences>();
        if (options.phrases) phrases = std::make_shared<PhraseEditor>(*phraseFile);
        if (options.spellings) spellings = std::make_shared<SpellingEditor>(*spellingFile);
        if (options.suggestions)
            suggestions = std::make_shared<SpellingSuggestionsModel>(
                *spellingFile, nullptr, std::nullopt, SpellingSuggestionsModel::Services{main, pool, scheduler});
        home = HomeLogModel::create(nullptr, scheduler, main, pool);
        stats = StatsModel::create(nullptr, false, timeEvents, scheduler, main);
        stats->startObservation = [this](TranscriptStore&, TimeZone, std::function<Instant()>,
                                         std::function<void(std::exception_ptr)>, std::function<void(StatsSnapshot)>) {
            ++statsObservationsStarted;
            return TakesObservation(Observation([this] { ++statsObservationsStopped; }));
        };
        stats->setStore(store);
        parts.phrases = phrases;
        parts.boostAvailable = options.boostAvailable;
        parts.spellings = spellings;
        parts.spellingSuggestions = suggestions;
        parts.home = home;
        parts.stats = stats;
        parts.openTranscribeWindow = [this] { ++transcribeOpened; };
        parts.confirmDiscard = [this](Exit exit, Kind kind) {
            asked.emplace_back(exit, kind);
            return discard;
        };
        model = std::make_unique<SettingsModel>(std::move(parts));
    }

    // The phrase form differs from the saved phrase.
    void draftPhrase() {
        phrases->edit(phrases->items.get().at(0));
        phrases->setTrigger("my work email");
    }

    int statsObserving() const { return statsObservationsStarted - statsObservationsStopped; }

    TempDir folder;
    std::unique_ptr<FilePhrases> phraseFile;
    std::unique_ptr<FileVocabulary> spellingFile;
    std::shared_ptr<TranscriptStore> store;
    ManualScheduler scheduler;
    FakeSystemTimeEvents timeEvents{TimeZone("Europe/Berlin")};
    std::shared_ptr<PhraseEditor> phrases;
    std::shared_ptr<SpellingEditor> spellings;
    std::shared_ptr<SpellingSuggestionsModel> suggestions;
    std::shared_ptr<HomeLogModel> home;
    std::shared_ptr<StatsModel> stats;
    int statsObservationsStarted = 0;
    int statsObservationsStopped = 0;
    int transcribeOpened = 0;
    std::vector<std::pair<Exit, Kind>> asked;
    bool discard = false;
    std::unique_ptr<SettingsModel> model;
};

}  // namespace quillbox::test
