/*
 * Exercises a ledger that records which corrections were offered, declined or learned, and keeps
 * them in a JSON file. The fixture gives each test its own folder and a clock it can set, so
 * waiting times are tested without sleeping. Changes go through the note, remember and forget
 * calls, which also save; making a second ledger on the same path shows what reached the disk.
 * Damaged files and failed saves are covered as well, with the log captured to check the message.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/Learning/CorrectionLedger.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Time/Time.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

using namespace quillbox;
namespace fs = std::filesystem;

namespace {

// These short names are the kinds; ledger.remember and ledger.forget are still the member
// functions.
constexpr auto remember = CorrectionKind::remember;
constexpr auto forget = CorrectionKind::forget;

class CorrectionLedgerTest : public ::testing::Test {
protected:
    // The lambda holds the fixture and reads now at each call, so assigning to now moves time for
    // a ledger that already exists. The ledger must not outlive the fixture.
    CorrectionLedger::WallClock clock() {
        return [this] {
            return instantFromSecondsSince1970(now);
        };
    }
    // Each call builds a new ledger on the same path, which stands for a restart of the program.
    CorrectionLedger make() { return CorrectionLedger(url, clock()); }
    std::vector<fs::path> asideFiles() const {
        std::vector<fs::path> found;
        // The iterator throws if the folder does not exist, so call this only once it has been
        // created.
        for (const auto& entry : fs::directory_iterator(url.parent_path()))
            if (entry.path().filename().string().starts_with("corrections.json.corrupt-")) found.push_back(entry.path());
        return found;
    }

    test::TempDir dir;
    // Built from dir, so dir must be declared first. The fixture does not create the Quillbox
    // folder; the first save has to.
    fs::path url = dir / "Quillbox/corrections.json";
    double now = 1'700'000'000;
};

TEST_F(CorrectionLedgerTest, WritesSortedFileAndReadsItBack) {
    {
        CorrectionLedger ledger = make();
        EXPECT_TRUE(ledger.file().pairs.empty());
        // Opening and reading a ledger leaves the disk untouched; the file appears with the first
        // change.
        EXPECT_FALSE(fs::exists(url));
        // A quarter has an exact binary form, so the time can be compared for equality after the
        // round trip through text.
        now = 1'700'000'000.25;
        ledger.noteOffered(remember, "Zorbex", "Zorbix");
        ledger.noteDeclined(forget, "a/b", "A|B");
        ledger.remember("Annika", "Anika/A");
    }
    // Members are in alphabetical order at each level, and pair keys are lower-cased while learned
    // rules keep their case. The declined pair was never offered, so its time stays 0.
    const std::string expected = R"({
  "learned" : [
    {
      "heard" : "Annika",
      "starred" : false,
      "written" : "Anika/A"
    }
  ],
  "pairs" : {
    "forget|a/b|a|b" : {
      "declines" : 1,
      "lastOffered" : 0
    },
    "remember|zorbex|zorbix" : {
      "declines" : 0,
      "lastOffered" : 1700000000.25
    }
  }
})";
    EXPECT_EQ(readFile(url), expected);
    CorrectionLedger reread = make();
    EXPECT_EQ(reread.file().pairs.at("remember|zorbex|zorbix"), (CorrectionLedger::PairState{0, 1'700'000'000.25}));
    EXPECT_EQ(reread.file().learned, std::vector<DictionaryRule>{DictionaryRule("Annika", "Anika/A", false)});
    // Encoding what was read gives the same bytes, so loading and saving again does not alter the
    // file.
    EXPECT_EQ(CorrectionLedger::encode(reread.file()), expected);
}

TEST_F(CorrectionLedgerTest, OfferGate) {
    CorrectionLedger ledger = make();
    EXPECT_TRUE(ledger.mayOffer(remember, "zorbex", "Zorbix"));
    EXPECT_TRUE(ledger.mayOffer(forget, "zorbex", "Zorbix"));

    const double shown = now;
    ledger.noteOffered(remember, "zorbex", "Zorbix");
    struct Step {
        double at;
        bool allowed;
    };
    // The wait is 3600 seconds with the end included: 3599.999 is refused and 3600 allowed. A
    // clock set back to before the offer also refuses.
    for (const Step& step : {Step{shown, false}, Step{shown + 3599, false}, Step{shown + 3599.999, false},
                             Step{shown + 3600, true}, Step{shown - 100, false}, Step{shown + 7200, true}}) {
        now = step.at;
        // The case differs from the recorded offer on purpose: both spellings must reach the same
        // pair.
        EXPECT_EQ(ledger.mayOffer(remember, "ZORBEX", "zorbix"), step.allowed) << step.at - shown;
    }
    EXPECT_TRUE(ledger.mayOffer(forget, "zorbex", "Zorbix"));  // the other kind is its own pair

    // Declined but never shown: lastOffered 0, allowed at once, until three declines.
    for (int declines = 1; declines <= 3; ++declines) {
        ledger.noteDeclined(forget, "Annika", "Anika");
        // Asking is not recorded as an offer; otherwise the second round, at the same time, would
        // be refused by the wait.
        EXPECT_EQ(ledger.mayOffer(forget, "annika", "anika"), declines < 3) << declines;
    }
    EXPECT_EQ(ledger.file().pairs.at("forget|annika|anika"), (CorrectionLedger::PairState{3, 0}));
    // Over thirty years later the pair is still refused, so three declines do not expire as the
    // wait does.
    now += 1e9;
    EXPECT_FALSE(ledger.mayOffer(forget, "Annika", "Anika"));
}

TEST_F(CorrectionLedgerTest, RememberForgetAndLearnedRules) {
    CorrectionLedger ledger = make();
    ledger.remember("ANNIKA", "Anneka");
    ledger.noteDeclined(remember, "ANNIKA", "Anneka");
    ledger.noteDeclined(remember, "Annika", "Anika");
    // Replaces the rule learned for ANNIKA, since the heard text is matched without case. It also
    // clears the declines of this exact pair, but leaves those of the Anneka pair.
    ledger.remember("Annika", "Anika");
    ledger.remember("zorbex", "Zorbix");
    EXPECT_EQ(ledger.file().learned,
              (std::vector<DictionaryRule>{{"Annika", "Anika", false}, {"zorbex", "Zorbix", false}}));
    EXPECT_TRUE(ledger.file().pairs.contains("remember|annika|anneka"));
    EXPECT_FALSE(ledger.file().pairs.contains("remember|annika|anika"));

    // The heard text matches in any case and the flag is not compared, but the written text must
    // match exactly. So Annika is returned, and zorbex is not, because ZORBIX differs from Zorbix.
    const std::vector<DictionaryRule> dictionary = {{"ANNIKA", "Anika", true}, {"zorbex", "ZORBIX", false}};
    EXPECT_EQ(ledger.learnedRules(dictionary), std::vector<DictionaryRule>{DictionaryRule("Annika", "Anika", false)});
    // A learned rule that is no longer in the dictionary is not returned.
    EXPECT_TRUE(ledger.learnedRules({}).empty());

    // With the file gone, its return proves that the next call saved.
    fs::remove(url);
    ledger.forget("nobody");  // nothing removed, still written
    EXPECT_TRUE(fs::exists(url));
    ledger.forget("annika");
    EXPECT_EQ(ledger.file().learned, std::vector<DictionaryRule>{DictionaryRule("zorbex", "Zorbix", false)});
    EXPECT_EQ(make().file().learned, ledger.file().learned);
}

TEST_F(CorrectionLedgerTest, UndecodableFileGivesEmptyLedgerAndIsKeptAside) {
    const char* broken[] = {
        R"({"pairs" : {}})",                                                           // no "learned"
        R"({"learned" : [], "pairs" : {"remember|a|b" : {"declines" : 1}}})",          // no "lastOffered"
        R"({"learned" : [], "pairs" : {"remember|a|b" : {"declines" : 1.5, "lastOffered" : 0}}})",
        R"({"learned" : [{"heard" : "a", "written" : "b"}], "pairs" : {}})",            // no "starred"
        R"({"learned" : [], "pairs" : {"remember|a|b" : {"declines" : 1, "lastOffered" : 1e999}}})",
        "not json",
        "",
    };
    for (const char* contents : broken) {
        // Clears the file set aside in the round before, so that the count of one below belongs to
        // this round.
        fs::remove_all(url.parent_path());
        fs::create_directories(url.parent_path());
        writeFileAtomically(url, contents);
        // Must exist before the ledger is made, or a message logged while loading would be missed.
        LogCapture log;
        CorrectionLedger ledger = make();
        EXPECT_TRUE(ledger.file().pairs.empty()) << contents;
        EXPECT_TRUE(ledger.file().learned.empty()) << contents;
        const std::vector<fs::path> aside = asideFiles();
        // Has to be an ASSERT: front() on an empty vector is undefined.
        ASSERT_EQ(aside.size(), 1u) << contents;
        EXPECT_EQ(readFile(aside.front()), contents);
        EXPECT_FALSE(fs::exists(url)) << contents;
        EXPECT_TRUE(log.contains("corrections", "moved it aside")) << contents;
    }
    // Members that are not listed are ignored.
    writeFileAtomically(url, R"({"learned" : [], "pairs" : {"forget|a|b" : {"declines" : 2, "lastOffered" : 5, "x" : 1}}, "v" : 2})");
    EXPECT_EQ(make().file().pairs.at("forget|a|b"), (CorrectionLedger::PairState{2, 5}));
}

TEST_F(CorrectionLedgerTest, FailedSaveLogsAndKeepsTheChange) {
    fs::create_directories(dir.path());
    // A regular file in the folder's place makes the save fail whatever rights the user running
    // the test has.
    writeFileAtomically(dir / "Quillbox", "a regular file where the folder should be");
    LogCapture log;
    CorrectionLedger ledger = make();
    ledger.noteDeclined(remember, "zorbex", "Zorbix");
    EXPECT_TRUE(log.contains("corrections", "ledger not saved: "));
    // The change stays in memory after the failed save, so the decline still counts in this
    // session.
    EXPECT_EQ(ledger.file().pairs.at("remember|zorbex|zorbix").declines, 1);
    EXPECT_EQ(readFile(dir / "Quillbox"), "a regular file where the folder should be");
}

}  // namespace
