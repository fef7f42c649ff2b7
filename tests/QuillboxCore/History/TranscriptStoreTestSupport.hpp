#pragma once

#include <memory>
#include <string>

#include "QuillboxCore/History/TranscriptStore.hpp"
#include "support/TempDir.hpp"

namespace quillbox::test {

inline Instant at(double seconds) { return instantFromSecondsSince1970(seconds); }

// A start with the given id and instant in UTC, hold mode, fn trigger and an
// empty target.
inline DictationStart startOf(const std::string& id, double startedAt, TimeZone zone = TimeZone::utc()) {
    return DictationStart{
        .id = id,
        .startedAt = at(startedAt),
        .timeZone = std::move(zone),
        .mode = DictationMode::hold,
        .trigger = DictationTrigger::fn,
        .target = DictationTarget{},
        .retryOf = std::nullopt,
        .appVersion = std::nullopt,
        .osVersion = std::nullopt,
    };
}

inline InsertionRecord insertionOf(const std::string& finalText) {
    InsertionRecord record;
    record.finalText = finalText;
    return record;
}

// A store on a fresh file in a temporary folder.
class StoreFixture {
public:
    StoreFixture() : store(std::make_unique<TranscriptStore>(path())) {}
    std::filesystem::path path() const { return dir.path() / "Quillbox" / "quillbox.sqlite"; }

    // A value of one column of one dictation row, as SQLite holds it.
    DatabaseValue column(const std::string& id, const std::string& name) {
        return store->pool().read([&](DatabaseConnection& db) {
            auto row = db.fetchOne("SELECT " + name + " FROM dictation WHERE id = ?", {id});
            return row ? row->value(std::size_t{0}) : DatabaseValue();
        });
    }

    // A dictation that reached the given status with the given final text.
    void add(const std::string& id, double startedAt, DictationStatus status,
             std::optional<std::string> finalText = std::nullopt, std::optional<bool> secure = std::nullopt) {
        store->begin(startOf(id, startedAt));
        if (finalText) store->recordInsertion(id, insertionOf(*finalText));
        if (secure) store->updateDictation(id, {{"is_secure", *secure}});
        if (status != DictationStatus::inserted || !finalText) {
            store->updateDictation(id, {{"status", status}});
        }
    }

    TempDir dir;
    std::unique_ptr<TranscriptStore> store;
};

}  // namespace quillbox::test
