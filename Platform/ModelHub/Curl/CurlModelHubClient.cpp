/*
 * Fetches one repository snapshot from the hub into the shared on-disk cache with blocking libcurl
 * transfers. downloadSnapshot first asks for the revision's commit and file list, picks the wanted
 * files, and lets a few workers run downloadFile on them. The workers share byte counts, the
 * progress handler and an abandon flag through Shared. Each file is streamed to a temporary name
 * and hashed on the way, checked, renamed to its digest under blobs, and only then linked from the
 * snapshot folder. A named revision is recorded last, after every wanted file is in place.
 */
#include "Platform/ModelHub/Curl/CurlModelHubClient.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <stop_token>
#include <system_error>
#include <thread>

#include "Support/Async/Cancellation.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Digest/Digest.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Json/Json.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/CaseMapping.hpp"

namespace quillbox {

namespace fs = std::filesystem;

namespace {

// Every client calls this from its constructor, so curl's global state exists before the first
// easy handle, and call_once keeps two clients built at the same time from initialising it twice.
void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns one curl handle. Copying is deleted because a second owner would clean up the same handle
// again.
struct EasyHandle {
    EasyHandle() : handle(curl_easy_init()) {
        if (!handle) throw ModelHubError("Could not start a download.");
    }
    ~EasyHandle() { curl_easy_cleanup(handle); }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    CURL* handle;
};

// Percent-escapes the text for use in a URL, so "a b" becomes "a%20b" and a "/" becomes "%2F". The
// buffer belongs to curl and must go back through curl_free, hence the copy.
std::string escaped(CURL* curl, std::string_view text) {
    char* out = curl_easy_escape(curl, text.data(), static_cast<int>(text.size()));
    if (!out) throw ModelHubError("Could not start a download.");
    std::string result(out);
    curl_free(out);
    return result;
}

// Each "/"-separated part escaped on its own.
std::string escapedPath(CURL* curl, std::string_view path) {
    // The separators are put back unescaped: "a b/c" gives "a%20b/c", where escaping the whole
    // path would have turned the "/" into "%2F".
    std::string result;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        result += escaped(curl, path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        result += '/';
        start = slash + 1;
    }
    return result;
}

// A file path of the repository that stays inside the snapshot folder: plain
// names separated by "/".
bool isSafeRepoPath(std::string_view path) {
    // Empty parts fail too, so "/a", "a//b" and "a/" are all refused along with "a/../b".
    if (path.empty()) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!isPlainFileName(part)) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

bool isLowerHex(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The commit becomes a folder name under snapshots and part of each download URL, so only 1 to 64
// ASCII letters and digits pass, with no dots or separators.
bool isCommitName(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

// Decides whether a revision can serve as one file name under refs. "main" and "v1.0" pass;
// "refs/pr/1" fails on its "/".
bool isReferenceName(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.front() == '-' || text.find("..") != std::string_view::npos)
        return false;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// One generator per thread, so workers can name their temporary files without a lock.
std::string randomSuffix() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::to_string(generator());
}

// The common settings of one transfer; the caller adds the rest.
struct Transfer {
    // The stop token and the flag are kept by reference and must outlive the transfer. Curl also
    // holds pointers to this object and to errorText, so a Transfer has to stay where it was
    // built; its EasyHandle member already rules out copies and moves.
    Transfer(const CurlModelHubClient::Configuration& configuration, const std::string& url,
             const std::stop_token& stop, const std::atomic<bool>& abandon)
        : stop(stop), abandon(abandon) {
        CURL* curl = easy.handle;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Limits redirects as well, so that a redirect cannot lead to another scheme such as file.
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, configuration.connectTimeoutSeconds);
        // Together with the next option this ends a transfer that stays below one byte per second
        // for stallSeconds. There is no limit on the total time, so a large file may take as long
        // as it needs while data flows.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, configuration.stallSeconds);
        // Keeps curl from using signals for its timeouts, which would not work with transfers on
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quillbox");
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        // Progress callbacks are off by default in curl; without this onProgress would not run,
        // and neither a stop nor an abandon would interrupt a transfer.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
        // Left empty unless curl has something to say, which is how perform knows when to fall
        // back to the generic text for the code.
        errorText[0] = '\0';
    }

    // Runs the transfer; throws CancellationError when stopped and
    // ModelHubError for a failure of the connection or an error status.
    void perform(const std::string& what) {
        const CURLcode code = curl_easy_perform(easy.handle);
        // Tested before the curl code because a stop surfaces there as an aborted callback, which
        // would otherwise be reported as a failed download.
        if (stop.stop_requested()) throw CancellationError();
        // Here another worker failed first and set the flag; that worker's error is the one
        // downloadSnapshot rethrows.
        if (code == CURLE_ABORTED_BY_CALLBACK && abandon.load()) throw ModelHubError("The download was abandoned.");
        if (code != CURLE_OK) {
            const std::string detail = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code));
            throw ModelHubError("Could not download " + what + " from the model hub: " + detail);
        }
        // Curl counts an error status as a successful transfer here, so the body of an error page
        // has already gone to the write function. Callers must throw away what they received when
        // this throws. After redirects the status is that of the last response.
        long status = 0;
        curl_easy_getinfo(easy.handle, CURLINFO_RESPONSE_CODE, &status);
        if (status == 401 || status == 403 || status == 404) {
            throw ModelHubError("The model hub has no " + what + " (HTTP " + std::to_string(status) + ").");
        }
        if (status < 200 || status >= 300) {
            throw ModelHubError("The model hub answered HTTP " + std::to_string(status) + " for " + what + ".");
        }
    }

