/*
 * Pins down how editor text, window titles and file paths become vocabulary terms for speech
 * recognition. The tests follow the steps in order: text is cut into tokens, tokens into spoken
 * words, and code-shaped tokens or file name stems become candidates. A candidate then becomes a
 * term with an optional spoken alias, or is refused. The last group covers the merge of caret,
 * title and file candidates, where order, caps and removal of duplicates decide what survives. The
 * calls take plain values and need no set-up.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuillboxCore/Speech/EditorHints.hpp"

using namespace quillbox;
using Strings = std::vector<std::string>;
using Term = VocabularyBias::Term;

namespace {

// Drops the aliases, for tests where just the choice and order of terms matter.
Strings texts(const std::vector<Term>& terms) {
    Strings out;
    for (const Term& term : terms) out.push_back(term.text);
    return out;
}

}  // namespace

TEST(EditorHintStopWords, HoldTheStoredWordsInOrderAndAreEveryday) {
    const Strings& list = EditorHints::stopWordList();
    ASSERT_EQ(list.size(), 157u);
    EXPECT_EQ(list.front(), "user");
    EXPECT_EQ(list[1], "users");
    EXPECT_EQ(list.back(), "disabled");
    // The set is as large as the list, so no word is stored twice.
    EXPECT_EQ(EditorHints::stopWords().size(), 157u);  // all distinct
    for (const std::string& word : list) {
        EXPECT_TRUE(EditorHints::isEveryday(word)) << word;
        EXPECT_EQ(word.find_first_of(" \n"), std::string::npos) << word;
    }
    EXPECT_TRUE(EditorHints::stopWords().contains("enabled"));
    EXPECT_FALSE(EditorHints::stopWords().contains("widget"));
    // Lookup in the set is case-sensitive, so a word must be lowered before it is looked up here.
    EXPECT_FALSE(EditorHints::stopWords().contains("User"));
    EXPECT_FALSE(EditorHints::isEveryday("widget"));
    EXPECT_FALSE(EditorHints::isEveryday("json"));
    EXPECT_TRUE(EditorHints::isEveryday("the"));
}

TEST(EditorHintTokens, RunsOfIdentifierCharactersTrimmedOfJoiners) {
    EXPECT_EQ(EditorHints::tokens("let userName = parseJSONResponse(data)"),
              (Strings{"let", "userName", "parseJSONResponse", "data"}));
    // Joiners are trimmed at the ends of a token but kept inside: __init__ becomes init, while x-y
    // stays whole. Dots and line breaks separate tokens.
    EXPECT_EQ(EditorHints::tokens("--flag_ __init__ a.b\nx-y"), (Strings{"flag", "init", "a", "b", "x-y"}));
    EXPECT_EQ(EditorHints::tokens("naïveCafé→größe_Maß"), (Strings{"naïveCafé", "größe_Maß"}));
    // A run made up of joiners alone is trimmed to nothing and yields no token.
    EXPECT_EQ(EditorHints::tokens("-- __ ++"), Strings{});
}

TEST(EditorHintSpokenWords, SplitsAtCaseChangesJoinersAndNumbers) {
    // In a run of capitals the last one starts the next word if a small letter follows, so
    // HTTPServer gives http and server. Digits stay with the word before them, so page2Title gives
    // page2 and title. Lowering also covers letters beyond ASCII.
    const std::vector<std::pair<std::string, Strings>> cases = {
        {"parseJSONResponse", {"parse", "json", "response"}},
        {"page2Title", {"page2", "title"}},
        {"snake_case-name", {"snake", "case", "name"}},
        {"item2", {"item2"}},
        {"HTTPServer", {"http", "server"}},
        {"getURL", {"get", "url"}},
        {"ÉcoleNormale", {"école", "normale"}},
        {"__a__B", {"a", "b"}},
        {"ABC", {"abc"}},
        {"", {}},
    };
    for (const auto& [identifier, words] : cases) EXPECT_EQ(EditorHints::spokenWords(identifier), words) << identifier;
}

TEST(EditorHintCodeShape, CompoundsWithRareWordsOrJoinersOtherThanHyphen) {
    EXPECT_TRUE(EditorHints::looksLikeCode("userName"));
    EXPECT_TRUE(EditorHints::looksLikeCode("json-parser"));
    // An underscore is enough even between everyday words. A hyphen alone is not, since ordinary
    // prose has compounds such as follow-up; there a rare word such as json is needed.
    EXPECT_TRUE(EditorHints::looksLikeCode("item_list"));
    EXPECT_TRUE(EditorHints::looksLikeCode("item-list_x"));
    EXPECT_FALSE(EditorHints::looksLikeCode("item-list"));
    EXPECT_FALSE(EditorHints::looksLikeCode("follow-up"));
    EXPECT_FALSE(EditorHints::looksLikeCode("widget"));
    // Joined digits without a letter are not code.
    EXPECT_FALSE(EditorHints::looksLikeCode("12-34"));
}

TEST(EditorHintIdentifiers, NearestTheCaretFirstEachOnceAsFirstWritten) {
    // Read backwards from the caret the tokens are data, parseJSONResponse, userName and let; the
    // plain words data and let drop out.
    EXPECT_EQ(EditorHints::identifiers("let userName = parseJSONResponse(data)", std::nullopt),
              (Strings{"parseJSONResponse", "userName"}));
    // Text before the caret is read backwards and text after it forwards. bazQux repeats BAZQux
    // when case is ignored, so the spelling met first stays; item-list has two everyday words and
    // a mere hyphen.
    EXPECT_EQ(EditorHints::identifiers("fooBar then BAZQux", "foobar bazQux nextItem item-list json-parser"),
              (Strings{"BAZQux", "fooBar", "nextItem", "json-parser"}));
    EXPECT_EQ(EditorHints::identifiers(std::nullopt, std::nullopt), Strings{});
}

TEST(EditorHintCandidates, NameStemsOfOneFile) {
    // The directory and the last extension go, and the rest is split at dots, which leaves Widget
    // and test.
    EXPECT_EQ(EditorHints::candidates("src/Widget.test.ts"), (Strings{"Widget", "test"}));
    EXPECT_EQ(EditorHints::candidates("Makefile"), (Strings{"Makefile"}));
    EXPECT_EQ(EditorHints::candidates(".env"), (Strings{"env"}));
    EXPECT_EQ(EditorHints::candidates("config/.env.local"), (Strings{"env"}));
    EXPECT_EQ(EditorHints::candidates("dir/"), (Strings{"dir"}));
    // A path of nothing but slashes has no last component, so the text itself comes back.
    EXPECT_EQ(EditorHints::candidates("///"), (Strings{"///"}));
}

TEST(EditorHintCandidates, ShallowPathsFirstHiddenFilesSkipped) {
    // Depth is the number of directories: topLevel has none, midLevel, ci and other have one,
    // deepName two. Equal depths keep their input order. A hidden file is skipped, but a visible
    // file in a hidden directory is not.
    const Strings paths = {"a/b/deepName.rs", "src/midLevel.ts", "topLevel.md", ".gitignore", ".github/ci.yml", "",
                           "//", "src/other.go"};
    EXPECT_EQ(EditorHints::nameCandidates(paths),
              (Strings{"topLevel", "midLevel", "ci", "other", "deepName"}));
}

TEST(EditorHintTerm, BuildsTermsWithSpokenAliases) {
    EXPECT_EQ(EditorHints::term("parseJSONResponse", false), (Term{"parseJSONResponse", {"parse json response"}}));
    // A single word gets no alias, as it is already spoken the way it is written.
    EXPECT_EQ(EditorHints::term("widget", false), (Term{"widget", {}}));
    EXPECT_EQ(EditorHints::term("_-Widget.", false), (Term{"Widget", {}}));
    EXPECT_EQ(EditorHints::term("userName", true), (Term{"userName", {"user name"}}));
    EXPECT_EQ(EditorHints::term("json-parser", false), (Term{"json-parser", {"json parser"}}));
    // 64 characters is the longest text accepted; the list below refuses 65.
    EXPECT_EQ(EditorHints::term(std::string(64, 'q'), false), (Term{std::string(64, 'q'), {}}));

    // Refused even with the flag set: single everyday words in either case, text over the length
    // limit, text with a space, dot or plus inside, text without letters, and text that is empty
    // once trimmed.
    const Strings refused = {"cache", "list", "Cache", "api", std::string(65, 'q'), "my project", "abcd.efgh",
                             "1234", "1_2-3", "x+yz", "----"};
    for (const std::string& candidate : refused) {
        EXPECT_EQ(EditorHints::term(candidate, true), std::nullopt) << candidate;
    }
    // Both words are everyday ones, so this compound passes with the flag, as above, and is
    // refused without it.
    EXPECT_EQ(EditorHints::term("userName", false), std::nullopt);
}

TEST(EditorHintTerms, CaretThenTitleThenFilesEachTextOnce) {
    // test and cache are refused as everyday words. The second userName and orchard, and WIDGET
    // after Widget, are duplicates; the comparison ignores case and the first spelling stays.
    const std::vector<Term> terms = EditorHints::terms(
        EditorHints::identifiers("let userName = parseJSONResponse(data)", std::nullopt),
        {"Widget", "test", "orchard", "userName"}, {"orchard", "Makefile", "cache", "WIDGET"});
    EXPECT_EQ(terms, (std::vector<Term>{{"parseJSONResponse", {"parse json response"}},
                                        {"userName", {"user name"}},
                                        {"Widget", {}},
                                        {"orchard", {}},
                                        {"Makefile", {}}}));
}

TEST(EditorHintTerms, EverydayCompoundsFromTheCaretAreCappedAtTen) {
    // Twelve everyday compounds, then distinctive terms.
    Strings cursor;
    const Strings everyday = {"userName", "itemList", "fileSize", "dataValue", "textNode", "keyCount",
                              "errorMode", "viewModel", "pageTitle", "rowIndex", "eventQueue", "tableRow"};
    cursor.insert(cursor.end(), everyday.begin(), everyday.end());
    // Ten compounds and these fifteen would make 25, so the caret's limit of 20 cuts the list
    // after zorbQuux9.
    for (int i = 0; i < 15; ++i) cursor.push_back("zorbQuux" + std::to_string(i));
    const std::vector<Term> terms = EditorHints::terms(cursor, {}, {"eventQueue.ts"});

    ASSERT_EQ(terms.size(), 20u);  // the caret's 20
    const Strings got = texts(terms);
    // The cap keeps the first ten compounds in order; eventQueue and tableRow are passed over
    // without using up a place.
    EXPECT_EQ(Strings(got.begin(), got.begin() + 10), Strings(everyday.begin(), everyday.begin() + 10));
    for (std::size_t i = 10; i < 20; ++i) EXPECT_EQ(got[i], "zorbQuux" + std::to_string(i - 10));
}

TEST(EditorHintTerms, SkippedEverydayCompoundIsNotMarkedSeen) {
    const Strings cursor = {"userName", "itemList", "fileSize", "dataValue", "textNode",  "keyCount",
                            "errorMode", "viewModel", "pageTitle", "rowIndex", "eventQueue"};
    // The eleventh compound is skipped; the same text as one rare word still
    // comes in from the title.
    const std::vector<Term> terms = EditorHints::terms(cursor, {"eventqueue"}, {});
    ASSERT_EQ(terms.size(), 11u);
    EXPECT_EQ(terms[9], (Term{"rowIndex", {"row index"}}));
    EXPECT_EQ(terms.back(), (Term{"eventqueue", {}}));
}

TEST(EditorHintTerms, AtMostFortyFromManyFiles) {
    Strings paths;
    for (int i = 0; i < 5000; ++i) paths.push_back("src/module" + std::to_string(i) + "/zorbFile" + std::to_string(i) + ".cpp");
    // The paths are equally deep and keep their order. One title term leaves 39 places, filled by
    // zorbFile0 to zorbFile38.
    const std::vector<Term> terms = EditorHints::terms({}, {"zorbProject"}, EditorHints::nameCandidates(paths));
    ASSERT_EQ(terms.size(), 40u);
    EXPECT_EQ(terms.front().text, "zorbProject");
    EXPECT_EQ(terms[1].text, "zorbFile0");
    EXPECT_EQ(terms.back().text, "zorbFile38");
}

TEST(EditorHintTerms, EmptyInputsGiveNothing) { EXPECT_TRUE(EditorHints::terms({}, {}, {}).empty()); }
