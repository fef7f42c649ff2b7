// The URL grammar of automation, the enable gate, and the log line of a
// rejected URL, which quotes outside text escaped and capped.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "QuillboxApp/AppShell/DictationAutomation.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using Kind = AutomationCommand::Kind;
using ErrorKind = AutomationParseError::Kind;

// Drives one table through the parser, each row naming the exact result. A rejected URL must yield
// the right error kind with the right text, so a URL refused for another reason still fails.
TEST(AutomationRouterParse, AcceptsTheGrammarAndNamesWhatIsWrong) {
    struct Case {
        const char* url;
        // Holds either a command or an error, so accepted and rejected URLs share one table and
        // one comparison.
        AutomationRouter::ParseResult expected;
    };
    const Case cases[] = {
        {"QUILLBOX://Start", AutomationCommand{Kind::start}},
        {"quillbox://start/", AutomationCommand{Kind::start}},
        {"quillbox://stop?now=1", AutomationCommand{Kind::stop}},
        {"quillbox://toggle", AutomationCommand{Kind::toggle}},
        {"quillbox://cancel", AutomationCommand{Kind::cancel}},
        {"quillbox://copy-last", AutomationCommand{Kind::copyLast}},
        {"quillbox://Paste-Last", AutomationCommand{Kind::pasteLast}},
        {"quillbox://start/now", AutomationParseError{ErrorKind::unexpectedPath, {}}},
        {"quillbox:///start", AutomationParseError{ErrorKind::unexpectedPath, {}}},
        {"quillbox:start", AutomationParseError{ErrorKind::unexpectedPath, {}}},
        {"quillbox://", AutomationParseError{ErrorKind::unknownVerb, ""}},
        {"quillbox://Launch", AutomationParseError{ErrorKind::unknownVerb, "launch"}},
        {"quillbox://open", AutomationCommand{Kind::open, AutomationPage::settings}},
        {"quillbox://open?page", AutomationCommand{Kind::open, AutomationPage::settings}},
        {"quillbox://open?page=", AutomationParseError{ErrorKind::unknownPage, ""}},
        {"quillbox://open?Page=stats", AutomationCommand{Kind::open, AutomationPage::settings}},
        {"quillbox://open?page=Records&page=home", AutomationCommand{Kind::open, AutomationPage::records}},
        {"quillbox://open?x=1&page=transcribe", AutomationCommand{Kind::open, AutomationPage::transcribe}},
        {"quillbox://open?page=nowhere", AutomationParseError{ErrorKind::unknownPage, "nowhere"}},
        {"quillbox://open/?page=%64iagnostics", AutomationCommand{Kind::open, AutomationPage::diagnostics}},
        {"other://start", AutomationParseError{ErrorKind::wrongScheme, {}}},
        {"start", AutomationParseError{ErrorKind::wrongScheme, {}}},
        {"", AutomationParseError{ErrorKind::wrongScheme, {}}},
        {"quillbox://start now", AutomationParseError{ErrorKind::wrongScheme, {}}},
        {"quillbox://st%zzart", AutomationParseError{ErrorKind::wrongScheme, {}}},
    };
    // Printing the URL is what tells the rows apart, since a failure would otherwise point at this
    // one line for the whole table.
    for (const Case& c : cases) EXPECT_EQ(AutomationRouter::parse(c.url), c.expected) << c.url;
}

TEST(AutomationRouterParse, PagesLeadToTheirPlaces) {
    // No destination is a valid answer here: settings names no particular page.
    EXPECT_EQ(AutomationPages::destination(AutomationPage::settings), std::nullopt);
    EXPECT_EQ(AutomationPages::destination(AutomationPage::records), SettingsDestination::page(SettingsPage::stats));
    EXPECT_EQ(AutomationPages::destination(AutomationPage::phrases),
              SettingsDestination::page(SettingsPage::transforms));
    EXPECT_EQ(AutomationPages::destination(AutomationPage::writing), SettingsDestination::page(SettingsPage::style));
    // Diagnostics leads to a modal sheet, where the pages above lead to ordinary settings pages.
    EXPECT_EQ(AutomationPages::destination(AutomationPage::diagnostics),
              SettingsDestination::modal(SettingsModalPage::health));
    EXPECT_EQ(AutomationPages::destination(AutomationPage::transcribe), SettingsDestination::transcribe());
}

// A router whose actions write down what ran.
struct AutomationRouterRecorder {
    std::vector<std::string> ran;
    bool enabled = false;

    // Each call builds a new router, but its actions all write to this recorder through `this`.
    // The recorder must therefore outlive the router and stay where it is.
    AutomationRouter router() {
        AutomationActions actions;
        actions.startDictation = [this] { ran.push_back("start"); };
        actions.stopDictation = [this] { ran.push_back("stop"); };
        actions.toggleDictation = [this] { ran.push_back("toggle"); };
        actions.cancelDictation = [this] { ran.push_back("cancel"); };
        actions.copyLast = [this] { ran.push_back("copy"); };
        actions.pasteLast = [this] { ran.push_back("paste"); };
        // The page's raw value goes into the entry, so a test sees which page was opened: "open
        // stats".
        actions.open = [this](AutomationPage page) { ran.push_back("open " + std::string(AutomationPages::rawValue(page))); };
        // The gate reads the member when it is called, so setting `enabled` later takes effect
        // without rebuilding anything.
        return AutomationRouter(std::move(actions), [this] { return enabled; });
    }
};

