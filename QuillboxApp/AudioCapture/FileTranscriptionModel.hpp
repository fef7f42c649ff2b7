#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuillboxCore/Speech/AudioFileTranscription.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Observable/Observable.hpp"

namespace quillbox {

// What the "Transcribe Audio File" window shows: one audio file the user
// chose, its one transcription job, and the raw transcript it produced (no
// trimming, no text pipeline, no cleanup). Lives on the main thread; make it
// with std::make_shared (its job task holds it weakly, so a discarded model
// ends the task without touching it).
class FileTranscriptionModel : public std::enable_shared_from_this<FileTranscriptionModel> {
public:
    enum class State { idle, preparing, transcribing, cancelling, finished, empty, cancelled, failed };

    // Builds the job for one file; throws when none can be made now (an
    // AudioFileError keeps its own text, anything else means the engine is
    // not ready).
    using MakeJob = std::function<std::shared_ptr<AudioFileTranscription>()>;

    static inline const std::string refusedText = "Finish dictation, recovery or updating before transcribing a file.";
    static inline const std::string notReadyText = "The speech model is not ready. Try again when it has loaded.";
    static inline const std::string failedText = "Transcription failed. Your original file is unchanged.";

    Observable<State> state{State::idle};
    Observable<std::string> text;
    Observable<std::string> filename;
    Observable<std::optional<std::string>> errorMessage;
    Observable<std::optional<std::int64_t>> fileSize;
    Observable<std::optional<double>> duration;
    Observable<std::optional<std::string>> failedFilename;

    // `main` is the executor the model lives on; it must outlive the model's jobs.
    FileTranscriptionModel(MakeJob makeJob, std::function<bool()> canBegin, std::function<void()> activityChanged,
                           std::function<void(const std::string&)> copyText, Executor& main = MainQueue::shared());
    FileTranscriptionModel(const FileTranscriptionModel&) = delete;
    FileTranscriptionModel& operator=(const FileTranscriptionModel&) = delete;

    bool isBusy() const;
    const std::optional<std::filesystem::path>& source() const noexcept { return source_; }

    // Starts transcribing the file; nothing while busy.
    void begin(const std::filesystem::path& file);
    // While busy: moves to cancelling and stops the job's task.
    void cancel();
    // Writes the transcript as UTF-8 atomically. Throws AudioFileError busy,
    // empty or cannotReplaceSource (the destination resolves to the audio
    // file), or the file system's error.
    void save(const std::filesystem::path& destination) const;
    // Puts a text on the clipboard.
    void copyText(const std::string& value) const { copyText_(value); }

private:
    struct Kept {
        std::string text;
        std::string filename;
        std::optional<std::filesystem::path> source;
        std::optional<std::int64_t> fileSize;
        std::optional<double> duration;
    };

    static Task<void> runJob(std::weak_ptr<FileTranscriptionModel> weak,
                             std::shared_ptr<AudioFileTranscription> job, std::filesystem::path file,
                             Executor& main);
    // Moves a job that has decoded its file from preparing to transcribing.
    static Task<void> announceDecoded(std::weak_ptr<FileTranscriptionModel> weak, Executor& main);
    void refuse(const std::filesystem::path& file, std::string message);
    void putPreviousBack();
    void finishJob();

    MakeJob makeJob_;
    std::function<bool()> canBegin_;
    std::function<void()> activityChanged_;
    std::function<void(const std::string&)> copyText_;
    Executor& main_;
    std::optional<std::filesystem::path> source_;
    std::optional<Kept> previous_;
    std::shared_ptr<AudioFileTranscription> job_;
    std::optional<TaskHandle> task_;
};

}  // namespace quillbox
