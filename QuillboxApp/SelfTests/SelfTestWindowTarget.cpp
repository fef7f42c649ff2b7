/*
 * Drives a test window in a child process over two pipes. command() writes one line and waits for
 * the next answer; text() and window() build on it by checking the answer's prefix and decoding
 * the rest. All reading goes through readLine(), which keeps unfinished input in buffered_ and
 * diverts the window's unprompted report lines into reported_, so they are not mistaken for
 * answers. The constructor returns only after the ready line, and the destructor ends the child.
 */
#include "QuillboxApp/SelfTests/SelfTestWindowTarget.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

#include "Platform/Processes/Process.hpp"
#include "Support/Error.hpp"

namespace quillbox {

std::optional<std::string> SelfTestWindowTarget::text(const std::string& view) {
    auto answer = command("text " + view);
    if (!answer || !answer->starts_with("text ")) return std::nullopt;
    // Skips the five characters of "text ". An empty view therefore yields an empty string, while
    // none means that no usable answer came.
    return unescaped(answer->substr(5));
}

std::string SelfTestWindowTarget::unescaped(const std::string& raw) {
    std::string value;
    for (std::size_t index = 0; index < raw.size(); ++index) {
        // Only a backslash directly followed by n is turned into a line feed; a backslash before
        // another character, or at the very end, is kept as it is.
        if (raw[index] == '\\' && index + 1 < raw.size() && raw[index + 1] == 'n') {
            value += '\n';
            ++index;
        } else {
            value += raw[index];
        }
    }
    return value;
}

std::optional<std::uint64_t> SelfTestWindowTarget::window() {
    auto answer = command("window");
    if (!answer || !answer->starts_with("window ")) return std::nullopt;
    // stoull() throws when there are no digits or the number does not fit, and both count as no
    // answer.
    try {
        return std::stoull(answer->substr(7));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

SpawnRequest windowRequest(const std::filesystem::path& executable, std::vector<std::string> arguments,
                           ProcessEnvironment environment) {
    SpawnRequest request;
    request.executable = executable;
    request.arguments = std::move(arguments);
    request.environment = std::move(environment);
    request.standardInput = ProcessStream::pipe();
    request.standardOutput = ProcessStream::pipe();
    return request;
}

}  // namespace

SpawnedSelfTestWindowTarget::SpawnedSelfTestWindowTarget(const std::filesystem::path& executable,
                                                       std::vector<std::string> arguments,
                                                       ProcessEnvironment environment,
                                                       std::chrono::milliseconds readyWithin)
    : process_(windowRequest(executable, std::move(arguments), std::move(environment))) {
    // A window that quit must not end us on the next command.
    std::signal(SIGPIPE, SIG_IGN);
    // Reports written while the window is being built come before "ready"; readLine() stores them
    // and goes on to the next line.
    auto ready = readLine(readyWithin);
    // After a throw here this class's destructor does not run; only the members already built,
    // process_ among them, are destroyed.
    if (!ready || !ready->starts_with("ready ")) throw QuillboxError("the test window did not start");
}

SpawnedSelfTestWindowTarget::~SpawnedSelfTestWindowTarget() {
    // The end of its input makes the window leave its event loop. stop() is reached only if the
    // process has not ended two seconds later.
    process_.closeStandardInput();
    if (!process_.wait(std::chrono::seconds(2))) process_.stop(std::chrono::milliseconds(500));
}

std::optional<std::string> SpawnedSelfTestWindowTarget::command(const std::string& line) {
    const std::string framed = line + "\n";
    std::size_t written = 0;
    // write() may take only part of the line, so the loop resumes after the bytes already
    // accepted.
    while (written < framed.size()) {
        const ssize_t count = ::write(process_.standardInput(), framed.data() + written, framed.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return std::nullopt;
        written += static_cast<std::size_t>(count);
    }
    return readLine(answerWithin);
}

std::optional<std::string> SpawnedSelfTestWindowTarget::reportedText() {
    readLine(std::chrono::milliseconds(0));
    return reported_;
}

std::optional<std::string> SpawnedSelfTestWindowTarget::readLine(std::chrono::milliseconds within) {
    // One deadline covers the whole call, so a stream of reports cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (true) {
        // Lines already buffered are served before the time is checked, as one read may have
        // brought several.
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            if (!line.starts_with("report ")) return line;
            // A newer report replaces the older one, so after a burst only the last text remains.
            reported_ = unescaped(line.substr(7));
            continue;
        }
        // No time given: only what is there already is read.
        const bool looking = within.count() <= 0;
        // Rounds up, so that 0.4 ms left becomes a poll of 1 ms; rounding down would give 0 and
        // end the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!looking && left.count() <= 0) return std::nullopt;
        pollfd descriptor{process_.standardOutput(), POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, looking ? 0 : static_cast<int>(left.count()));
        if (looking && ready == 0) return std::nullopt;
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;  // the loop checks the deadline
        if (ready < 0) return std::nullopt;
        char chunk[4096];
        const ssize_t count = ::read(process_.standardOutput(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return std::nullopt;  // the window's process ended
        // The chunk may end in the middle of a line; the remainder stays here until a later read
        // completes it.
        buffered_.append(chunk, static_cast<std::size_t>(count));
    }
}

std::unique_ptr<SelfTestWindowTarget> startSelfTestWindow(const char* windowSwitch) {
    // Starts from this process's own environment and overrides just the two Qt variables the test
    // depends on.
    ProcessEnvironment variables = currentEnvironment();
    variables["QT_QPA_PLATFORM"] = "xcb";
    variables["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    return std::make_unique<SpawnedSelfTestWindowTarget>(runningProgramPath(), std::vector<std::string>{windowSwitch},
                                                         variables);
}

std::filesystem::path runningProgramPath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // The error_code overload does not throw for a failed link read, so failure shows as an empty
    // path.
    return error ? std::filesystem::path() : path;
}

}  // namespace quillbox