TEST(AutomationRouterRoute, VerbsNeedAutomationEnabledWhileOpenAlwaysRuns) {
    AutomationRouterRecorder recorder;
    LogCapture log;
    EXPECT_EQ(recorder.router().route("quillbox://start"),
              (AutomationOutcome{AutomationOutcome::Refused{AutomationCommand{Kind::start}}}));
    EXPECT_TRUE(log.contains("app", "automation start refused: not enabled"));
    EXPECT_EQ(recorder.router().route("quillbox://paste-last"),
              (AutomationOutcome{AutomationOutcome::Refused{AutomationCommand{Kind::pasteLast}}}));
    EXPECT_TRUE(log.contains("app", "automation paste-last refused: not enabled"));
    // The outer parentheses keep the macro from splitting its arguments at the comma between the
    // braces.
    EXPECT_EQ(recorder.router().route("quillbox://open?page=stats"),
              (AutomationOutcome{AutomationOutcome::Ran{AutomationCommand{Kind::open, AutomationPage::stats}}}));
    // One entry after three routes: the two refused verbs reached no action.
    EXPECT_EQ(recorder.ran, std::vector<std::string>{"open stats"});

    recorder.enabled = true;
    // Drops "open stats", as the comparison below is over the whole list.
    recorder.ran.clear();
    for (const char* url : {"quillbox://start", "quillbox://stop", "quillbox://toggle", "quillbox://cancel",
                            "quillbox://copy-last", "quillbox://paste-last"})
        EXPECT_TRUE(std::holds_alternative<AutomationOutcome::Ran>(recorder.router().route(url).value)) << url;
    EXPECT_EQ(recorder.ran, (std::vector<std::string>{"start", "stop", "toggle", "cancel", "copy", "paste"}));
}

TEST(AutomationRouterRoute, ARejectedUrlIsLoggedWithItsOutsideTextEscapedAndCapped) {
    AutomationRouterRecorder recorder;
    // Switched on so that a URL is turned away by the parser, not by the gate.
    recorder.enabled = true;
    LogCapture log;
    // The outcome carries the decoded, raw characters, %0A as a newline; only the log line shows
    // them as \x0A.
    EXPECT_EQ(recorder.router().route("quillbox://%0Alaunch%1B"),
              (AutomationOutcome{AutomationOutcome::Ignored{AutomationParseError{ErrorKind::unknownVerb, "\nlaunch\x1b"}}}));
    EXPECT_TRUE(log.contains("app", "automation ignored: unknownVerb(\"\\x0Alaunch\\x1B\")"));
    // This error carries no text, so its log line has no parentheses.
    recorder.router().route("other://start");
    EXPECT_TRUE(log.contains("app", "automation ignored: wrongScheme"));

    const std::string longPage(300, 'p');
    recorder.router().route("quillbox://open?page=" + longPage);
    EXPECT_TRUE(log.contains("app", "automation ignored: unknownPage(\"" + std::string(200, 'p') + "...\")"));
    // Any longer quote would contain a run of 201, so this fails if the text is logged past the
    // cap anywhere.
    EXPECT_FALSE(log.contains("app", std::string(201, 'p')));
    EXPECT_TRUE(recorder.ran.empty());
}

// What a second launch prints for a rejected URL says why in words, with
// the outside text escaped and capped as in the log.
TEST(AutomationRouterParse, ARejectedUrlHasAReasonForAPerson) {
    const std::pair<const char*, std::string> cases[] = {
        {"quillbox://Bogus?x=1", "unknown command \"bogus\""},
        {"quillbox://%0Alaunch", "unknown command \"\\x0Alaunch\""},
        {"quillbox://open?page=NoSuchPage", "unknown page \"nosuchpage\""},
        {"other://start", "not a URL Quillbox takes"},
        {"quillbox://start/now", "unexpected path after the command"},
    };
    for (const auto& [url, reason] : cases) {
        const auto parsed = AutomationRouter::parse(url);
        // Must stop the test here, because std::get below throws when the URL parsed as a command.
        ASSERT_TRUE(std::holds_alternative<AutomationParseError>(parsed)) << url;
        EXPECT_EQ(std::get<AutomationParseError>(parsed).reason(), reason) << url;
    }
    const auto longPage = AutomationRouter::parse("quillbox://open?page=" + std::string(300, 'p'));
    // 300 characters become the first 200 and "...", the same cap as in the log.
    EXPECT_EQ(std::get<AutomationParseError>(longPage).reason(), "unknown page \"" + std::string(200, 'p') + "...\"");
}

}  // namespace
}  // namespace quillbox
