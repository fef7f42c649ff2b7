/*
 * Checks that DatabaseMigrator runs registered migrations once per database, in the order of
 * registration, and records the ones that succeeded. The tests open a pool on a fresh file,
 * register steps as callables or as SQL text, and after migrating look at the schema and at the
 * recorded identifiers. The record is kept in the database and not in the migrator, so a second
 * migrator on the same pool knows what the first one did.
 */
#include <gtest/gtest.h>

#include "Support/Database/DatabaseMigrator.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using test::TempDir;

// Gives 1 if something with this name exists in the schema and 0 if not. count(*) yields a row
// even when nothing matches, so the result can be dereferenced.
std::int64_t tableCount(DatabasePool& pool, const std::string& name) {
    return pool.read([&](DatabaseConnection& db) {
        return *db.fetchValue<std::int64_t>("SELECT count(*) FROM sqlite_master WHERE name = ?", {name});
    });
}

TEST(DatabaseMigratorTest, RunsMissingMigrationsOnceInOrderOfRegistration) {
    TempDir dir;
    DatabasePool pool(dir / "db.sqlite");
    std::vector<std::string> ran;
    DatabaseMigrator migrator;
    migrator.registerMigration("one", [&](DatabaseConnection& db) {
        ran.push_back("one");
        db.executeScript("CREATE TABLE a (x); CREATE TABLE b (y);");
    });
    migrator.registerMigration("two", [&](DatabaseConnection& db) {
        ran.push_back("two");
        db.executeScript("CREATE TABLE c (z)");
    });

    // The target is included: "one" runs now, and "two" waits for the call without a target.
    migrator.migrate(pool, "one");
    EXPECT_EQ(ran, (std::vector<std::string>{"one"}));
    migrator.migrate(pool);
    migrator.migrate(pool);
    EXPECT_EQ(ran, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(pool.read([](DatabaseConnection& db) { return DatabaseMigrator::appliedIdentifiers(db); }),
              (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(tableCount(pool, "c"), 1);

    // A recorded identifier never runs again, whatever its text now says.
    DatabaseMigrator changed;
    changed.registerMigration("one", std::string("CREATE TABLE never (x)"));
    changed.migrate(pool);
    EXPECT_EQ(tableCount(pool, "never"), 0);
}

TEST(DatabaseMigratorTest, AFailingMigrationRollsBackAndStopsTheRest) {
    TempDir dir;
    DatabasePool pool(dir / "db.sqlite");
    DatabaseMigrator migrator;
    migrator.registerMigration("good", std::string("CREATE TABLE good (x)"));
    // The first statement succeeds and the second fails because "good" already exists. The
    // rollback then has to take "half" away again.
    migrator.registerMigration("bad", std::string("CREATE TABLE half (x); CREATE TABLE good (x);"));
    migrator.registerMigration("later", std::string("CREATE TABLE later (x)"));
    EXPECT_THROW(migrator.migrate(pool), DatabaseError);
    // The earlier migration survives the failure, so migrations are committed one by one and not
    // as a single batch.
    EXPECT_EQ(tableCount(pool, "good"), 1);
    EXPECT_EQ(tableCount(pool, "half"), 0);
    EXPECT_EQ(tableCount(pool, "later"), 0);
    EXPECT_EQ(pool.read([](DatabaseConnection& db) { return DatabaseMigrator::appliedIdentifiers(db); }),
              (std::vector<std::string>{"good"}));
}

TEST(DatabaseMigratorTest, RefusesDuplicateAndUnknownIdentifiers) {
    TempDir dir;
    DatabasePool pool(dir / "db.sqlite");
    DatabaseMigrator migrator;
    migrator.registerMigration("v1", std::string("CREATE TABLE a (x)"));
    EXPECT_THROW(migrator.registerMigration("v1", std::string("CREATE TABLE b (x)")), DatabaseError);
    EXPECT_THROW(migrator.migrate(pool, "v9"), DatabaseError);
    // The refused second registration has left the list as it was.
    EXPECT_EQ(migrator.identifiers(), (std::vector<std::string>{"v1"}));
}

}  // namespace
}  // namespace quillbox
