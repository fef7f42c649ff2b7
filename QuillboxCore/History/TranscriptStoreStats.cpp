// The statistics operations of TranscriptStore: samples for the in-memory
// engine, the statistics page's snapshot from SQL aggregates (once or
// observed), and the menu's summary.
#include "QuillboxCore/History/StatsQueries.hpp"
#include "QuillboxCore/History/TranscriptStore.hpp"

namespace quillbox {

std::vector<DictationSample> TranscriptStore::statsSamples() {
    return pool_.read([](DatabaseConnection& db) { return StatsQueries::sampleRows(db); });
}

// Loads every sample in one read, which has ended before the engine is built; the engine does not
// follow later writes.
StatsEngine TranscriptStore::statsEngine(double typingWPM) { return StatsEngine(statsSamples(), typingWPM); }

StatsSnapshot TranscriptStore::statsSnapshot(Instant now, const TimeZone& timeZone, double typingWPM) {
    // Only the aggregates need the database. The snapshot is worked out from them after the read
    // has ended, with the same instant and zone, so both steps agree on the day.
    StatsAggregates aggregates =
        pool_.read([&](DatabaseConnection& db) { return StatsQueries::statsAggregates(db, now, timeZone); });
    return aggregates.snapshot(now, timeZone, typingWPM);
}

TakesObservation TranscriptStore::observeStats(double typingWPM, TimeZone timeZone, std::function<Instant()> now,
                                               std::function<void(std::exception_ptr)> onError,
                                               std::function<void(StatsSnapshot)> onChange, Executor& executor) {
    // The function outlives this call and therefore owns its copies. Typing speed and zone stay
    // fixed for the whole observation; changing either takes a new one.
    std::function<StatsSnapshot(DatabaseConnection&)> fetch = [typingWPM, timeZone = std::move(timeZone),
                                                               now = std::move(now)](DatabaseConnection& db) {
        // Asked once per fetch: two calls on either side of midnight could pair one day's
        // aggregates with the next day's snapshot.
        Instant instant = now();
        return StatsQueries::statsAggregates(db, instant, timeZone).snapshot(instant, timeZone, typingWPM);
    };
    ObservationOptions options;
    options.removeDuplicates = true;
    return TakesObservation(
        pool_.observe<StatsSnapshot>(std::move(fetch), std::move(onError), std::move(onChange), executor, options));
}

StatsSummary TranscriptStore::stats(Instant now, const TimeZone& timeZone) {
    // The summary query receives the local day as text, so the zone is applied before the read.
    std::string today = StatsTimeline::localDay(now, timeZone);
    return pool_.read([&](DatabaseConnection& db) { return StatsQueries::summaryRows(db, today); });
}

}  // namespace quillbox
