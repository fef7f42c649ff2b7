#pragma once

// "Recent Takes": a submenu whose first line sums up today's dictation and
// whose further items are the five newest takes (choosing one copies its
// text); and "Saved Recordings": the dictations whose audio survived a
// failure or an interruption, twenty at a time, each offered for recovery.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/History/DictationRecovery.hpp"
#include "QuillboxCore/History/StatsQueries.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Time/Time.hpp"
#include "QuillboxApp/MenuBar/MenuSection.hpp"

Q_DECLARE_METATYPE(quillbox::RecoverableDictation)

namespace quillbox {

class CrashRecovery;
class TranscriptStore;

class HistoryMenuSection final : public MenuSection {
public:
    // `onError` hears nothing after a good refresh, the message after a
    // failed one; `copy` puts a take's text where the user can paste it.
    HistoryMenuSection(std::shared_ptr<TranscriptStore> store, std::function<Instant()> now,
                       std::function<void(std::optional<std::string>)> onError,
                       std::function<void(const std::string&)> copy);

    // ["Recent Takes"] once there is a take to show, else nothing.
    std::vector<std::shared_ptr<MenuItem>> items() override;
    void refresh() override;

    // "No dictations yet", else "1240 words today · 96 WPM · 3 day streak".
    static std::string statsLine(const StatsSummary& summary);
    // The text on one line, cut to at most `limit` characters at a word.
    static std::string preview(const std::string& text, std::size_t limit);
    // A take's entry: its preview of 50, with "…" when that cut the text.
    static std::string entryTitle(const std::string& text);

    const std::shared_ptr<MenuItem> statsItem;
    const std::shared_ptr<MenuItem> parent;
    const std::vector<std::shared_ptr<MenuItem>>& recentItems() const { return recentItems_; }

private:
    std::shared_ptr<TranscriptStore> store_;
    std::function<Instant()> now_;
    std::function<void(std::optional<std::string>)> onError_;
    std::function<void(const std::string&)> copy_;
    std::vector<std::shared_ptr<MenuItem>> recentItems_;
};

class SavedRecordingsMenuSection final : public MenuSection,
                                         public std::enable_shared_from_this<SavedRecordingsMenuSection> {
public:
    using Load = std::function<Task<std::vector<RecoverableDictation>>()>;
    // What the section asks of crash recovery.
    struct Recovery {
        std::function<bool()> isRecovering;
        std::function<void(RecoverableDictation)> offerSaved;
        Load savedRecordings;
        // Over the application's crash recovery (held weakly).
        static Recovery over(const std::shared_ptr<CrashRecovery>& recovery);
    };
    static constexpr std::size_t pageSize = 20;

    // Without `load`, the recovery's saved recordings are loaded.
    static std::shared_ptr<SavedRecordingsMenuSection> create(Executor& main, Recovery recovery,
                                                              std::function<bool()> canRecover, Load load);

    std::vector<std::shared_ptr<MenuItem>> items() override { return {parent}; }
    // The recording items are enabled while a recovery may start.
    void refresh() override;
    // A new load; only the newest one's result is shown.
    void reload();
    void rebuild();
    void older();
    void newer();

    const std::shared_ptr<MenuItem> parent;
    const std::shared_ptr<Menu> submenu;
    std::size_t page() const { return page_; }
    const std::vector<RecoverableDictation>& saved() const { return saved_; }
    bool loading() const { return loading_; }

    // The title of one recording: its start in the user's locale (short
    // date, short time) and its length.
    static std::string title(const RecoverableDictation& recording);

private:
    SavedRecordingsMenuSection(Executor& main, Recovery recovery, std::function<bool()> canRecover, Load load);
    static Task<void> runLoad(std::weak_ptr<SavedRecordingsMenuSection> weak, Load load, std::uint64_t generation);
    void showOnly(const std::string& title);
    void select(MenuItem& item);

    Executor& main_;
    Recovery recovery_;
    std::function<bool()> canRecover_;
    Load load_;
    std::vector<RecoverableDictation> saved_;
    std::size_t page_ = 0;
    std::uint64_t generation_ = 0;
    bool loading_ = false;
};

}  // namespace quillbox