    // A header of the last response, by its lower-cased name.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (key == name) return value;
        }
        return std::nullopt;
    }

    // Curl calls this regularly, also while no data arrives. A non-zero result makes it end the
    // transfer with CURLE_ABORTED_BY_CALLBACK.
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        const Transfer& transfer = *static_cast<Transfer*>(self);
        return (transfer.stop.stop_requested() || transfer.abandon.load()) ? 1 : 0;
    }

    // Receives one header line at a time, without a terminating NUL. It has to return the full
    // byte count, since curl takes any other value as a failure. The blank line that ends the
    // headers has no colon and is passed over.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        Transfer& transfer = *static_cast<Transfer*>(self);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // A new response (after a redirect): keep the headers of the first
            // one, which carry the hub's own file facts.
            ++transfer.responses;
            return size * count;
        }
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string key = text::asciiLowercased(std::string(line.substr(0, colon)));
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
                value.remove_suffix(1);
            // A later response only adds names not seen before. If the first answer has
            // "x-linked-size" and the redirect target sends its own, the first value stays.
            if (transfer.responses <= 1 || !transfer.header(key)) transfer.headers.emplace_back(key, std::string(value));
        }
        return size * count;
    }

    EasyHandle easy;
    const std::stop_token& stop;
    const std::atomic<bool>& abandon;
    char errorText[CURL_ERROR_SIZE];
    int responses = 0;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Collects a response body in a string. Returning 0 for a non-empty chunk makes curl stop with a
// write error, which perform turns into a ModelHubError.
std::size_t appendToString(char* data, std::size_t size, std::size_t count, void* target) {
    auto& text = *static_cast<std::string*>(target);
    if (text.size() > 64 * 1024 * 1024) return 0;  // a listing is never this large
    text.append(data, size * count);
    return size * count;
}

// One file of the listing.
struct RepoFile {
    std::string path;
    // The size and digest stay empty when the listing gives none; downloadFile then looks for them
    // in the response headers.
    std::optional<std::int64_t> size;
    std::optional<std::string> sha256;
};

struct Listing {
    std::string commit;
    std::vector<RepoFile> files;
};

