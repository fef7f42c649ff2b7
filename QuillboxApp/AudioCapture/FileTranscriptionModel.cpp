/*
 * Runs one audio file at a time through a transcription job and publishes the outcome in
 * observable fields. begin asks whether a job may start, sets an earlier transcript aside in
 * previous_, clears the fields and spawns runJob. That coroutine awaits the job, writes the result
 * or the error and ends in finishJob. It holds the model weakly and locks it again after the
 * await, so a model dropped meanwhile is left alone. While isBusy is true, begin does nothing and
 * save throws.
 */
#include "QuillboxApp/AudioCapture/FileTranscriptionModel.hpp"

#include <system_error>

#include "Support/Async/Cancellation.hpp"
#include "Support/Files/Files.hpp"

namespace quillbox {

namespace {

// Only a test: a whitespace-only transcript counts as no speech, but other text is stored with its
// spaces intact.
bool isBlank(const std::string& value) {
    return value.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

// An unreadable size becomes nullopt instead of an exception, so begin can go on without it.
std::optional<std::int64_t> sizeOf(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    return static_cast<std::int64_t>(size);
}

// The path made absolute with every symbolic link resolved (as far as it exists).
std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code error;
    auto result = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
    // The fallback is purely textual: "/a/../b.wav" becomes "/b.wav", with links left unresolved.
    return error ? std::filesystem::absolute(path).lexically_normal() : result;
}

}  // namespace

Task<void> FileTranscriptionModel::announceDecoded(std::weak_ptr<FileTranscriptionModel> weak, Executor& main) {
    // Posting makes the change run on `main`, wherever the step is called. The preparing check
    // keeps a late post from overwriting cancelling or a final state.
    main.post([weak] {
        if (const auto model = weak.lock(); model && model->state.get() == State::preparing)
            model->state.set(State::transcribing);
    });
    co_return;
}

FileTranscriptionModel::FileTranscriptionModel(MakeJob makeJob, std::function<bool()> canBegin,
                                               std::function<void()> activityChanged,
                                               std::function<void(const std::string&)> copyText, Executor& main)
    : makeJob_(std::move(makeJob)),
      canBegin_(std::move(canBegin)),
      activityChanged_(std::move(activityChanged)),
      copyText_(std::move(copyText)),
      main_(main) {}

bool FileTranscriptionModel::isBusy() const {
    const State current = state.get();
    return current == State::preparing || current == State::transcribing || current == State::cancelling;
}

void FileTranscriptionModel::refuse(const std::filesystem::path& file, std::string message) {
    state.set(State::failed);
    failedFilename.set(file.filename().string());
    errorMessage.set(std::move(message));
}

void FileTranscriptionModel::begin(const std::filesystem::path& file) {
    if (isBusy()) return;
    // Refusals leave before the fields below are cleared, so an earlier transcript, its filename
    // and source_ stay in place.
    if (!canBegin_()) return refuse(file, refusedText);
    std::shared_ptr<AudioFileTranscription> job;
    try {
        job = makeJob_();
    } catch (const AudioFileError& error) {
        return refuse(file, error.what());
    } catch (...) {
        return refuse(file, notReadyText);
    }
    if (!job) return refuse(file, notReadyText);
    job_ = job;
    // The snapshot must come before the resets below, which wipe the values it copies.
    const std::string current = text.get();
    if (!current.empty())
        previous_ = Kept{current, filename.get(), source_, fileSize.get(), duration.get()};
    else
        previous_.reset();
    source_ = file;
    filename.set(file.filename().string());
    fileSize.set(sizeOf(file));
    duration.set(std::nullopt);
    failedFilename.set(std::nullopt);
    text.set(std::string());
    errorMessage.set(std::nullopt);
    state.set(State::preparing);
    // Called after the state is set, so a callback that asks isBusy already gets true.
    activityChanged_();
    task_ = spawn(main_, runJob(weak_from_this(), std::move(job), file, main_));
}

Task<void> FileTranscriptionModel::runJob(std::weak_ptr<FileTranscriptionModel> weak,
                                          std::shared_ptr<AudioFileTranscription> job, std::filesystem::path file,
                                          Executor& main) {
    if (weak.expired()) co_return;
    std::optional<AudioFileTranscript> result;
    std::exception_ptr failure;
    try {
        // The step and the job's task are named, not temporaries of the
        // co_await expression: GCC 12 may destroy such temporaries twice.
        AudioFileTranscription::Step decoded = [weak, &main] { return announceDecoded(weak, main); };
        Task<AudioFileTranscript> running = job->run(file, std::move(decoded));
        result = co_await std::move(running);
        // A stop requested while the job was returning still counts: the throw discards the
        // finished result.
        co_await checkCancellation();
    } catch (...) {
        // Stored so that success and failure share one lock of the model and one finishJob.
        failure = std::current_exception();
    }
    const auto model = weak.lock();
    if (!model) co_return;
    if (!failure) {
        model->duration.set(result->durationSeconds);
        model->previous_.reset();
        if (!isBlank(result->transcription.text)) {
            model->text.set(result->transcription.text);
            model->state.set(State::finished);
        } else {
            model->state.set(State::empty);
        }
    } else {
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError&) {
            // A cancelled run does not bring the earlier transcript back; text stays empty, as
            // begin left it.
            model->previous_.reset();
            model->state.set(State::cancelled);
        } catch (const AudioFileError& error) {
            model->putPreviousBack();
            model->state.set(State::failed);
            model->errorMessage.set(std::string(error.what()));
        } catch (...) {
            model->putPreviousBack();
            model->state.set(State::failed);
            model->errorMessage.set(failedText);
        }
    }
    model->finishJob();
}

// Saves the failed file's name before filename is overwritten. With nothing kept, the fields go on
// describing the failed file.
void FileTranscriptionModel::putPreviousBack() {
    failedFilename.set(filename.get());
    if (!previous_) return;
    Kept kept = std::move(*previous_);
    previous_.reset();
    text.set(std::move(kept.text));
    filename.set(std::move(kept.filename));
    source_ = std::move(kept.source);
    fileSize.set(kept.fileSize);
    duration.set(kept.duration);
}

void FileTranscriptionModel::finishJob() {
    // The job and its handle go before the callback, which therefore finds the model ready for
    // another begin.
    job_.reset();
    task_.reset();
    activityChanged_();
}

void FileTranscriptionModel::cancel() {
    if (!isBusy()) return;
    state.set(State::cancelling);
    // This is a request: the state stays cancelling until runJob resumes and sets the final one.
    if (task_) task_->requestStop();
}

void FileTranscriptionModel::save(const std::filesystem::path& destination) const {
    if (isBusy()) throw AudioFileError::busy();
    const std::string transcript = text.get();
    if (transcript.empty()) throw AudioFileError::empty();
    // Comparing resolved paths also catches a relative path or a symbolic link that leads to the
    // audio file.
    if (source_ && resolved(destination) == resolved(*source_)) throw AudioFileError::cannotReplaceSource();
    // A document of the user's, where they chose: readable as their other
    // documents are.
    writeFileAtomically(destination, transcript, 0644);
}

}  // namespace quillbox
