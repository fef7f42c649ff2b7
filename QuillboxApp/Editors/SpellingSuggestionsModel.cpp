/*
 * Keeps a list of suggestions up to date from the store's recent takes and carries out what the
 * user picks. A refresh posts reload() to the main executor; reload() computes on the pool, and
 * the result comes back to the main executor, where it lands in all_. applyDismissals() then
 * publishes what isn't hidden. Accepting or removing writes to the vocabulary, offers an undo and
 * refreshes again. Late callbacks are dropped by numbers compared on arrival (generation_,
 * reloadTicket_, undoTicket_) and by a weak pointer to life_, which expires with the model.
 */
#include "QuillboxApp/Editors/SpellingSuggestionsModel.hpp"

#include <algorithm>
#include <limits>

#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Json/Json.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {
namespace {

constexpr std::int64_t largestInt = std::numeric_limits<std::int64_t>::max();

// The file is a few hundred bytes; anything far larger is not ours.
constexpr std::size_t maxDismissalFileBytes = 4 * 1024 * 1024;

// All or nothing: missing or malformed JSON, a value that isn't an array, or one element that
// isn't a string gives no terms at all, so ["a", 1] yields an empty list.
std::vector<std::string> boostTermsOf(const std::optional<std::string>& json) {
    if (!json) return {};
    try {
        const Json parsed = parseJson(*json, maxUserJsonDepth);
        if (!parsed.is_array()) return {};
        std::vector<std::string> terms;
        for (const Json& each : parsed) {
            if (!each.is_string()) return {};
            terms.push_back(each.get<std::string>());
        }
        return terms;
    } catch (const std::exception&) {
        return {};
    }
}

bool isInteger(const Json& value) { return value.is_number_integer(); }

}  // namespace

// --- Dismissals --------------------------------------------------------------

DismissedSuggestions DismissedSuggestions::decode(std::string_view bytes) {
    DismissedSuggestions dismissed;
    try {
        const Json parsed = parseJson(bytes, maxUserJsonDepth);
        if (!parsed.is_object() || !parsed.contains("version") || !parsed.contains("counts")) return {};
        const Json& version = parsed["version"];
        const Json& counts = parsed["counts"];
        if (!isInteger(version) || !counts.is_object()) return {};
        // The parser stores integers as signed or unsigned, so each is compared in its own type
        // and a huge unsigned number isn't squeezed into a signed one.
        if (version.is_number_unsigned() ? version.get<std::uint64_t>() != 1 : version.get<std::int64_t>() != 1) return {};
        // Checked in a pass of its own, since one value of the wrong type voids the whole file,
        // while a count out of range costs just its own entry: {"a": 3, "b": -1} keeps a, {"a": 3,
        // "b": "x"} keeps nothing.
        for (const auto& [id, value] : counts.items()) {
            if (!isInteger(value)) return {};
        }
        for (const auto& [id, value] : counts.items()) {
            if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(largestCount)) continue;
            const std::int64_t count = value.get<std::int64_t>();
            if (count < 0 || count > largestCount) continue;
            dismissed.counts[id] = count;
        }
    } catch (const std::exception&) {
        return {};
    }
    return dismissed;
}

std::string DismissedSuggestions::encode() const {
    Json object = Json::object();
    object["version"] = 1;
    Json members = Json::object();
    for (const auto& [id, count] : counts) members[id] = count;
    object["counts"] = std::move(members);
    return dumpJson(object, JsonStyle::compact);
}

// --- The model ---------------------------------------------------------------