// Only an unreadable body or a missing or invalid commit is an error. Entries without a file name
// are skipped, and a listing without "siblings" has no files, so the download then ends with an
// empty snapshot folder.
Listing parseListing(const std::string& body, const std::string& what) {
    Json json;
    try {
        json = parseJson(body);
    } catch (const std::exception&) {
        throw ModelHubError("The model hub sent an unreadable file list for " + what + ".");
    }
    Listing listing;
    if (!json.is_object() || !json.contains("sha") || !json["sha"].is_string())
        throw ModelHubError("The model hub sent no commit for " + what + ".");
    listing.commit = json["sha"].get<std::string>();
    if (!isCommitName(listing.commit)) throw ModelHubError("The model hub sent an invalid commit for " + what + ".");
    if (json.contains("siblings") && json["siblings"].is_array()) {
        for (const Json& sibling : json["siblings"]) {
            if (!sibling.is_object() || !sibling.contains("rfilename") || !sibling["rfilename"].is_string()) continue;
            RepoFile file;
            file.path = sibling["rfilename"].get<std::string>();
            if (sibling.contains("size") && sibling["size"].is_number_integer()) file.size = sibling["size"].get<std::int64_t>();
            if (sibling.contains("lfs") && sibling["lfs"].is_object()) {
                const Json& lfs = sibling["lfs"];
                if (lfs.contains("sha256") && lfs["sha256"].is_string()) file.sha256 = text::asciiLowercased(lfs["sha256"].get<std::string>());
                // Read after the entry's own size, so the size in "lfs" wins when both are
                // present.
                if (lfs.contains("size") && lfs["size"].is_number_integer()) file.size = lfs["size"].get<std::int64_t>();
            }
            listing.files.push_back(std::move(file));
        }
    }
    return listing;
}

// With no flags set, "*" also matches "/", so "*.json" takes "sub/config.json" as well as
// "config.json".
bool matchesAny(const std::string& path, const std::vector<std::string>& patterns) {
    if (patterns.empty()) return true;
    for (const std::string& pattern : patterns) {
        if (fnmatch(pattern.c_str(), path.c_str(), 0) == 0) return true;
    }
    return false;
}

// The relative link from a snapshot file to its blob.
fs::path blobLink(const std::string& repoPath, const std::string& digest) {
    // A link resolves from the folder it lies in, so it needs one ".." for each folder in the path
    // and two more to leave "<commit>" and "snapshots". "config.json" gives "../../blobs/<digest>"
    // and "a/b.txt" gives "../../../blobs/<digest>".
    fs::path link;
    const auto depth = std::count(repoPath.begin(), repoPath.end(), '/');
    for (int i = 0; i < depth; ++i) link /= "..";
    return link / ".." / ".." / "blobs" / digest;
}

bool hasContent(const fs::path& file, std::optional<std::int64_t> size) {
    std::error_code error;
    // The status follows links, so a snapshot link whose blob is gone counts as absent and the
    // file is fetched again. Without a known size, any non-empty file counts as complete.
    const fs::file_status status = fs::status(file, error);
    if (error || !fs::is_regular_file(status)) return false;
    const auto actual = fs::file_size(file, error);
    if (error) return false;
    if (size) return static_cast<std::int64_t>(actual) == *size;
    return actual > 0;
}

// State common to the workers of one download. The configuration, repository and commit are
// references, valid because downloadSnapshot joins its workers before its own values go away.
struct Shared {
    Shared(const CurlModelHubClient::Configuration& configuration, const HubRepoId& repo, const std::string& commit,
           fs::path repoFolder, std::stop_token stop, TransferProgressHandler progress)
        : configuration(configuration),
          repo(repo),
          commit(commit),
          repoFolder(std::move(repoFolder)),
          stop(std::move(stop)),
          progress(std::move(progress)) {}

    const CurlModelHubClient::Configuration& configuration;
    const HubRepoId& repo;
    const std::string& commit;
    fs::path repoFolder;
    std::stop_token stop;
    TransferProgressHandler progress;
    std::atomic<std::int64_t> completedBytes{0};
    // Needs no atomic: it is summed before the first worker starts and only read afterwards.
    std::int64_t totalBytes = 0;
    // Set by the first worker that fails; running transfers see it in onProgress and the worker
    // loop sees it before taking another file.
    std::atomic<bool> abandon{false};
    std::mutex progressMutex;

    void report() {
        if (!progress) return;
        TransferProgress value{completedBytes.load(), totalBytes};
        // Files of unknown size add to the completed bytes but not to the total, so the sum can
        // pass it: 120 done of 100 is reported as 100 of 100.
        if (value.totalBytes > 0 && value.completedBytes > value.totalBytes) value.completedBytes = value.totalBytes;
        // Workers report from several threads, and the lock lets the handler run for one of them
        // at a time. A slow handler therefore holds up the transfers.
        std::lock_guard lock(progressMutex);
        progress(value);
    }
};

