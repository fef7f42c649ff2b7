/*
 * Keeps the registered migrations in a vector whose order is the order of running, and compares
 * them with the identifiers stored in the database. migrate() settles the range to run first, then
 * creates the bookkeeping table, then gives each entry its own turn on the pool's writer.
 */
#include "Support/Database/DatabaseMigrator.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <set>

namespace quillbox {

namespace {

constexpr const char* createBookkeeping =
    "CREATE TABLE IF NOT EXISTS quillbox_migrations (identifier TEXT NOT NULL PRIMARY KEY)";

bool tableExists(DatabaseConnection& db, const std::string& name) {
    return db.fetchValue<std::int64_t>("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {name})
               .value_or(0) > 0;
}

}  // namespace

void DatabaseMigrator::registerMigration(std::string identifier, Migration migration) {
    auto existing = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.identifier == identifier; });
    if (existing != entries_.end()) {
        throw DatabaseError(SQLITE_MISUSE, "migration \"" + identifier + "\" is registered twice");
    }
    entries_.push_back(Entry{std::move(identifier), std::move(migration)});
}

void DatabaseMigrator::registerMigration(std::string identifier, std::string sqlScript) {
    // The lambda owns the script and converts to Migration, which selects the other overload and
    // its duplicate check.
    registerMigration(std::move(identifier),
                      [script = std::move(sqlScript)](DatabaseConnection& db) { db.executeScript(script); });
}

std::vector<std::string> DatabaseMigrator::identifiers() const {
    std::vector<std::string> result;
    for (const auto& entry : entries_) result.push_back(entry.identifier);
    return result;
}

std::vector<std::string> DatabaseMigrator::appliedIdentifiers(DatabaseConnection& db) {
    // A database never migrated has no bookkeeping table; it yields an empty list instead of a
    // failing query.
    if (!tableExists(db, "quillbox_migrations")) return {};
    return db.fetchAll<std::string>("SELECT identifier FROM quillbox_migrations ORDER BY rowid", {},
                                    [](const Row& row) { return row.get<std::string>("identifier"); });
}

void DatabaseMigrator::migrate(DatabasePool& pool, const std::optional<std::string>& upTo) const {
    std::size_t end = entries_.size();
    if (upTo) {
        // Resolved before the first write, so an unknown identifier leaves the database unchanged.
        auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& entry) { return entry.identifier == *upTo; });
        if (found == entries_.end()) {
            throw DatabaseError(SQLITE_MISUSE, "migration \"" + *upTo + "\" is not registered");
        }
        // One past the match: for the third entry the index is 2 and end is 3, so entries 0 to 2
        // are considered.
        end = static_cast<std::size_t>(found - entries_.begin()) + 1;
    }
    pool.write([](DatabaseConnection& db) { db.execute(createBookkeeping); });
    for (std::size_t i = 0; i < end; ++i) {
        const Entry& entry = entries_[i];
        // The check and the migration share one transaction, so a migration
        // runs once even when two processes open the file together.
        pool.write([&](DatabaseConnection& db) {
            auto applied = db.fetchValue<std::int64_t>(
                "SELECT count(*) FROM quillbox_migrations WHERE identifier = ?", {entry.identifier});
            if (applied.value_or(0) > 0) return;
            // Runs inside the open write: a migration must use the connection it is given, as
            // starting another write on the pool throws, and must not begin or commit a
            // transaction itself.
            entry.migration(db);
            db.execute("INSERT INTO quillbox_migrations (identifier) VALUES (?)", {entry.identifier});
        });
    }
}

}  // namespace quillbox