SpellingSuggestionsModel::SpellingSuggestionsModel(FileVocabulary& vocabulary, std::shared_ptr<TranscriptStore> store,
                                                   std::optional<std::filesystem::path> dismissedURL, Services services)
    : fetchRecent([](TranscriptStore& from, std::int64_t limit) { return from.recentTakes(limit); }),
      suggest([](const std::vector<SuggestionTake>& takes, const std::vector<DictionaryRule>& rules, int limit,
                 const std::function<bool(const std::string&)>& known, std::stop_token stop) {
          return SpellingSuggester::suggest(takes, rules, {}, limit, known, stop);
      }),
      writes{[&vocabulary](const DictionaryRule& entry) { vocabulary.addEntry(entry, std::nullopt); },
             [&vocabulary](const std::vector<DictionaryRule>& rules) { return vocabulary.removeEntries(rules); },
             [&vocabulary](const std::vector<FileVocabulary::RemovedEntry>& removed) {
                 vocabulary.restoreRemoved(removed);
             }},
      vocabulary_(vocabulary),
      store_(std::move(store)),
      dismissedURL_(dismissedURL ? *dismissedURL : vocabulary.url().parent_path() / "dismissed-suggestions.json"),
      services_(services) {
    // If the read throws, the model still starts, with nothing dismissed.
    try {
        dismissed_ = DismissedSuggestions::decode(readUserFile(dismissedURL_, maxDismissalFileBytes));
    } catch (const std::exception&) {
        dismissed_ = {};
    }
}

// Asks a running computation to stop but doesn't wait for it. A job still on the pool goes on
// using the vocabulary and the main executor through plain pointers, so both must outlive that
// job, not just the model.
SpellingSuggestionsModel::~SpellingSuggestionsModel() {
    stopComputation();
    undoTimer_.reset();
}

void SpellingSuggestionsModel::setStore(std::shared_ptr<TranscriptStore> store) {
    if (store == store_) return;
    store_ = std::move(store);
    if (active_) refresh();
}

std::vector<SpellingSuggestion> SpellingSuggestionsModel::likely() const {
    std::vector<SpellingSuggestion> out;
    for (const SpellingSuggestion& each : suggestions.get())
        if (each.confidence > 0.5) out.push_back(each);
    return out;
}

// The negated test, unlike <= 0.5, makes this the exact complement of likely(): each suggestion is
// in one of the two lists, even if its confidence is NaN.
std::vector<SpellingSuggestion> SpellingSuggestionsModel::maybe() const {
    std::vector<SpellingSuggestion> out;
    for (const SpellingSuggestion& each : suggestions.get())
        if (!(each.confidence > 0.5)) out.push_back(each);
    return out;
}

// A count of 3 gives max(6, 4) = 6, and 0 gives max(0, 1) = 1, where doubling alone would stay at
// 0. The limits are tested before the arithmetic, because signed overflow is undefined.
std::int64_t SpellingSuggestionsModel::threshold(std::int64_t count) {
    const std::int64_t doubled = count > largestInt / 2 ? largestInt : 2 * count;
    const std::int64_t next = count == largestInt ? largestInt : count + 1;
    return std::max(doubled, next);
}

std::vector<SuggestionTake> SpellingSuggestionsModel::takesOf(const std::vector<DictationRecord>& records) {
    std::vector<SuggestionTake> takes;
    for (const DictationRecord& record : records) {
        if (record.isSecure.value_or(false)) continue;
        if (!record.rawText || !record.finalText) continue;
        if (text::trimWhiteSpace(*record.finalText).empty()) continue;
        // startedAt is taken as seconds since the system clock's epoch; the fraction survives down
        // to the clock's own tick.
        const auto date = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(record.startedAt)));
        takes.push_back({record.id, *record.rawText, *record.finalText, boostTermsOf(record.boostTermsAppliedJson),
                         record.appName, date});
    }
    return takes;
}

void SpellingSuggestionsModel::activate() {
    if (active_) return;
    active_ = true;
    startReload();
}

// Moves both numbers on, so a reload still queued and a result still on its way are dropped when
// they arrive. The suggestions last published stay.
void SpellingSuggestionsModel::deactivate() {
    if (!active_) return;
    active_ = false;
    ++generation_;
    ++reloadTicket_;
    stopComputation();
    endUndo();
}

void SpellingSuggestionsModel::refresh() {
    if (!active_) return;
    startReload();
}

void SpellingSuggestionsModel::spellingsChanged() {
    endUndo();
    refresh();
}

void SpellingSuggestionsModel::startReload() {
    // Cancels the reload still waiting to start, and the computation of the last.
    const std::uint64_t ticket = ++reloadTicket_;
    stopComputation();
    // Posting lets a burst of refreshes collapse into one: of tickets 5, 6 and 7 queued in a row,
    // only 7 still matches when it runs. The weak pointer has to be tested first, as reading
    // reloadTicket_ touches the model.
    services_.main.post([weak = std::weak_ptr<Life>(life_), this, ticket] {
        if (weak.expired() || ticket != reloadTicket_) return;
        reload();
    });
}

