/*
 * Decides whether a transcription holds any speech and, when asked to clean it, removes bracketed
 * sound labels and a stray cue at the front. apply first checks the voiced time, then strips the
 * labels, then uses the word timings to find a leading cue, and tests for emptiness last, on the
 * text that is left. Each removal is recorded as an edit, and the helpers share the word lists
 * held by the class.
 */
#include "QuillboxCore/TextPipeline/TranscriptGuard.hpp"

#include <unicode/uchar.h>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "Support/Text/Utf8.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

namespace {

// Text made only of punctuation or symbols, such as "...", counts as holding nothing.
bool holdsLetterOrNumber(std::string_view text) {
    const text::GraphemeString characters(text);
    for (std::string_view c : characters) {
        if (text::isLetter(c) || text::isNumber(c)) return true;
    }
    return false;
}

bool isSpaceSeparatorOrTab(char32_t scalar) {
    return scalar == U'\t' || u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

// The text without space separators (general category Zs) and tabs at either
// end; newlines stay.
std::string_view trimSpaceSeparators(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const text::DecodedScalar decoded = text::decodeUtf8(text, begin);
        if (!isSpaceSeparatorOrTab(decoded.scalar)) break;
        begin += decoded.length;
    }
    // Scans forward and moves end past each scalar that is not blank, so only the blanks after the
    // last one are cut and inner ones stay. For " music  " begin is 1 and end is 6. When all is
    // blank, end stays at begin and the result is empty.
    std::size_t end = begin;
    std::size_t offset = begin;
    while (offset < text.size()) {
        const text::DecodedScalar decoded = text::decodeUtf8(text, offset);
        offset += decoded.length;
        if (!isSpaceSeparatorOrTab(decoded.scalar)) end = offset;
    }
    return text.substr(begin, end - begin);
}

// An empty result means that the character opens no group. The asterisk closes itself.
std::string_view closerOf(std::string_view opener) {
    if (opener == "[") return "]";
    if (opener == "(") return ")";
    if (opener == "*") return "*";
    return {};
}

// Removes the bracketed non-speech labels that open or close the transcript.
std::string stripNonSpeechGroups(const text::GraphemeString& characters, std::vector<EditOp>& edits) {
    const std::size_t n = characters.size();
    // The first and last characters that are not white space (n when none is).
    std::size_t firstVisible = 0;
    while (firstVisible < n && text::isWhiteSpace(characters[firstVisible])) ++firstVisible;
    // Stays at n when nothing is visible.
    std::size_t lastVisible = n;
    for (std::size_t i = n; i > 0; --i) {
        if (!text::isWhiteSpace(characters[i - 1])) {
            lastVisible = i - 1;
            break;
        }
    }

    std::string out;
    out.reserve(characters.utf8().size());
    std::size_t i = 0;
    while (i < n) {
        const std::string_view c = characters[i];
        const std::string_view closer = closerOf(c);
        // A group must stand at the very start or after white space, so the brackets in "f(music)"
        // are copied as text.
        if (closer.empty() || (i != 0 && !text::isWhiteSpace(characters[i - 1]))) {
            out.append(c);
            ++i;
            continue;
        }
        // Stops at the nearest closer, without nesting. If there is none, m reaches n and the
        // opener is kept as an ordinary character.
        std::size_t m = i + 1;
        while (m < n && characters[m] != closer) ++m;
        bool drop = m < n;
        if (drop) {
            const bool opensTranscript = i <= firstVisible;
            // An opening label must be followed by white space or the end, and any other must
            // reach the last visible character. "Hello (applause)" loses its label, while "hello
            // [music] there" and "hello (applause)." keep theirs.
            drop = opensTranscript ? (m + 1 == n || text::isWhiteSpace(characters[m + 1])) : m >= lastVisible;
        }
        if (drop) {
            // Trimmed and lower-cased before the lookup, so "[ Music ]" is found as "music".
            const std::string label = text::lowercased(trimSpaceSeparators(characters.utf8(i + 1, m)));
            drop = TranscriptGuard::nonSpeechLabels().contains(label);
        }
        if (!drop) {
            out.append(c);
            ++i;
            continue;
        }
        edits.push_back(EditOp{std::string(TranscriptGuard::stageName), EditOp::Kind::delete_,
                               std::string(characters.utf8(i, m + 1)), std::nullopt, 0,
                               static_cast<std::int64_t>(i)});
        // The white space after the group goes with it, so "[music] hello" becomes "hello". Space
        // before a closing label stays here and is trimmed in apply.
        i = m + 1;
        while (i < n && text::isWhiteSpace(characters[i])) ++i;
    }
    return out;
}

// The first word when its timing and shape mark it as a cue sound or a stray
// non-word heard before the speech.
const WordTiming* leadingCue(const std::vector<WordTiming>& words) {
    if (words.empty()) return nullptr;
    const WordTiming& first = words.front();
    // Written as positive tests so that a timing that is not a number fails them.
    if (!(first.start < TranscriptGuard::cueWindowSeconds) || !(first.confidence < TranscriptGuard::cueConfidence)) {
        return nullptr;
    }
    const text::GraphemeString characters(text::nfc(first.word));
    std::string letters;
    for (std::string_view c : characters) {
        if (text::isWhiteSpace(c)) return nullptr;
    }
    const text::GraphemeString lowered(text::lowercased(characters.utf8()));
    std::size_t letterCount = 0;
    // Only letters are collected, so "Ding!" is looked up as "ding". A word without letters is not
    // a cue.
    for (std::string_view c : lowered) {
        if (!text::isLetter(c)) continue;
        letters.append(c);
        ++letterCount;
    }
    if (letters.empty()) return nullptr;
    const bool alone = words.size() == 1;
    // Reads the second word, so alone must be ruled out before each call.
    const auto gapFollows = [&] { return words[1].start - first.end >= TranscriptGuard::cueGapSeconds; };
    // A known cue sound may go even when it is the only word; otherwise a long enough gap must
    // follow.
    if (TranscriptGuard::cueSounds().contains(letters)) return alone || gapFollows() ? &first : nullptr;
    // Any other word must have at most three letters, not be a common opener, and have a word
    // after it. "tk" before a gap is a cue, while "four" or a lone "tk" stays.
    if (letterCount > 3 || TranscriptGuard::realOpeners().contains(letters) || alone) return nullptr;
    return gapFollows() ? &first : nullptr;
}

}  // namespace