// Target of curl's write function for one file. The stream and the digest context are plain
// pointers that downloadFile closes and frees on each way out after they are set up.
struct FileSink {
    std::FILE* out = nullptr;
    EVP_MD_CTX* digest = nullptr;
    std::int64_t written = 0;
    std::optional<std::int64_t> limit;
    bool overLimit = false;
    Shared* shared = nullptr;

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* self) {
        FileSink& sink = *static_cast<FileSink*>(self);
        const std::size_t bytes = size * count;
        // Checked before writing, so an oversized answer does not fill the disk: with a limit of
        // 100 and 90 written, a chunk of 20 is refused. The flag lets downloadFile tell this case
        // from a failed write.
        if (sink.limit && sink.written + static_cast<std::int64_t>(bytes) > *sink.limit) {
            sink.overLimit = true;
            return 0;
        }
        if (std::fwrite(data, 1, bytes, sink.out) != bytes) return 0;
        // Hashing along the way saves reading the finished file a second time.
        EVP_DigestUpdate(sink.digest, data, bytes);
        sink.written += static_cast<std::int64_t>(bytes);
        sink.shared->completedBytes += static_cast<std::int64_t>(bytes);
        sink.shared->report();
        return bytes;
    }
};

// Places `target` at `path` as a link, replacing what was there.
void placeLink(const fs::path& target, const fs::path& path) {
    createPrivateDirectories(path.parent_path());
    // A symlink cannot be created over an existing name, so it is made under a random one and
    // renamed. The rename replaces the old entry in one step, and readers see either the old link
    // or the new one.
    const fs::path temporary = path.parent_path() / ("." + path.filename().string() + "." + randomSuffix() + ".link");
    fs::create_symlink(target, temporary);
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        throw ModelHubError("Could not store " + path.filename().string() + " in the model cache.");
    }
}

