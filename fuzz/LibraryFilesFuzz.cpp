// Feeds arbitrary bytes to the readers of the user's libraries and styles:
// dictionary.json and phrases.json (which the user may edit by hand), and the
// style documents of the preferences. Each must read the bytes or refuse them
// with its own error, never crash; the readings must agree with themselves.
// The edits then run on the same files: what they write must read back, and
// an undo must give back what the removal took.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Support/Files/Files.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "Support/Text/CaseMapping.hpp"
#include "QuillboxApp/Libraries/AppCleanupStyles.hpp"
#include "QuillboxApp/Libraries/FilePhrases.hpp"
#include "QuillboxApp/Libraries/FileVocabulary.hpp"
#include "ScratchFolder.hpp"

namespace {

const std::filesystem::path& folder() { return quillbox::fuzz::scratchFolder("quillbox-fuzz"); }

bool holds(const std::vector<quillbox::DictionaryRule>& rules, const quillbox::DictionaryRule& wanted) {
    return std::find(rules.begin(), rules.end(), wanted) != rules.end();
}

// The spelling editor's changes on a library that reads strictly: each one
// refused with the library's own error, or written so that it reads back.
void editorChanges(const quillbox::FileVocabulary& words, const quillbox::DictionaryRule& first) {
    using namespace quillbox;
    const DictionaryRule added("fuzz added", "Fuzz", false);
    const DictionaryRule edited("fuzz edited", "Fuzz", true);
    const DictionaryRule imported("fuzz imported", "Fuzz", false);
    try {
        words.addEntry(added, std::nullopt);
        if (!holds(words.loadEntries(), added)) __builtin_trap();
    } catch (const FileVocabulary::WriteError&) {
    }
    try {
        words.updateEntry({first}, {edited});
        std::vector<DictionaryRule> rules = words.loadEntries();
        if (!holds(rules, edited) || (first != edited && holds(rules, first))) __builtin_trap();
    } catch (const FileVocabulary::WriteError&) {
    }
    try {
        SpellingImportPreview preview = words.importPreview("heard,written\nfuzz imported,Fuzz\n");
        if (preview.canApply()) {
            words.applyImport(preview);
            if (words.loadEntries().back() != imported) __builtin_trap();
        }
    } catch (const FileVocabulary::WriteError&) {
    }
}

void editSpellings(const quillbox::FileVocabulary& words, const std::string& bytes) {
    using namespace quillbox;
    std::vector<DictionaryRule> strict;
    try {
        strict = words.loadEntries();
    } catch (const FileVocabulary::WriteError&) {
        strict.clear();
    }
    if (!strict.empty()) {
        std::vector<FileVocabulary::RemovedEntry> removed = words.removeEntries({strict.back(), strict.front()});
        words.restoreRemoved(removed);
        if (words.loadEntries() != strict) __builtin_trap();
        editorChanges(words, strict.front());
    }
    writeFileAtomically(words.url(), bytes);
    try {
        words.add("fuzz heard", "Fuzz");
        // The entry went into the user's own text, which must still read.
        RulesSnapshot rules = words.currentRules();
        if (!std::holds_alternative<FileVocabulary::Status::Loaded>(words.status().value)) __builtin_trap();
        bool added = std::any_of(rules.begin(), rules.end(), [](const DictionaryRule& rule) {
            return rule.written == "Fuzz" && text::lowercased(rule.heard) == "fuzz heard";
        });
        if (!added || !words.remove("fuzz heard")) __builtin_trap();
    } catch (const FileVocabulary::WriteError&) {
    }
    writeFileAtomically(words.url(), bytes);
}

// The phrase editor's save, replace and delete on a library that reads: each
// change is refused with the library's own error and leaves the file as the
// step before left it, or is written so that it reads back.
void editPhrases(quillbox::FilePhrases& library, const std::vector<quillbox::Snippet>& snippets) {
    using namespace quillbox;
    const Snippet saved("fuzz trigger", "Fuzz");
    const Snippet replaced("fuzz trigger", "Fuzz again");
    std::vector<Snippet> expected = snippets;
    try {
        library.save(saved, std::nullopt);
        expected.push_back(saved);
        if (library.reload() != expected) __builtin_trap();
        library.save(replaced, saved);
        expected.back() = replaced;
        if (library.reload() != expected) __builtin_trap();
        library.delete_(replaced);
        expected.pop_back();
        if (library.reload() != snippets) __builtin_trap();
    } catch (const FilePhrases::Failure&) {
        if (library.reload() != expected) __builtin_trap();
    }
}

void readLibraries(const std::string& bytes) {
    using namespace quillbox;
    std::filesystem::path spellings = folder() / "dictionary.json";
    std::filesystem::path phrases = folder() / "phrases.json";
    writeFileAtomically(spellings, bytes);
    writeFileAtomically(phrases, bytes);

    FileVocabulary words(spellings);
    RulesSnapshot rules = words.currentRules();
    FileVocabulary::Status status = words.status();
    if (auto* loaded = std::get_if<FileVocabulary::Status::Loaded>(&status.value)) {
        if (loaded->count != static_cast<std::int64_t>(rules.size())) __builtin_trap();
    } else if (!rules.empty()) {
        __builtin_trap();
    }
    try {
        std::vector<DictionaryRule> strict = words.loadEntries();
        // What the strict reading accepts, the lenient one reads the same.
        if (strict != rules) __builtin_trap();
    } catch (const FileVocabulary::WriteError&) {
    }

    editSpellings(words, bytes);

    FilePhrases library(phrases);
    try {
        std::vector<Snippet> snippets = library.reload();
        if (FilePhrases::validate(snippets) != snippets) __builtin_trap();
        if (library.currentSnippets() != snippets) __builtin_trap();
        editPhrases(library, snippets);
    } catch (const FilePhrases::Failure&) {
        if (!library.currentSnippets().empty()) __builtin_trap();
    }
}

void readStyles(const std::string& bytes) {
    using namespace quillbox;
    InMemoryPreferences preferences;
    preferences.set(prefs::keys::cleanupAppStyles, PreferenceData{bytes});
    preferences.set(prefs::keys::styleContexts, PreferenceData{bytes});
    StyleContexts contexts = StyleContexts::load(preferences);
    for (StyleContextID id : allCases<StyleContextID>()) (void)contexts.members(id);
    try {
        AppCleanupStyles styles = AppCleanupStyles::load(preferences);
        for (const AppCleanupStyle& entry : styles.entries) {
            (void)styles.level(entry.bundleID, std::nullopt);
        }
        for (const WebsiteCleanupStyle& site : styles.websites) {
            if (AppCleanupStyles::normalizedDomain(site.domain) != site.domain) __builtin_trap();
            (void)styles.style("com.google.Chrome", "www." + site.domain, StyleOptions::formal());
        }
        (void)styles.needsWebsiteLookup();
    } catch (const AppCleanupStyles::ValidationError&) {
    }
    if (std::optional<std::string> domain = AppCleanupStyles::normalizedDomain(bytes)) {
        if (AppCleanupStyles::normalizedDomain(*domain) != domain) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    readLibraries(bytes);
    readStyles(bytes);
    return 0;
}