// Entries must be lower-case letters only, as they are compared with the letters collected in
// leadingCue.
const WordSet& TranscriptGuard::cueSounds() {
    static const WordSet words = {"tink", "ding", "beep", "mm", "hm"};
    return words;
}

const WordSet& TranscriptGuard::realOpeners() {
    static const WordSet words = {
        "i",   "a",   "ok",  "no",  "yes", "hi",  "so",  "we",  "it",  "he",  "she", "is",  "am",  "as",
        "at",  "be",  "by",  "do",  "go",  "if",  "in",  "me",  "my",  "of",  "on",  "or",  "to",  "up",
        "us",  "oh",  "ah",  "hey", "yo",  "the", "and", "but", "can", "did", "for", "get", "had", "has",
        "her", "him", "his", "how", "its", "let", "not", "now", "our", "out", "say", "see", "too", "was",
        "who", "why", "you", "yep", "yup", "nah", "yeah", "are", "all", "any", "off", "one", "two", "six",
        "ten", "new", "old", "end", "add", "ask", "try", "run", "fix", "set", "put", "use", "buy", "pay",
        "yet", "ago", "may", "wow", "ooh", "aha", "ugh", "hmm", "uh",  "um",
    };
    return words;
}

// Entries are lower case and have no brackets or outer blanks, to match the label as
// stripNonSpeechGroups prepares it.
const WordSet& TranscriptGuard::nonSpeechLabels() {
    static const WordSet labels = {
        "blank_audio", "blank audio",      "music",    "silence",    "silent",         "applause",
        "laughter",    "noise",            "noises",   "inaudible",  "background noise", "no speech",
        "static",      "sound",            "sounds",   "cough",      "coughing",       "sighs",
        "typing",      "unintelligible",   "crosstalk", "background music", "music playing",
    };
    return labels;
}

GuardedTranscript TranscriptGuard::apply(const Transcription& transcription, std::optional<double> voicedMs,
                                         bool clean) const {
    // Too little voiced time marks the result as empty whatever the text says, and the text is
    // returned unchanged. When no time is given, this test is skipped.
    if (voicedMs && *voicedMs < minVoicedMs) return {transcription.text, true, {}};
    if (!clean) return {transcription.text, !holdsLetterOrNumber(transcription.text), {}};

    std::vector<EditOp> edits;
    std::string stripped = stripNonSpeechGroups(stageCharacters(transcription.text), edits);

    if (const WordTiming* cue = leadingCue(transcription.words)) {
        // This moves stripped away, so both branches below must give it a value again.
        const text::GraphemeString characters(std::move(stripped));
        const std::size_t n = characters.size();
        std::size_t start = 0;
        while (start < n && text::isWhiteSpace(characters[start])) ++start;
        std::size_t end = start;
        while (end < n && !text::isWhiteSpace(characters[end])) ++end;
        // The timings describe the original words, so the cue is cut only if the remaining text
        // still begins with it. Canonical equivalence lets composed and decomposed accents match.
        if (end > start && text::canonicallyEquivalent(characters.utf8(start, end), cue->word)) {
            stripped = std::string(characters.utf8(end, n));
            edits.push_back(EditOp{std::string(stageName), EditOp::Kind::delete_, cue->word, std::nullopt, -1, 0});
        } else {
            stripped = characters.str();
        }
    }

    std::string trimmed(text::trimWhiteSpace(stripped));
    // Judged after all removals, so a transcript of just "[music]" ends up empty. It must be read
    // before trimmed is moved into the result.
    const bool empty = !holdsLetterOrNumber(trimmed);
    return {std::move(trimmed), empty, std::move(edits)};
}

}  // namespace quillbox
