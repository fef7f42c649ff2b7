/*
 * Keeps one clipboard in memory behind a mutex, so that a test can play both the session and the
 * applications around it. A write, a restore or a copy from elsewhere replaces the items and
 * raises the change count; unless it is a promise, it also drops the pending read callback. That
 * callback runs from readFromElsewhere, while readString returns the same text silently. A
 * scripted refusal or hand-over answer stays in force until it is set again.
 */
#include "Platform/Pasteboard/Fake/FakePasteboard.hpp"

namespace quillbox {

namespace {

std::optional<std::string> textOf(const PasteboardSnapshot& items) {
    if (items.items.empty()) return std::nullopt;
    for (const auto& representation : items.items.front()) {
        if (representation.type == pasteboardPlainTextType) return representation.data;
    }
    return std::nullopt;
}

PasteboardSnapshot itemOf(const std::string& text, const std::vector<PasteboardRepresentation>& extras) {
    // The text goes first, so textOf finds it even when an extra carries the same type.
    std::vector<PasteboardRepresentation> item{{pasteboardPlainTextType, text}};
    item.insert(item.end(), extras.begin(), extras.end());
    return {{std::move(item)}};
}

}  // namespace

std::int64_t FakePasteboard::changeCount() {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

PasteboardSnapshot FakePasteboard::snapshot() {
    std::lock_guard lock(mutex_);
    if (snapshotRefusal_) throw PasteboardSaveError(*snapshotRefusal_);
    return items_;
}

void FakePasteboard::refuseSnapshots(std::optional<std::string> reason) {
    std::lock_guard lock(mutex_);
    snapshotRefusal_ = std::move(reason);
}

void FakePasteboard::restore(const PasteboardSnapshot& snapshot) {
    std::lock_guard lock(mutex_);
    items_ = snapshot;
    onRead_ = nullptr;
    ++changeCount_;
}

void FakePasteboard::writeString(const std::string& text, const std::vector<PasteboardRepresentation>& extras) {
    std::lock_guard lock(mutex_);
    items_ = itemOf(text, extras);
    onRead_ = nullptr;
    ++changeCount_;
}

void FakePasteboard::writePromised(const std::string& text, const std::vector<PasteboardRepresentation>& extras,
                                   std::function<void()> onRead, std::optional<std::int32_t> readerPID) {
    std::lock_guard lock(mutex_);
    items_ = itemOf(text, extras);
    onRead_ = std::move(onRead);
    readerPID_ = readerPID;
    ++changeCount_;
}

std::optional<std::string> FakePasteboard::readString() {
    std::lock_guard lock(mutex_);
    return textOf(items_);
}

bool FakePasteboard::handOver() {
    std::lock_guard lock(mutex_);
    ++handOvers_;
    return handOverAccepted_;
}

void FakePasteboard::copyFromElsewhere(PasteboardSnapshot items) {
    std::lock_guard lock(mutex_);
    items_ = std::move(items);
    onRead_ = nullptr;
    ++changeCount_;
}

std::optional<std::string> FakePasteboard::readFromElsewhere(std::optional<std::int32_t> byPID) {
    std::function<void()> onRead;
    std::optional<std::string> text;
    {
        std::lock_guard lock(mutex_);
        text = textOf(items_);
        // With reader 40 promised, a read by 40 or by nobody in particular takes the callback, and
        // a read by 41 gets the text alone. The callback is copied, not moved, so later reads
        // report again.
        if (!byPID || !readerPID_ || *byPID == *readerPID_) onRead = onRead_;
    }
    // Called after the lock is released: a callback that uses this clipboard would otherwise lock
    // a mutex its own thread already holds.
    if (text && onRead) onRead();
    return text;
}

void FakePasteboard::setHandOverAccepted(bool accepted) {
    std::lock_guard lock(mutex_);
    handOverAccepted_ = accepted;
}

PasteboardSnapshot FakePasteboard::contents() const {
    std::lock_guard lock(mutex_);
    return items_;
}

int FakePasteboard::handOvers() const {
    std::lock_guard lock(mutex_);
    return handOvers_;
}

}  // namespace quillbox
