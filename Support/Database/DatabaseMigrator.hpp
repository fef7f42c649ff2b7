#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Support/Database/DatabasePool.hpp"

namespace quillbox {

// Schema migrations by identifier. The identifiers applied to a file are kept
// in its table "quillbox_migrations". migrate() runs every registered
// migration that the file lacks, in order of registration, each in a
// transaction of its own that also records its identifier; a failing one is
// rolled back and stops the run, while those before it stay applied. A
// recorded migration never runs again.
class DatabaseMigrator {
public:
    using Migration = std::function<void(DatabaseConnection&)>;

    // Throws DatabaseError (SQLITE_MISUSE) for an identifier registered twice.
    void registerMigration(std::string identifier, Migration migration);
    // A migration that runs its text as one script of several statements.
    void registerMigration(std::string identifier, std::string sqlScript);

    // Applies the missing migrations, or only those up to and including
    // `upTo` (which must be registered).
    void migrate(DatabasePool& pool, const std::optional<std::string>& upTo = std::nullopt) const;

    // The identifiers recorded in the file, in the order they were applied.
    static std::vector<std::string> appliedIdentifiers(DatabaseConnection& db);

    std::vector<std::string> identifiers() const;

private:
    struct Entry {
        std::string identifier;
        Migration migration;
    };
    std::vector<Entry> entries_;
};

}  // namespace quillbox
