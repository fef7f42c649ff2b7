#pragma once

// The driver of the rule-based text pipeline: one raw transcript in, the
// finished text out, with the edits every stage made, the time each stage
// took and a trace of every stage's input and output.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/LexicalTagger/LexicalTagger.hpp"
#include "Support/Time/Time.hpp"
#include "QuillboxCore/TextPipeline/BlendStage.hpp"
#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"
#include "QuillboxCore/TextPipeline/SpokenNumberFormatter.hpp"
#include "QuillboxCore/TextPipeline/StyleStage.hpp"

namespace quillbox {

// The switches of one run. The style stage has no switch: it runs whenever
// `style` is not the formal style.
struct TextPipelineOptions {
    bool fillers = false;
    bool spokenCommands = false;
    bool selfCorrection = false;
    bool countedLists = false;
    bool notation = false;
    bool numbers = false;
    bool dictionary = false;  // also lets saved spellings protect words and phrases in other stages
    bool snippets = false;    // also lets snippets protect words and phrases in other stages
    bool blend = false;
    bool whitespace = false;
    bool profanity = false;  // only with the formal style
    StyleOptions style = StyleOptions::formal();

    // Every switch on, formal style.
    static TextPipelineOptions all();
    // Every switch off, formal style: the text passes untouched.
    static TextPipelineOptions none();

    bool operator==(const TextPipelineOptions&) const = default;
};

struct TextPipelineInput {
    std::string text;
    std::vector<DictionaryRule> dictionary;
    std::vector<Snippet> snippets;
    std::optional<InsertionContext> context = std::nullopt;
    Instant now{};  // the moment date placeholders show
    std::optional<std::string> clipboard = std::nullopt;
    TextPipelineOptions options;
    std::vector<std::string> protectedPhrases;  // phrases the profanity stage must not touch
    std::vector<std::string> protectedWords;    // words the profanity stage must not touch
};

struct TextPipelineResult {
    std::string text;
    std::vector<EditOp> edits;                // in stage order, then in the order each stage made them
    std::map<std::string, double> stageMillis;  // per stage name, summed over stages sharing one; only stages that ran
    std::vector<std::string> notes;           // in stage order

    bool operator==(const TextPipelineResult&) const = default;
};

// An immutable value: build it once and run it from any number of threads.
class TextPipeline {
public:
    static constexpr std::string_view whitespaceStageName = "whitespace";
    static constexpr std::string_view styleStageName = "style";

    // One stage that ran: the name it was timed under, its input and output
    // texts and its edits.
    struct StageTrace {
        std::string stage;
        std::string input;
        std::string output;
        std::vector<EditOp> edits;

        bool operator==(const StageTrace&) const = default;
    };

    struct TracedResult {
        TextPipelineResult result;
        std::vector<StageTrace> trace;  // one record per stage that ran, in run order

        bool operator==(const TracedResult&) const = default;
    };

    // Null stands for SpokenNumberFormatter; an empty date formatter for the
    // snippet stage's default; a null tagger for one that knows no word.
    // `dateFormatter` and `lexicalTagger` must be safe to call from any thread.
    TextPipeline(std::shared_ptr<const NumberFormatting> numberFormatter, DateFormatter dateFormatter,
                 std::shared_ptr<const LexicalTagger> lexicalTagger);

    const NumberFormatting& numberFormatter() const { return *numberFormatter_; }
    const DateFormatter& dateFormatter() const { return dateFormatter_; }
    const std::shared_ptr<const LexicalTagger>& lexicalTagger() const { return lexicalTagger_; }

    // Never fails; the input is not changed.
    TextPipelineResult run(const TextPipelineInput& input) const;
    TracedResult runTraced(const TextPipelineInput& input) const;

    // The text around the caret that the name hints read: the last 600
    // characters before the caret and the first 300 after it, each left out
    // when missing or white space only.
    static std::pair<std::optional<std::string>, std::optional<std::string>> hintContext(
        const std::optional<InsertionContext>& context);

private:
    std::shared_ptr<const NumberFormatting> numberFormatter_;
    DateFormatter dateFormatter_;
    std::shared_ptr<const LexicalTagger> lexicalTagger_;
};

}  // namespace quillbox
