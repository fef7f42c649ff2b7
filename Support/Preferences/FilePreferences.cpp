#include "Support/Preferences/FilePreferences.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>

#include "Support/Files/Files.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Paths/Paths.hpp"
#include "Support/Preferences/PreferencesFileFormat.hpp"

namespace quillbox {

namespace fs = std::filesystem;

namespace detail {

namespace {

std::shared_ptr<spdlog::logger> logger() { return Log::category("preferences"); }

// What tells one version of the file from another: a rename gives a new inode,
// an edit in place a new modification time or size.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

enum class StatResult { present, absent, failed };

StatResult identityOf(const fs::path& path, FileIdentity& identity, int& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = errno;
        return error == ENOENT ? StatResult::absent : StatResult::failed;
    }
    identity = {info.st_dev, info.st_ino, info.st_size, static_cast<std::int64_t>(info.st_mtim.tv_sec),
                static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
    return StatResult::present;
}

}  // namespace

class FileDomain final : public PreferenceDomain {
public:
    explicit FileDomain(fs::path path) : path_(std::move(path)) {
        // The watch starts before the first read so that no edit falls between
        // them; the watcher waits for the lock until that read is done.
        std::lock_guard lock(mutex_);
        startWatching();
        readLocked(/*atLaunch=*/true);
    }

    ~FileDomain() override {
        if (watcher_.joinable()) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(stopFd_, &one, sizeof one);
            watcher_.join();
        }
        if (inotifyFd_ >= 0) ::close(inotifyFd_);
        if (stopFd_ >= 0) ::close(stopFd_);
    }

    const fs::path& path() const { return path_; }

    void reloadIfChangedOutside() {
        // The change is announced before the lock is released: the watcher
        // thread and a caller may both look at one edit, and whichever finds
        // the file unchanged must be able to rely on the other's announcement
        // having been queued already. Announcing only queues deliveries.
        std::lock_guard lock(mutex_);
        observers_->announce(readLocked(/*atLaunch=*/false));
    }

protected:
    void persistLocked() override {
        if (blocked_) {
            logger()->warn("change not saved: {} is kept as it was found", path_.string());
            return;
        }
        try {
            writeFileAtomically(path_, encodePreferencesFile(values_), 0600);
            int error = 0;
            FileIdentity identity;
            if (identityOf(path_, identity, error) == StatResult::present)
                lastSeen_ = identity;
            else
                lastSeen_.reset();
            if (saveFailing_) logger()->info("preferences saved to {} again", path_.string());
            saveFailing_ = false;
        } catch (const std::exception& error) {
            // The values stay in memory and the next change writes them all
            // again; a run of failures (a full disk) is told once.
            if (!saveFailing_) logger()->error("could not save preferences to {}: {}", path_.string(), error.what());
            saveFailing_ = true;
        }
    }

    void erasePersistedLocked() override {
        if (blocked_) {
            logger()->warn("removal not saved: {} is kept as it was found", path_.string());
            return;
        }
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
            logger()->error("could not remove {}: {}", path_.string(), std::strerror(errno));
            return;
        }
        lastSeen_.reset();
        try {
            syncDirectory(path_.parent_path());
        } catch (const fs::filesystem_error&) {
        }
    }

private:
    // Reads the file when it is not the version last seen; returns the keys
    // whose values changed.
    std::vector<std::string> readLocked(bool atLaunch) {
        FileIdentity identity;
        int error = 0;
        StatResult found = identityOf(path_, identity, error);
        if (!atLaunch) {
            if (found == StatResult::absent && !lastSeen_) return {};
            if (found == StatResult::present && lastSeen_ == identity) return {};
        }
        if (found == StatResult::absent) return replaceLocked({}, std::nullopt);
        if (found == StatResult::failed) return keepUnreadable(std::strerror(error), std::nullopt);

        std::string text;
        try {
            text = readUserFile(path_, maxPreferencesFileBytes);
        } catch (const UserFileError& failure) {
            switch (failure.rule()) {
            case UserFileError::Rule::missing:
                return replaceLocked({}, std::nullopt);
            case UserFileError::Rule::unreadable:
                return keepUnreadable(failure.code().message(), identity);
            case UserFileError::Rule::notRegular:
            case UserFileError::Rule::tooLarge:
                // A folder, a FIFO or a device in the file's place, or a file
                // far larger than any preferences, is as broken as bad JSON.
                return setAsideBroken(failure.what(), identity);
            }
        }
        // An editor that saves in place truncates the file before it writes:
        // an empty file is one being written. Nothing is taken in or moved
        // aside; the version stays unseen, so the end of the write is read.
        if (text.empty()) return {};
        try {
            return replaceLocked(decodePreferencesFile(text), identity);
        } catch (const PreferencesFormatError& failure) {
            return setAsideBroken(failure.what(), identity);
        }
    }

    // Moves a file that cannot be taken in aside, so that the next save
    // starts a good one; returns the keys whose values changed (none).
    std::vector<std::string> setAsideBroken(const std::string& reason, const FileIdentity& identity) {
        std::string moveFailure;
        std::optional<fs::path> movedTo;
        try {
            movedTo = moveAsideAsCorrupt(path_);
        } catch (const fs::filesystem_error& error) {
            moveFailure = error.code().message();
        } catch (const QuillboxError& error) {
            moveFailure = error.what();
        }
        if (!movedTo) {
            logger()->error("preferences file {} cannot be used ({}) nor moved aside ({}); it is kept and not "
                            "written",
                            path_.string(), reason, moveFailure);
            blocked_ = true;
            lastSeen_ = identity;
            return {};
        }
        logger()->error("preferences file {} cannot be used ({}); moved it aside to {}", path_.string(), reason,
                        movedTo->string());
        blocked_ = false;
        lastSeen_.reset();
        // The values read before stay in force; they are written back at
        // once so that the next launch finds them.
        if (!values_.empty()) persistLocked();
        return {};
    }