void SpellingSuggestionsModel::stopComputation() {
    if (computation_) computation_->request_stop();
    computation_.reset();
}

void SpellingSuggestionsModel::reload() {
    if (!store_) {
        all_.clear();
        applyDismissals();
        return;
    }
    const std::uint64_t stamp = ++generation_;
    const std::uint64_t ticket = reloadTicket_;
    stopComputation();
    std::stop_source stop;
    computation_ = stop;
    // The job works on copies made here, so replacing fetchRecent, suggest or isKnownWord later
    // affects the next reload, not this one. It must not read members on the pool: takesOf and the
    // limits are static, and the model pointer is just carried along to the main executor.
    services_.pool.post([fetch = fetchRecent, suggester = suggest, store = store_, vocabulary = &vocabulary_, known = isKnownWord,
                         token = stop.get_token(), main = &services_.main, weak = std::weak_ptr<Life>(life_), this,
                         stamp, ticket] {
        std::optional<std::vector<SpellingSuggestion>> result;
        try {
            const std::vector<DictationRecord> records = fetch(*store, recentLimit);
            const std::vector<DictionaryRule> rules = vocabulary->loadEntries();
            if (!token.stop_requested()) {
                auto found = suggester(takesOf(records), rules, suggestionLimit, known, token);
                if (!token.stop_requested()) result = std::move(found);
            }
        } catch (const std::exception&) {
            result.reset();
        }
        main->post([weak, this, token, stamp, ticket, result = std::move(result)]() mutable {
            if (weak.expired() || token.stop_requested() || stamp != generation_ || ticket != reloadTicket_) return;
            computation_.reset();
            // No value means the work failed, and the earlier suggestions stay; an empty list is a
            // real answer and replaces them.
            if (!result) return;
            all_ = std::move(*result);
            applyDismissals();
        });
    });
}

// Filters all_ afresh each time and leaves it whole, so a dismissal needs no new computation. A
// suggestion dismissed at 3 stays hidden at 5 sightings and returns at 6.
void SpellingSuggestionsModel::applyDismissals() {
    std::vector<SpellingSuggestion> kept;
    for (const SpellingSuggestion& each : all_) {
        const auto found = dismissed_.counts.find(each.id());
        if (found == dismissed_.counts.end() || each.count >= threshold(found->second)) kept.push_back(each);
    }
    if (kept != suggestions.get()) suggestions.set(std::move(kept));
}

// Adds one rule per heard form but treats them as one change: if the third fails, the first two
// are taken out again.
void SpellingSuggestionsModel::accept(const SpellingSuggestion& suggestion) {
    if (suggestion.kind == SuggestionKind::removeHazard) return;
    const std::string written(text::trimWhiteSpace(suggestion.written));
    std::vector<DictionaryRule> added;
    for (const std::string& heard : suggestion.heardForms) {
        DictionaryRule entry(text::collapsedWhiteSpace(heard), written, false);
        try {
            writes.addEntry(entry);
            added.push_back(entry);
        } catch (const std::exception& failure) {
            bool rolledBack = true;
            // Each rule is removed in its own try, so one failure doesn't end the rollback for the
            // others.
            for (const DictionaryRule& rule : added) {
                try {
                    writes.removeEntries({rule});
                } catch (const std::exception&) {
                    rolledBack = false;
                }
            }
            error.set(std::string(failure.what()));
            if (!rolledBack) {
                // The library keeps rules nobody shows: let the page show it as it is.
                onRulesChanged();
                refresh();
            }
            return;
        }
    }
    finishChange(suggestion, {"Added " + suggestion.written + ".", Undo::Added(added)});
}

