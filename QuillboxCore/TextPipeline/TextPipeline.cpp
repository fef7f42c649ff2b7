/*
 * Sends a transcript through a fixed sequence of optional stages, each working on the text the one
 * before it produced. runTraced chooses the stages from the options and gathers the words and
 * phrases that some of them must leave alone. It passes each stage as a callable to a local Run,
 * which times it, collects its edits and notes and keeps a trace record. All state that changes
 * lives in that Run, so the pipeline object stays untouched, and run is the same work with the
 * trace thrown away.
 */
#include "QuillboxCore/TextPipeline/TextPipeline.hpp"

#include <chrono>

#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "QuillboxCore/TextPipeline/CountedLists.hpp"
#include "QuillboxCore/TextPipeline/FillerRemover.hpp"
#include "QuillboxCore/TextPipeline/NameHints.hpp"
#include "QuillboxCore/TextPipeline/ProfanityRemover.hpp"
#include "QuillboxCore/TextPipeline/SelfCorrection.hpp"
#include "QuillboxCore/TextPipeline/SpokenCommandTable.hpp"
#include "QuillboxCore/TextPipeline/SpokenCommands.hpp"
#include "QuillboxCore/TextPipeline/TechnicalNotation.hpp"
#include "QuillboxCore/TextPipeline/WhitespaceNormalizer.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

namespace {

// Characters of the text before the caret the name hints read, and after it.
constexpr std::size_t hintCharactersBefore = 600;
constexpr std::size_t hintCharactersAfter = 300;

std::optional<std::string> cut(const std::optional<std::string>& text, std::size_t keep, bool fromEnd) {
    if (!text) return std::nullopt;
    const text::GraphemeString characters(*text);
    const std::size_t n = characters.size();
    // std::min keeps the subtraction from wrapping. With 1000 characters and keep = 600 the end
    // part is 400 to 1000; with 200 characters it starts at 0.
    std::string kept(fromEnd ? characters.utf8(n - std::min(n, keep), n) : characters.utf8(0, std::min(n, keep)));
    // The test is on the kept part, so a long text whose nearest characters are all white space
    // also gives nothing.
    if (text::trimWhiteSpace(kept).empty()) return std::nullopt;
    return kept;
}

// Holds the text as it stands between stages and everything recorded so far. take() moves all of
// it out and must come last.
class Run {
public:
    explicit Run(std::string text) : current_(std::move(text)) {}

    const std::string& current() const { return current_; }

    // Times `stage` (which builds and applies a stage to the current text)
    // under `name` and records what it did.
    template <class Stage>
    void step(std::string_view name, Stage&& stage) {
        // Only work inside the callable is timed. Stages built before the call to step, such as
        // the snippet expander, do not have their construction counted.
        const auto started = std::chrono::steady_clock::now();
        // The view points into current_, which is not replaced until finish runs, after the stage
        // has returned.
        StageResult result = stage(std::string_view(current_));
        const auto elapsed = std::chrono::steady_clock::now() - started;
        finish(name, elapsed, std::move(result));
    }

    TextPipeline::TracedResult take() && {
        result_.text = std::move(current_);
        return {std::move(result_), std::move(trace_)};
    }

private:
    void finish(std::string_view name, std::chrono::steady_clock::duration elapsed, StageResult result) {
        // A new name starts at zero, so stages that share a name add up.
        result_.stageMillis[std::string(name)] += std::chrono::duration<double, std::milli>(elapsed).count();
        result_.edits.insert(result_.edits.end(), result.edits.begin(), result.edits.end());
        result_.notes.insert(result_.notes.end(), result.notes.begin(), result.notes.end());
        // The order matters: the edits were copied into the result above and may now be moved, and
        // current_ is still this stage's input until the next line replaces it.
        trace_.push_back({std::string(name), current_, result.text, std::move(result.edits)});
        current_ = std::move(result.text);
    }

    std::string current_;
    TextPipelineResult result_;
    std::vector<TextPipeline::StageTrace> trace_;
};

bool blank(std::string_view text) { return text::trimWhiteSpace(text).empty(); }

}  // namespace

TextPipelineOptions TextPipelineOptions::all() {
    // The values are positional and must follow the order of the fields: one true for each switch,
    // then the style. A new switch needs a value here too.
    return {true, true, true, true, true, true, true, true, true, true, true, StyleOptions::formal()};
}

TextPipelineOptions TextPipelineOptions::none() { return {}; }

TextPipeline::TextPipeline(std::shared_ptr<const NumberFormatting> numberFormatter, DateFormatter dateFormatter,
                           std::shared_ptr<const LexicalTagger> lexicalTagger)
    : numberFormatter_(std::move(numberFormatter)),
      dateFormatter_(std::move(dateFormatter)),
      lexicalTagger_(std::move(lexicalTagger)) {
    // Nulls are replaced once here, because the accessor and the number stage dereference the
    // formatter without a check.
    if (!numberFormatter_) numberFormatter_ = std::make_shared<SpokenNumberFormatter>();
    if (!lexicalTagger_) lexicalTagger_ = std::make_shared<NullLexicalTagger>();
}

std::pair<std::optional<std::string>, std::optional<std::string>> TextPipeline::hintContext(
    const std::optional<InsertionContext>& context) {
    if (!context) return {std::nullopt, std::nullopt};
    return {cut(context->before, hintCharactersBefore, true), cut(context->after, hintCharactersAfter, false)};
}