    std::vector<std::string> replaceLocked(PreferenceDictionary next, std::optional<FileIdentity> identity) {
        auto changed = changedKeys(values_, next);
        values_ = std::move(next);
        lastSeen_ = identity;
        blocked_ = false;
        return changed;
    }

    std::vector<std::string> keepUnreadable(const std::string& reason, std::optional<FileIdentity> identity) {
        logger()->error("cannot read preferences file {} ({}); it is kept and not written", path_.string(), reason);
        blocked_ = true;
        lastSeen_ = identity;
        return {};
    }

    void startWatching() {
        fs::path folder = path_.parent_path();
        try {
            createPrivateDirectories(folder);
        } catch (const fs::filesystem_error& error) {
            logger()->error("cannot create the preferences folder {}: {}", folder.string(), error.code().message());
            return;
        }
        inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (inotifyFd_ < 0 || stopFd_ < 0 ||
            ::inotify_add_watch(inotifyFd_, folder.c_str(),
                                IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE) < 0) {
            logger()->warn("outside changes of {} are not followed: {}", path_.string(), std::strerror(errno));
            return;
        }
        watcher_ = std::thread([this] { watch(); });
    }

    void watch() {
        const std::string name = path_.filename().string();
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                logger()->error("preferences watcher stopped: {}", std::strerror(errno));
                return;
            }
            if (fds[1].revents != 0) return;
            bool relevant = false;
            for (;;) {
                ssize_t count = ::read(inotifyFd_, buffer, sizeof buffer);
                if (count <= 0) break;
                for (char* cursor = buffer; cursor < buffer + count;) {
                    auto* event = reinterpret_cast<inotify_event*>(cursor);
                    if ((event->mask & IN_Q_OVERFLOW) || (event->len > 0 && name == event->name)) relevant = true;
                    cursor += sizeof(inotify_event) + event->len;
                }
            }
            if (!relevant) continue;
            try {
                reloadIfChangedOutside();
            } catch (const std::exception& error) {
                logger()->error("cannot follow a change of {}: {}", path_.string(), error.what());
            }
        }
    }

    const fs::path path_;
    // The version of the file that values_ reflect; none when there is no file.
    std::optional<FileIdentity> lastSeen_;
    // Set while the file holds something we could not take in; it is never
    // overwritten or removed then.
    bool blocked_ = false;
    // The last save failed: the values in memory are newer than the file.
    bool saveFailing_ = false;
    int inotifyFd_ = -1;
    int stopFd_ = -1;
    std::thread watcher_;
};

namespace {

// The file a domain reads, writes and moves aside, which also tells the
// stores on one file apart. The folder is resolved; a symlink in the file's
// place is followed only to a regular file kept elsewhere. A link to anything
// else (a device, a FIFO, a folder) stays the domain's file, so that a broken
// file set aside is the link in the preferences folder, never its target.
fs::path domainPath(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    absolute = absolute.lexically_normal();
    fs::path folder = fs::weakly_canonical(absolute.parent_path(), error);
    if (error) folder = absolute.parent_path();
    fs::path file = folder / absolute.filename();
    if (fs::is_symlink(file, error) && fs::is_regular_file(file, error)) {
        fs::path target = fs::canonical(file, error);
        if (!error) return target;
    }
    return file;
}

std::shared_ptr<FileDomain> openDomain(const fs::path& path) {
    static std::mutex mutex;
    static std::map<fs::path, std::weak_ptr<FileDomain>> domains;
    fs::path key = domainPath(path);
    std::lock_guard lock(mutex);
    std::erase_if(domains, [](const auto& entry) { return entry.second.expired(); });
    if (auto existing = domains[key].lock()) return existing;
    auto domain = std::make_shared<FileDomain>(key);
    domains[key] = domain;
    return domain;
}

}  // namespace

}  // namespace detail

fs::path FilePreferences::defaultPath() { return Paths::application(Paths::Base::config) / "preferences.json"; }

FilePreferences::FilePreferences() : FilePreferences(defaultPath()) {}

FilePreferences::FilePreferences(const fs::path& path) : FilePreferences(path, path.parent_path() / "suites") {}

FilePreferences::FilePreferences(const fs::path& path, fs::path suitesFolder)
    : DomainPreferences(detail::openDomain(path)), suitesFolder_(std::move(suitesFolder)) {}

std::unique_ptr<Preferences> FilePreferences::suite(std::string_view name) const {
    validateSuiteName(name);
    return std::unique_ptr<Preferences>(
        new FilePreferences(suitesFolder_ / (std::string(name) + ".json"), suitesFolder_));
}

detail::FileDomain& FilePreferences::fileDomain() const { return static_cast<detail::FileDomain&>(*domain_); }

const fs::path& FilePreferences::path() const { return fileDomain().path(); }

void FilePreferences::reloadIfChangedOutside() { fileDomain().reloadIfChangedOutside(); }

}  // namespace quillbox