void SpellingSuggestionsModel::removeHazards(const SpellingSuggestion& suggestion) {
    if (suggestion.kind != SuggestionKind::removeHazard || suggestion.hazardRules.empty()) return;
    std::vector<FileVocabulary::RemovedEntry> removed;
    try {
        removed = writes.removeEntries(suggestion.hazardRules);
    } catch (const FileVocabulary::WriteError& failure) {
        if (failure.kind() == FileVocabulary::WriteError::Kind::changed) {
            error.set(std::string("That spelling changed. Refreshing suggestions."));
            refresh();
        } else {
            error.set(std::string(failure.what()));
        }
        return;
    } catch (const std::exception& failure) {
        error.set(std::string(failure.what()));
        return;
    }
    std::vector<std::string> heard;
    for (const DictionaryRule& rule : suggestion.hazardRules) heard.push_back(rule.heard);
    finishChange(suggestion, {"Removed " + text::joined(heard, ", ") + ".", Undo::Removed(removed)});
}

// Drops the handled suggestion from all_ so that it vanishes now, not after the reload. It calls
// refresh() and not spellingsChanged(), which would withdraw the offer just made; for the same
// reason onRulesChanged mustn't lead back to spellingsChanged().
void SpellingSuggestionsModel::finishChange(const SpellingSuggestion& handled, Undo offer) {
    error.set(std::nullopt);
    // Copied first, because handled may refer into the suggestions list that applyDismissals()
    // replaces.
    const std::string id = handled.id();
    std::erase_if(all_, [&id](const SpellingSuggestion& each) { return each.id() == id; });
    applyDismissals();
    offerUndo(std::move(offer));
    onRulesChanged();
    refresh();
}

void SpellingSuggestionsModel::offerUndo(Undo offer) {
    undo.set(std::move(offer));
    const std::uint64_t ticket = ++undoTicket_;
    undoTimer_.reset();
    // The timer fires on the scheduler, so it posts to the main executor before touching the
    // model. Resetting the timer can't call back a post already queued; the ticket keeps that one
    // from clearing a newer offer.
    undoTimer_ = services_.scheduler.schedule(
        undoLifetime, [weak = std::weak_ptr<Life>(life_), main = &services_.main, this, ticket] {
            main->post([weak, this, ticket] {
                if (weak.expired() || ticket != undoTicket_) return;
                undoTimer_.reset();
                undo.set(std::nullopt);
            });
        });
}

void SpellingSuggestionsModel::endUndo() {
    ++undoTicket_;
    undoTimer_.reset();
    undo.set(std::nullopt);
}

void SpellingSuggestionsModel::undoLastChange() {
    const std::optional<Undo> offer = undo.get();
    if (!offer) return;
    try {
        if (const auto* added = std::get_if<Undo::Added>(&offer->action)) writes.removeEntries(*added);
        else writes.restoreRemoved(std::get<Undo::Removed>(offer->action));
    } catch (const FileVocabulary::WriteError& failure) {
        using Kind = FileVocabulary::WriteError::Kind;
        // These two kinds mean the undo no longer fits the library, so the offer goes. After
        // another failure it stays up, and the user can try again until the timer ends it.
        if (failure.kind() != Kind::staleUndo && failure.kind() != Kind::changed) {
            error.set(std::string(failure.what()));
            return;
        }
        endUndo();
        error.set(std::string(failure.kind() == Kind::staleUndo
                                  ? "Your saved spellings changed, so this can't be undone."
                                  : "That spelling changed, so Undo left it alone. Refreshing suggestions."));
        refresh();
        return;
    } catch (const std::exception& failure) {
        error.set(std::string(failure.what()));
        return;
    }
    endUndo();
    error.set(std::nullopt);
    onRulesChanged();
    refresh();
}

void SpellingSuggestionsModel::dismiss(const SpellingSuggestion& suggestion) {
    // At least 1 is stored, so a hazard with no sightings stays hidden until it reaches
    // threshold(1) = 2; a stored 0 would bring it back at 1.
    dismissed_.counts[suggestion.id()] = std::max<std::int64_t>(suggestion.count, 1);
    try {
        std::filesystem::create_directories(dismissedURL_.parent_path());
        writeFileAtomically(dismissedURL_, dismissed_.encode());
        error.set(std::nullopt);
    } catch (const std::filesystem::filesystem_error& failure) {
        error.set("Couldn't remember that dismissal: " + failure.code().message());
    } catch (const std::exception& failure) {
        error.set("Couldn't remember that dismissal: " + std::string(failure.what()));
    }
    // Runs even if the write failed: the dismissal then holds for as long as this model lives.
    applyDismissals();
}

}  // namespace quillbox