TextPipelineResult TextPipeline::run(const TextPipelineInput& input) const { return runTraced(input).result; }

TextPipeline::TracedResult TextPipeline::runTraced(const TextPipelineInput& input) const {
    const TextPipelineOptions& options = input.options;
    // The comparison includes the style, so a run with every switch off but another style still
    // goes on to the style stage. It comes before the blank test, so with these options white
    // space is returned as it came.
    if (options == TextPipelineOptions::none()) return {{input.text, {}, {}, {}}, {}};
    if (blank(input.text)) return {};

    // What the saved spellings and the snippets bring when their switches are on.
    const std::vector<DictionaryRule> noRules;
    const std::vector<Snippet> noSnippets;
    const std::vector<DictionaryRule>& rules = options.dictionary ? input.dictionary : noRules;
    const std::vector<Snippet>& snippets = options.snippets ? input.snippets : noSnippets;
    // Both sides of each rule and snippet, the heard form as well as the written one. writtenTexts
    // below gives only what those stages can put into the text.
    const auto spellingPhrases = [&] {
        std::vector<std::string> phrases;
        for (const DictionaryRule& rule : rules) {
            phrases.push_back(rule.heard);
            phrases.push_back(rule.written);
        }
        for (const Snippet& snippet : snippets) {
            phrases.push_back(snippet.trigger);
            phrases.push_back(snippet.expansion);
        }
        return phrases;
    };
    const auto writtenTexts = [&] {
        std::vector<std::string> texts;
        for (const DictionaryRule& rule : rules) texts.push_back(rule.written);
        for (const Snippet& snippet : snippets) texts.push_back(snippet.expansion);
        return texts;
    };
    // Decides between two stages: profanity needs the formal style and the style stage needs any
    // other, so one run never has both.
    const bool formal = options.style == StyleOptions::formal();

    Run run(input.text);
    if (options.fillers) {
        run.step("filler", [](std::string_view text) { return FillerRemover{}.apply(text); });
    }
    if (options.spokenCommands) {
        run.step(SpokenCommands::stageName,
                 [](std::string_view text) { return SpokenCommands(SpokenCommandTable::entries()).apply(text); });
    }
    if (options.selfCorrection) {
        run.step(SelfCorrection::stageName, [](std::string_view text) { return SelfCorrection{}.apply(text); });
    }
    if (options.countedLists) {
        run.step(CountedLists::stageName, [](std::string_view text) { return CountedLists{}.apply(text); });
    }
    if (options.notation) {
        std::vector<std::string> phrases = spellingPhrases();
        const auto [before, after] = hintContext(input.context);
        // Hints go after the saved spellings. TechnicalNotation keeps the first spelling for a
        // key, so the user's own entry wins over a name found near the caret.
        for (std::string& hint : nameHints(before, after)) phrases.push_back(std::move(hint));
        // Moving phrases out inside the callable works because step calls it exactly once.
        run.step(TechnicalNotation::stageName,
                 [&](std::string_view text) { return TechnicalNotation(std::move(phrases)).apply(text); });
    }
    if (options.numbers) {
        run.step("number format", [&](std::string_view text) {
            const text::GraphemeString characters = stageCharacters(text);
            // The formatter's spans must count in the characters that stageCharacters gives for
            // this same text.
            return applySpans(numberFormatter_->spans(text), characters, "number format", {});
        });
    }
    // An empty dictionary skips the stage altogether, so it leaves no entry in the trace or the
    // timings. Snippets below work the same way.
    if (options.dictionary && !input.dictionary.empty()) {
        run.step(DictionaryReplacer::stageName,
                 [&](std::string_view text) { return DictionaryReplacer(input.dictionary).apply(text); });
    }
    if (options.snippets && !input.snippets.empty()) {
        const SnippetExpander expander(input.snippets, input.now, input.clipboard, dateFormatter_);
        run.step(SnippetExpander::stageName, [&](std::string_view text) { return expander.apply(text); });
    }
    if (options.profanity && formal) {
        // The dictionary and snippet stages have already run, so what they may have written is
        // added to the caller's protected words and phrases. With their switches off they add
        // nothing.
        std::vector<std::string> sources = input.protectedWords;
        for (std::string& text : writtenTexts()) sources.push_back(std::move(text));
        std::vector<std::string> phrases = input.protectedPhrases;
        for (std::string& phrase : spellingPhrases()) phrases.push_back(std::move(phrase));
        const ProfanityRemover remover(StyleStage::words(sources), std::move(phrases), lexicalTagger_);
        run.step(ProfanityRemover::stageName, [&](std::string_view text) { return remover.apply(text); });
    }
    if (options.blend) {
        const BlendStage blend(input.context, BlendStage::firstWords(writtenTexts()));
        run.step(BlendStage::stageName, [&](std::string_view text) { return blend.apply(text); });
    }
    if (!formal) {
        const StyleStage style(options.style, StyleStage::words(writtenTexts()));
        run.step(styleStageName, [&](std::string_view text) { return style.apply(text); });
    }
    // Runs last so that it also sees the gaps left by the stages before it. It reports no edits,
    // so its changes show only in the trace's input and output texts.
    if (options.whitespace) {
        run.step(whitespaceStageName, [](std::string_view text) {
            return StageResult{WhitespaceNormalizer{}.apply(text), {}, {}};
        });
    }
    return std::move(run).take();
}

}  // namespace quillbox