void downloadFile(Shared& shared, const RepoFile& file) {
    const fs::path blobs = shared.repoFolder / "blobs";
    const fs::path snapshotFile = shared.repoFolder / "snapshots" / shared.commit / fs::path(file.path);
    createPrivateDirectories(blobs);

    // Already in the cache: a finished blob has its final name only after
    // its checks passed.
    if (file.sha256 && hasContent(blobs / *file.sha256, file.size)) {
        // The blob may come from another commit, or from another path with the same content, so
        // the link for this commit is still placed.
        placeLink(blobLink(file.path, *file.sha256), snapshotFile);
        shared.completedBytes += file.size.value_or(0);
        shared.report();
        return;
    }
    // Without a digest the blob's name is unknown before the download, so the file is looked up
    // through its snapshot link instead.
    if (!file.sha256 && hasContent(snapshotFile, file.size)) {
        shared.completedBytes += file.size.value_or(0);
        shared.report();
        return;
    }

    // Used only to escape the URL's parts, since Transfer needs the finished URL when it is built.
    EasyHandle probe;
    const std::string url = shared.configuration.baseURL + "/" + escaped(probe.handle, shared.repo.owner) + "/" +
                            escaped(probe.handle, shared.repo.name) + "/resolve/" +
                            escaped(probe.handle, shared.commit) + "/" + escapedPath(probe.handle, file.path);
    Transfer transfer(shared.configuration, url, shared.stop, shared.abandon);

    const fs::path temporary = blobs / (randomSuffix() + ".incomplete");
    FileSink sink;
    try {
        sink.out = ::fdopen(openPrivateFile(temporary, O_WRONLY | O_TRUNC), "wb");
    } catch (const fs::filesystem_error&) {
        sink.out = nullptr;
    }
    if (!sink.out) throw ModelHubError("Could not write " + file.path + " into the model cache.");
    sink.digest = EVP_MD_CTX_new();
    EVP_DigestInit_ex(sink.digest, EVP_sha256(), nullptr);
    sink.limit = file.size;
    sink.shared = &shared;
    curl_easy_setopt(transfer.easy.handle, CURLOPT_WRITEFUNCTION, &FileSink::write);
    curl_easy_setopt(transfer.easy.handle, CURLOPT_WRITEDATA, &sink);

    // Undoes a started download: closes the stream, frees the digest, removes the temporary file
    // and takes its bytes off the shared count.
    auto discard = [&] {
        if (sink.out) std::fclose(sink.out);
        sink.out = nullptr;
        EVP_MD_CTX_free(sink.digest);
        sink.digest = nullptr;
        std::error_code error;
        fs::remove(temporary, error);
        // The bytes of a discarded file do not count as done.
        shared.completedBytes -= sink.written;
    };
    try {
        transfer.perform(file.path);
    } catch (...) {
        const bool overLimit = sink.overLimit;
        discard();
        // Curl itself would only report a failed write, so the reason noted by the sink replaces
        // its message.
        if (overLimit) throw ModelHubError("The model hub sent more of " + file.path + " than its size.");
        throw;
    }
    unsigned char digestBytes[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_DigestFinal_ex(sink.digest, digestBytes, &digestLength);
    const std::string computed = hexString(std::span<const unsigned char>(digestBytes, digestLength));
    // The data goes to disk before the rename, so that after a crash a final name does not stand
    // for content that was never written.
    const bool flushed = std::fflush(sink.out) == 0 && ::fsync(fileno(sink.out)) == 0;
    const std::int64_t written = sink.written;

    // The size and digest the hub gives: the listing's, else the headers'.
    std::optional<std::int64_t> expectedSize = file.size;
    if (!expectedSize) {
        if (auto linked = transfer.header("x-linked-size")) {
            try {
                // A header that is not a number leaves the size unknown, and the size check below
                // is skipped.
                expectedSize = std::stoll(*linked);
            } catch (const std::exception&) {
            }
        }
    }
    std::optional<std::string> expectedDigest = file.sha256;
    if (!expectedDigest) {
        if (auto etag = transfer.header("x-linked-etag")) {
            std::string value = *etag;
            if (value.starts_with("W/")) value.erase(0, 2);
            // Strips the quotes of an entity tag, so W/"AB12" ends up as ab12. Only 64 hex digits
            // are taken as a SHA-256; a tag of 40 digits, for example, is ignored and the file is
            // stored without a digest check.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            value = text::asciiLowercased(value);
            if (isLowerHex(value, 64)) expectedDigest = value;
        }
    }
    if (!flushed) {
        discard();
        throw ModelHubError("Could not write " + file.path + " into the model cache.");
    }
    // Catches short files, and also long ones whose size came only from the headers, since the
    // sink had no limit for those.
    if (expectedSize && written != *expectedSize) {
        discard();
        throw ModelHubError("The model hub sent " + std::to_string(written) + " bytes of " + file.path + " instead of " +
                            std::to_string(*expectedSize) + ".");
    }
    if (expectedDigest && computed != *expectedDigest) {
        discard();
        throw ModelHubError("The model hub sent a damaged " + file.path + " (its SHA-256 does not match).");
    }
    std::fclose(sink.out);
    sink.out = nullptr;
    EVP_MD_CTX_free(sink.digest);
    sink.digest = nullptr;
    // Named by the digest just computed, so a file for which the hub gave none still gets a
    // content name, and equal files share one blob.
    const fs::path blob = blobs / computed;
    std::error_code error;
    fs::rename(temporary, blob, error);
    if (error) {
        fs::remove(temporary, error);
        throw ModelHubError("Could not store " + file.path + " in the model cache.");
    }
    syncDirectory(blobs);
    // Comes last, so the snapshot shows the file only once its blob has its final name.
    placeLink(blobLink(file.path, computed), snapshotFile);
}

}  // namespace

CurlModelHubClient::CurlModelHubClient() : CurlModelHubClient(Configuration{}) {}

// The cache takes its root from configuration_, because the parameter has already been moved from.
// This relies on configuration_ being declared before cache_. Trailing slashes go because the URLs
// are built as baseURL + "/...".
CurlModelHubClient::CurlModelHubClient(Configuration configuration)
    : configuration_(std::move(configuration)), cache_(configuration_.cacheRoot) {
    while (!configuration_.baseURL.empty() && configuration_.baseURL.back() == '/') configuration_.baseURL.pop_back();
    initialiseCurl();
}

