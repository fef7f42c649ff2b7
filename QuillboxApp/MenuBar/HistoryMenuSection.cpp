#include "QuillboxApp/MenuBar/HistoryMenuSection.hpp"

#include <cmath>
#include <limits>

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Error.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "QuillboxApp/Cards/DeliveryCard.hpp"
#include "QuillboxApp/Dictation/CrashRecovery.hpp"
#include "QuillboxApp/Support/AppLog.hpp"

namespace quillbox {

namespace {

std::string trimSpacesAndTabs(const text::GraphemeString& text, std::size_t end) {
    std::size_t start = 0;
    while (start < end && text::isSpaceOrTab(text[start])) ++start;
    while (end > start && text::isSpaceOrTab(text[end - 1])) --end;
    return std::string(text.utf8(start, end));
}

}  // namespace

HistoryMenuSection::HistoryMenuSection(std::shared_ptr<TranscriptStore> store, std::function<Instant()> now,
                                       std::function<void(std::optional<std::string>)> onError,
                                       std::function<void(const std::string&)> copy)
    : statsItem(MenuItem::make("")),
      parent(MenuItem::make("Recent Takes")),
      store_(std::move(store)),
      now_(now ? std::move(now) : std::function<Instant()>([] { return Instant::clock::now(); })),
      onError_(std::move(onError)),
      copy_(std::move(copy)) {
    statsItem->enabled = false;
    parent->submenu = std::make_shared<Menu>("Recent Takes");
    refresh();
}

std::vector<std::shared_ptr<MenuItem>> HistoryMenuSection::items() {
    if (recentItems_.empty()) return {};
    return {parent};
}

void HistoryMenuSection::refresh() {
    auto report = [this](std::optional<std::string> message) {
        if (onError_) onError_(std::move(message));
    };
    if (!store_) {
        report("Recent takes are unavailable.");
        return;
    }
    try {
        statsItem->title = statsLine(store_->stats(now_(), TimeZone::current()));
        std::vector<std::shared_ptr<MenuItem>> takes;
        for (const DictationRecord& record : store_->recent(20)) {
            if (takes.size() == 5) break;
            if (record.isSecure.value_or(false)) continue;
            const std::string text = record.finalText.value_or("");
            if (text::trimWhiteSpace(text).empty()) continue;
            auto item = MenuItem::make(entryTitle(text), [this](MenuItem& chosen) {
                if (chosen.representedObject.typeId() == QMetaType::QString && copy_)
                    copy_(chosen.representedObject.toString().toStdString());
            });
            item->representedObject = QString::fromStdString(text);
            item->toolTip = text;
            takes.push_back(std::move(item));
        }
        recentItems_ = std::move(takes);
        report(std::nullopt);
    } catch (...) {
        recentItems_.clear();
        report(errorDescription(std::current_exception()));
    }
    auto menu = std::make_shared<Menu>("Recent Takes");
    menu->addItem(statsItem);
    for (const auto& item : recentItems_) menu->addItem(item);
    parent->submenu = std::move(menu);
}

std::string HistoryMenuSection::statsLine(const StatsSummary& summary) {
    if (summary.wordsToday <= 0 && summary.recentWPM <= 0 && summary.currentStreakDays <= 0)
        return "No dictations yet";
    std::string line = std::to_string(summary.wordsToday) + (summary.wordsToday == 1 ? " word today" : " words today");
    if (summary.recentWPM >= 0.5) line += " · " + std::to_string(std::llround(summary.recentWPM)) + " WPM";
    if (summary.currentStreakDays >= 1) line += " · " + std::to_string(summary.currentStreakDays) + " day streak";
    return line;
}

std::string HistoryMenuSection::entryTitle(const std::string& text) {
    std::string title = preview(text, 50);
    if (title != preview(text, std::numeric_limits<std::size_t>::max())) title += "…";
    return title;
}

std::string HistoryMenuSection::preview(const std::string& text, std::size_t limit) {
    const text::GraphemeString characters(text);
    std::string joined;
    bool pendingSpace = false;
    for (std::string_view character : characters) {
        if (text::isWhiteSpace(character)) {
            pendingSpace = !joined.empty();
            continue;
        }
        if (pendingSpace) joined += ' ';
        pendingSpace = false;
        joined += character;
    }
    const text::GraphemeString line(std::move(joined));
    if (line.size() <= limit) return line.str();
    if (text::isWhiteSpace(line[limit])) return trimSpacesAndTabs(line, limit);
    for (std::size_t i = limit; i > 0; --i) {
        if (line[i - 1] == " ") return std::string(line.utf8(0, i - 1));
    }
    return trimSpacesAndTabs(line, limit);
}

SavedRecordingsMenuSection::Recovery SavedRecordingsMenuSection::Recovery::over(
    const std::shared_ptr<CrashRecovery>& recovery) {
    std::weak_ptr<CrashRecovery> weak = recovery;
    return Recovery{
        .isRecovering =
            [weak] {
                auto held = weak.lock();
                return held && held->isRecovering();
            },
        .offerSaved =
            [weak](RecoverableDictation dictation) {
                if (auto held = weak.lock()) held->offerSaved(std::move(dictation));
            },
        .savedRecordings = [weak]() -> Task<std::vector<RecoverableDictation>> {
            auto held = weak.lock();
            if (!held) co_return std::vector<RecoverableDictation>{};
            Task<std::vector<RecoverableDictation>> loading = held->savedRecordings();
            co_return co_await std::move(loading);
        },
    };
}

std::shared_ptr<SavedRecordingsMenuSection> SavedRecordingsMenuSection::create(Executor& main, Recovery recovery,
                                                                               std::function<bool()> canRecover,
                                                                               Load load) {
    return std::shared_ptr<SavedRecordingsMenuSection>(
        new SavedRecordingsMenuSection(main, std::move(recovery), std::move(canRecover), std::move(load)));
}

SavedRecordingsMenuSection::SavedRecordingsMenuSection(Executor& main, Recovery recovery,
                                                       std::function<bool()> canRecover, Load load)
    : parent(MenuItem::make("Saved Recordings")),
      submenu(std::make_shared<Menu>("Saved Recordings")),
      main_(main),
      recovery_(std::move(recovery)),
      canRecover_(std::move(canRecover)),
      load_(load ? std::move(load) : recovery_.savedRecordings) {
    parent->submenu = submenu;
    submenu->needsUpdate = [this] { reload(); };
    showOnly("Open to load saved recordings");
}

void SavedRecordingsMenuSection::showOnly(const std::string& title) {
    submenu->removeAllItems();
    auto item = MenuItem::make(title);
    item->enabled = false;
    submenu->addItem(std::move(item));
    submenu->changed();
}

void SavedRecordingsMenuSection::reload() {
    const std::uint64_t generation = ++generation_;
    loading_ = true;
    showOnly("Loading saved recordings…");
    spawn(main_, runLoad(weak_from_this(), load_, generation));
}

Task<void> SavedRecordingsMenuSection::runLoad(std::weak_ptr<SavedRecordingsMenuSection> weak, Load load,
                                               std::uint64_t generation) {
    std::vector<RecoverableDictation> loaded;
    std::exception_ptr failure;
    try {
        Task<std::vector<RecoverableDictation>> loading = load();
        loaded = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    auto self = weak.lock();
    if (!self || self->generation_ != generation) co_return;
    self->loading_ = false;
    if (failure) {
        appLog()->error("saved recordings unavailable: {}", errorDescription(failure));
        self->showOnly("Saved recordings unavailable");
        co_return;
    }
    self->saved_ = std::move(loaded);
    const std::size_t last = self->saved_.empty() ? 0 : (self->saved_.size() - 1) / pageSize;
    self->page_ = std::min(self->page_, last);
    self->rebuild();
}

void SavedRecordingsMenuSection::rebuild() {
    if (loading_) return;
    submenu->removeAllItems();
    const std::size_t first = std::min(page_ * pageSize, saved_.size());
    const std::size_t last = std::min(first + pageSize, saved_.size());
    for (std::size_t i = first; i < last; ++i) {
        auto item = MenuItem::make(title(saved_[i]), [this](MenuItem& chosen) { select(chosen); });
        item->representedObject = QVariant::fromValue(saved_[i]);
        submenu->addItem(std::move(item));
    }
    if (saved_.empty()) showOnly("No saved recordings");
    if (page_ > 0) submenu->addItem(MenuItem::make("Newer recordings", [this](MenuItem&) { newer(); }));
    if (last < saved_.size()) submenu->addItem(MenuItem::make("Older recordings", [this](MenuItem&) { older(); }));
    refresh();
    submenu->changed();
}

void SavedRecordingsMenuSection::refresh() {
    const bool enabled = (!canRecover_ || canRecover_()) && !(recovery_.isRecovering && recovery_.isRecovering());
    for (const auto& item : submenu->items) {
        if (item->representedObject.canConvert<RecoverableDictation>()) item->enabled = enabled;
    }
}

void SavedRecordingsMenuSection::older() {
    ++page_;
    rebuild();
}

void SavedRecordingsMenuSection::newer() {
    if (page_ > 0) --page_;
    rebuild();
}

void SavedRecordingsMenuSection::select(MenuItem& item) {
    if (canRecover_ && !canRecover_()) return;
    if (!item.representedObject.canConvert<RecoverableDictation>() || !recovery_.offerSaved) return;
    recovery_.offerSaved(item.representedObject.value<RecoverableDictation>());
}

std::string SavedRecordingsMenuSection::title(const RecoverableDictation& recording) {
    std::string date;
    const std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (format) {
        const auto milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(recording.startedAt.time_since_epoch());
        icu::UnicodeString formatted;
        format->format(static_cast<UDate>(milliseconds.count()), formatted);
        formatted.toUTF8String(date);
    }
    return date + " · " + DeliveryCard::durationText(recording.seconds);
}

}  // namespace quillbox
