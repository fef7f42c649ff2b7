/*
 * Checks how history enumerations, transcriptions and dictation records are turned into stored
 * text, JSON and database rows and read back. The enumeration tests fix the stored strings, and
 * the transcription tests fix the exact JSON text, key order included, along with what decoding
 * refuses. For records, requiredCells gives the smallest row that decodes; a test changes, adds or
 * drops cells, makeRow builds the row in memory, and DictationRecord::fromRow either fills a
 * record or throws an error naming the column. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuillboxCore/History/HistoryRecords.hpp"

namespace quillbox {
namespace {

// ---- Enumerations ----

TEST(HistoryEnumerations, StoredStringsRoundTripAndUnknownStringsGiveNone) {
    // Only tooShort has a stored string that differs from its enumerator name. The strings are
    // written out here so that changing one in the mapping fails the test, even if both directions
    // still agree with each other.
    const std::pair<DictationStatus, const char*> statuses[] = {
        {DictationStatus::started, "started"},     {DictationStatus::recorded, "recorded"},
        {DictationStatus::transcribed, "transcribed"}, {DictationStatus::inserted, "inserted"},
        {DictationStatus::cancelled, "cancelled"}, {DictationStatus::tooShort, "too_short"},
        {DictationStatus::empty, "empty"},         {DictationStatus::failed, "failed"},
    };
    for (const auto& [status, text] : statuses) {
        EXPECT_EQ(rawValue(status), text);
        EXPECT_EQ(fromRawValue<DictationStatus>(text), status);
    }
    // These enumerations are sampled, not listed in full. The samples favour values whose stored
    // form can't be derived by copying the enumerator, such as hands_free, or delete for delete_,
    // whose underscore avoids the C++ keyword.
    EXPECT_EQ(rawValue(DictationMode::handsFree), "hands_free");
    EXPECT_EQ(fromRawValue<DictationMode>("transform"), DictationMode::transform);
    EXPECT_EQ(rawValue(DictationTrigger::doubleTap), "double_tap");
    EXPECT_EQ(rawValue(DictationTrigger::fnSpace), "fn_space");
    EXPECT_EQ(fromRawValue<DictationTrigger>("toggle"), DictationTrigger::toggle);
    EXPECT_EQ(rawValue(EditOp::Kind::delete_), "delete");
    EXPECT_EQ(fromRawValue<EditOp::Kind>("insert"), EditOp::Kind::insert);
    EXPECT_EQ(rawValue(CorrectionKind::forget), "forget");

    // Matching is exact: the enumerator spelling, a different capital and a trailing space each
    // give nullopt, with no trimming or case folding.
    for (const char* unknown : {"", "tooShort", "Started", "started "}) {
        EXPECT_EQ(fromRawValue<DictationStatus>(unknown), std::nullopt) << unknown;
    }
    EXPECT_EQ(fromRawValue<DictationMode>("handsFree"), std::nullopt);
    EXPECT_EQ(fromRawValue<DictationTrigger>("keyboard"), std::nullopt);
    EXPECT_EQ(fromRawValue<CorrectionKind>("Remember"), std::nullopt);
}

TEST(HistoryEnumerations, JsonCodingUsesTheStoredStrings) {
    Json json = {{"status", DictationStatus::tooShort}, {"mode", DictationMode::handsFree},
                 {"trigger", DictationTrigger::fnSpace}};
    // The comparison is on the whole text, so the keys must come out in the order they were
    // inserted, not sorted.
    EXPECT_EQ(dumpJson(json), R"({"status":"too_short","mode":"hands_free","trigger":"fn_space"})");
    EXPECT_EQ(json["status"].get<DictationStatus>(), DictationStatus::tooShort);
    EXPECT_EQ(json["mode"].get<DictationMode>(), DictationMode::handsFree);
    // Through JSON an unknown string throws, where fromRawValue would return nullopt. A value of
    // the wrong kind, here a number, throws the same error type.
    EXPECT_THROW(Json("bogus").get<DictationStatus>(), JsonError);
    EXPECT_THROW(Json(3).get<DictationTrigger>(), JsonError);
}

// ---- Transcription coding ----

TEST(TranscriptionCoding, WritesTheDocumentedKeysInOrderAndLeavesOutAbsentOptionals) {
    // 0.25 is exact in binary, so the expected text doesn't depend on how doubles are rounded for
    // output.
    Transcription bare{.text = "hello", .words = {}, .processingSeconds = 0.25, .engineID = "parakeet-tdt-v3"};
    std::string text = dumpJson(Json(bare));
    EXPECT_EQ(text, R"({"text":"hello","words":[],"processingSeconds":0.25,"engineID":"parakeet-tdt-v3"})");
    EXPECT_EQ(parseJson(text).get<Transcription>(), bare);

    Transcription full = bare;
    // The confidences are floats. 0.9f widened to double is about 0.89999998, yet the text below
    // must read 0.9, so the output has to use the shortest form that still identifies the float.
    // Writing the widened double's digits would break this comparison.
    full.words = {WordTiming{.word = "hello", .start = 0.5, .end = 0.75, .confidence = 0.9f}};
    full.confidence = 0.8f;
    full.modelRevision = "nvidia/parakeet";
    full.boostTermsApplied = std::vector<std::string>{"Quillbox"};
    text = dumpJson(Json(full));
    // Optional values have fixed places among the required ones: confidence comes before
    // processingSeconds, while modelRevision and boostTermsApplied come last. When absent, their
    // keys are left out instead of being written as null.
    EXPECT_EQ(text,
              R"({"text":"hello","words":[{"word":"hello","start":0.5,"end":0.75,"confidence":0.9}],)"
              R"("confidence":0.8,"processingSeconds":0.25,"engineID":"parakeet-tdt-v3",)"
              R"("modelRevision":"nvidia/parakeet","boostTermsApplied":["Quillbox"]})");
    EXPECT_EQ(parseJson(text).get<Transcription>(), full);
}

// A file in the documented format, keys in another order, nulls for the
// optional keys.
TEST(TranscriptionCoding, DecodesTheDocumentedFormat) {
    // Whole numbers are accepted where a floating-point value is expected, as in processingSeconds
    // 1 and end 2. An explicit null and a missing key both decode to nullopt: confidence is null
    // here, and boostTermsApplied isn't mentioned at all.
    auto decoded = parseJson(R"({
        "engineID": "whisper", "processingSeconds": 1, "confidence": null, "modelRevision": null,
        "words": [{"confidence": 1, "end": 2, "start": 1.5, "word": "hi"}], "text": "hi"
    })").get<Transcription>();
    EXPECT_EQ(decoded.text, "hi");
    EXPECT_EQ(decoded.words, (std::vector<WordTiming>{{"hi", 1.5, 2.0, 1.0f}}));
    EXPECT_EQ(decoded.confidence, std::nullopt);
    EXPECT_EQ(decoded.modelRevision, std::nullopt);
    EXPECT_EQ(decoded.boostTermsApplied, std::nullopt);
    EXPECT_EQ(decoded.processingSeconds, 1.0);
}

TEST(TranscriptionCoding, RefusesMissingKeysWrongKindsAndNonFiniteNumbers) {
    const char* undecodable[] = {
        R"({"word": "a", "start": 0, "end": 1})",                        // word without confidence
        R"({"word": 1, "start": 0, "end": 1, "confidence": 1})",         // word not a string
        R"({"word": "a", "start": "0", "end": 1, "confidence": 1})",     // start not a number
        R"({"word": "a", "start": 0, "end": 1, "confidence": null})",    // required, not optional
        R"([])",
    };
    for (const char* text : undecodable) EXPECT_THROW(parseJson(text).get<WordTiming>(), JsonError) << text;
    // The first text lacks processingSeconds and the second lacks words. An empty word list must
    // therefore be written as [], because leaving it out makes the transcription undecodable.
    EXPECT_THROW(parseJson(R"({"text": "a", "words": [], "engineID": "e"})").get<Transcription>(), JsonError);
    EXPECT_THROW(parseJson(R"({"text": "a", "processingSeconds": 0, "engineID": "e"})").get<Transcription>(),
                 JsonError);

    // JSON has no notation for NaN or infinity, so encoding has to throw. Writing null instead
    // would produce a word that can't be read back, since a null confidence is refused above.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(Json(WordTiming{"a", 0, 1, nan}), JsonError);
    EXPECT_THROW(Json(WordTiming{"a", 0, std::numeric_limits<double>::infinity(), 1}), JsonError);
    Transcription slow{.text = "", .words = {}, .processingSeconds = std::nan(""), .engineID = "e"};
    // The conversion to Json itself must throw, before any text is produced.
    EXPECT_THROW({ Json json = slow; }, JsonError);
}

TEST(TranscriptionEquality, WordOrderAndAbsentVersusEmptyListsMatter) {
    WordTiming a{"a", 0, 1, 1}, b{"b", 1, 2, 1};
    Transcription one{.text = "a b", .words = {a, b}, .processingSeconds = 1, .engineID = "e"};
    Transcription swapped = one;
    swapped.words = {b, a};
    EXPECT_NE(one, swapped);
    Transcription emptyTerms = one;
    // An engaged optional holding an empty list differs from nullopt, so equality must not treat
    // the two as the same.
    emptyTerms.boostTermsApplied = std::vector<std::string>{};
    EXPECT_NE(one, emptyTerms);
    EXPECT_EQ(one, Transcription(one));
}

// ---- DictationRecord decoding ----

// A row of the given columns, as the database layer hands it over.
Row makeRow(std::vector<std::pair<std::string, DatabaseValue>> cells) {
    // Names and values are split into parallel vectors, so the value at an index belongs to the
    // name at that index. Neither duplicates nor missing columns are checked here.
    std::vector<std::string> names;
    std::vector<DatabaseValue> values;
    for (auto& [name, value] : cells) {
        names.push_back(name);
        values.push_back(value);
    }
    return Row(std::make_shared<RowColumns>(std::move(names)), std::move(values));
}

std::vector<std::pair<std::string, DatabaseValue>> requiredCells() {
    // Each call returns a fresh list, so a test can edit its copy without affecting another.
    // Removing any one of these cells makes decoding fail.
    return {{"id", "A"},          {"started_at", 1.5}, {"utc_offset_s", 3600}, {"local_day", "2025-03-10"},
            {"mode", "hold"},     {"trigger", "fn"},   {"status", "started"}};
}

TEST(DictationRecordDecoding, TheSevenRequiredColumnsAloneGiveARecordWithEveryOptionalAbsent) {
    DictationRecord record = DictationRecord::fromRow(makeRow(requiredCells()));
    // Fields not assigned below keep their defaults, so the comparison also catches a decoder that
    // fills in something the row didn't contain.
    DictationRecord expected;
    expected.id = "A";
    expected.startedAt = 1.5;
    expected.utcOffsetS = 3600;
    expected.localDay = "2025-03-10";
    expected.mode = "hold";
    expected.trigger = "fn";
    expected.status = DictationStatus::started;
    EXPECT_EQ(record, expected);

    // The same with every optional column present and NULL.
    auto cells = requiredCells();
    cells.emplace_back("error_message", nullptr);
    cells.emplace_back("is_secure", nullptr);
    cells.emplace_back("audio_expires_at", nullptr);
    cells.emplace_back("final_text", nullptr);
    EXPECT_EQ(DictationRecord::fromRow(makeRow(cells)), expected);
}

TEST(DictationRecordDecoding, EdgeCases) {
    // A case sets either check or failingColumn and leaves the other null. The loop looks at
    // failingColumn first, and calling an empty check would throw std::bad_function_call.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, DatabaseValue>> changes;  // replaced or added cells
        std::function<void(const DictationRecord&)> check;
        const char* failingColumn;  // decoding fails naming this column
    };
    // Status is strict, while mode and trigger are kept as plain text, so an unknown word survives
    // in those two. A flag is true for any nonzero integer tried here, 2 included. Number
    // conversion goes one way: integer 10 in started_at becomes 10.0, but 2.5 in words_final is
    // refused instead of being cut to 2.
    const std::vector<Case> cases = {
        {"too_short status", {{"status", "too_short"}},
         [](const DictationRecord& r) { EXPECT_EQ(r.status, DictationStatus::tooShort); }, nullptr},
        {"unknown status", {{"status", "finished"}}, nullptr, "status"},
        {"unknown mode and trigger keep their text", {{"mode", "dream"}, {"trigger", "voice"}},
         [](const DictationRecord& r) {
             EXPECT_EQ(r.mode, "dream");
             EXPECT_EQ(r.trigger, "voice");
         },
         nullptr},
        {"is_secure 0", {{"is_secure", 0}}, [](const DictationRecord& r) { EXPECT_EQ(r.isSecure, false); }, nullptr},
        {"is_secure 1", {{"is_secure", 1}}, [](const DictationRecord& r) { EXPECT_EQ(r.isSecure, true); }, nullptr},
        {"is_secure 2", {{"is_secure", 2}}, [](const DictationRecord& r) { EXPECT_EQ(r.isSecure, true); }, nullptr},
        {"is_secure NULL", {{"is_secure", nullptr}},
         [](const DictationRecord& r) { EXPECT_EQ(r.isSecure, std::nullopt); }, nullptr},
        {"focus_moved 0", {{"focus_moved", 0}}, [](const DictationRecord& r) { EXPECT_EQ(r.focusMoved, false); },
         nullptr},
        {"integer started_at reads as seconds", {{"started_at", 10}},
         [](const DictationRecord& r) { EXPECT_EQ(r.startedAt, 10.0); }, nullptr},
        {"optional fields carry their values",
         {{"audio_ms", 1200}, {"rms_db", -20.5}, {"final_text", "Hi."}, {"audio_expires_at", 99.25}},
         [](const DictationRecord& r) {
             EXPECT_EQ(r.audioMs, 1200);
             EXPECT_EQ(r.rmsDb, -20.5);
             EXPECT_EQ(r.finalText, "Hi.");
             EXPECT_EQ(r.audioExpiresAt, 99.25);
         },
         nullptr},
        {"NULL id", {{"id", nullptr}}, nullptr, "id"},
        {"NULL started_at", {{"started_at", nullptr}}, nullptr, "started_at"},
        {"text in started_at", {{"started_at", "yesterday"}}, nullptr, "started_at"},
        {"text in an integer column", {{"audio_ms", "long"}}, nullptr, "audio_ms"},
        {"number in a text column", {{"final_text", 12}}, nullptr, "final_text"},
        {"fraction in an integer column", {{"words_final", 2.5}}, nullptr, "words_final"},
        {"text in a flag", {{"is_secure", "yes"}}, nullptr, "is_secure"},
    };
    for (const auto& c : cases) {
        auto cells = requiredCells();
        for (const auto& [name, value] : c.changes) {
            // A change to a required column must overwrite its cell, because appending would leave
            // two cells with the same name. The init-capture gives the lambda an ordinary
            // reference in place of the structured binding, which not every compiler lets a lambda
            // capture.
            auto found = std::find_if(cells.begin(), cells.end(), [&, &name = name](const auto& cell) { return cell.first == name; });
            if (found != cells.end()) {
                found->second = value;
            } else {
                cells.emplace_back(name, value);
            }
        }
        if (c.failingColumn) {
            try {
                DictationRecord::fromRow(makeRow(cells));
                // Reached only when fromRow returns normally. The failure is non-fatal, so the
                // remaining cases still run.
                ADD_FAILURE() << c.name << ": decoded";
            } catch (const RowDecodingError& error) {
                EXPECT_EQ(error.column(), c.failingColumn) << c.name;
                EXPECT_NE(std::string(error.what()).find(c.failingColumn), std::string::npos) << c.name;
            }
        } else {
            // The expectations inside check don't know which case they belong to; the trace adds
            // its name to any failure until this block ends.
            SCOPED_TRACE(c.name);
            c.check(DictationRecord::fromRow(makeRow(cells)));
        }
    }
}

TEST(DictationRecordDecoding, EachMissingRequiredColumnFailsNamingIt) {
    for (const char* column : {"id", "started_at", "utc_offset_s", "local_day", "mode", "trigger", "status"}) {
        auto cells = requiredCells();
        // The column is removed from the row altogether, unlike the NULL cases above, where it's
        // present without a value. Both must name the column in the error.
        std::erase_if(cells, [&](const auto& cell) { return cell.first == column; });
        try {
            DictationRecord::fromRow(makeRow(cells));
            ADD_FAILURE() << column;
        } catch (const RowDecodingError& error) {
            EXPECT_EQ(error.column(), column);
        }
    }
}

TEST(DictationRecordWordTimings, DecodesTheStoredJson) {
    DictationRecord record;
    // A record whose JSON was never set gives an empty list, the same result as a stored [].
    EXPECT_TRUE(record.wordTimings().empty());
    record.wordTimingsJson = "[]";
    EXPECT_TRUE(record.wordTimings().empty());
    record.wordTimingsJson = R"([{"word":"hi","start":0.5,"end":0.75,"confidence":0.9}])";
    EXPECT_EQ(record.wordTimings(), (std::vector<WordTiming>{{"hi", 0.5, 0.75, 0.9f}}));
    // Being valid JSON isn't enough: {} parses but isn't a list, and the last text is a list whose
    // word lacks start, end and confidence. One bad word fails the whole call instead of being
    // skipped.
    for (const char* broken : {"", "[", "{}", R"([{"word":"hi"}])"}) {
        record.wordTimingsJson = broken;
        EXPECT_THROW(record.wordTimings(), JsonError) << broken;
    }
}

}  // namespace
}  // namespace quillbox