Task<fs::path> CurlModelHubClient::downloadSnapshot(HubRepoId repo, std::string revision,
                                                    std::vector<std::string> patterns, int maxConcurrentDownloads,
                                                    TransferProgressHandler progress) {
    const std::stop_token stop = co_await currentStopToken();
    // Curl transfers block, so the work leaves the caller's thread for the pool before the first
    // request.
    co_await resumeOn(ThreadPool::shared());
    checkCancellation(stop);
    const std::string what = repo.text() + " at " + revision;

    // The revision's commit and files.
    std::string body;
    {
        EasyHandle probe;
        const std::string url = configuration_.baseURL + "/api/models/" + escaped(probe.handle, repo.owner) + "/" +
                                escaped(probe.handle, repo.name) + "/revision/" + escaped(probe.handle, revision) +
                                "?blobs=true";
        // The listing is fetched alone, with no other worker that could fail, so only the stop
        // token can interrupt it.
        const std::atomic<bool> never{false};
        Transfer transfer(configuration_, url, stop, never);
        curl_easy_setopt(transfer.easy.handle, CURLOPT_WRITEFUNCTION, &appendToString);
        curl_easy_setopt(transfer.easy.handle, CURLOPT_WRITEDATA, &body);
        transfer.perform(what);
    }
    // From here on the commit is used instead of the revision, so all files come from one state
    // even if a branch moves during the download.
    const Listing listing = parseListing(body, what);

    std::vector<RepoFile> wanted;
    for (const RepoFile& file : listing.files) {
        if (!matchesAny(file.path, patterns)) continue;
        // Checked after the patterns, so an odd name among files nobody asked for does not fail
        // the download. The path is later joined to the snapshot folder.
        if (!isSafeRepoPath(file.path)) {
            throw ModelHubError("The model hub listed an unsafe file name in " + what + ".");
        }
        wanted.push_back(file);
    }

    Shared shared(configuration_, repo, listing.commit, cache_.repoFolder(repo), stop, std::move(progress));
    for (const RepoFile& file : wanted) shared.totalBytes += file.size.value_or(0);
    createPrivateDirectories(shared.repoFolder / "snapshots" / listing.commit);
    shared.report();

    // Up to maxConcurrentDownloads workers take the files in order; the
    // first failure stops the others.
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto work = [&] {
        while (!shared.abandon.load()) {
            // The atomic increment hands each index to one worker. Counts beyond the end just make
            // the remaining workers return.
            const std::size_t index = next++;
            if (index >= wanted.size()) return;
            try {
                downloadFile(shared, wanted[index]);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                // Only the first failure is kept; those that follow are often just transfers
                // abandoned because of it. Catching everything here also matters because an
                // exception leaving a thread would end the process.
                if (!failure) failure = std::current_exception();
                shared.abandon = true;
            }
        }
    };
    // Never more workers than files, and at least one allowed: 2 files with a limit of 8 give 2
    // workers, and a limit of 0 counts as 1.
    const std::size_t workers =
        std::min<std::size_t>(wanted.size(), static_cast<std::size_t>(std::max(1, maxConcurrentDownloads)));
    {
        std::vector<std::jthread> threads;
        // Starts at 1 because the current thread is the first worker. The threads join at the end
        // of this block, which makes it valid to read failure below without the lock.
        for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
        work();
    }
    // A stop takes precedence over a recorded failure, and it also counts when it arrives after
    // the last file was finished.
    if (stop.stop_requested()) throw CancellationError();
    if (failure) std::rethrow_exception(failure);

    // Remember which commit a named revision pointed to.
    if (revision != listing.commit && isReferenceName(revision)) {
        const fs::path refs = shared.repoFolder / "refs";
        // Written only after all files succeeded, so a failed download leaves an earlier reference
        // as it was.
        writeFileAtomically(refs / revision, listing.commit);
    }
    co_return shared.repoFolder / "snapshots" / listing.commit;
}

}  // namespace quillbox
