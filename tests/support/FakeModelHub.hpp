/*
 * Turns the requests of a loopback HTTP server into answers from an in-memory map of repositories.
 * Tests fill the map with addRepo(); the server's thread then runs answer() for each request,
 * which first waits at the hold gate, then looks up the repository and builds a JSON listing or a
 * file response. The map and the held path have a mutex each, so addRepo() still works while a
 * file is held. Requests are answered one at a time, so a held file also delays those behind it.
 * Call release() before destroying the hub: the server's destructor joins the waiting thread.
 */
#pragma once

// A fake model hub on a loopback server: model repositories with commits,
// named references and files, answered the way the public hub answers its
// revision API ("/api/models/<owner>/<name>/revision/<revision>") and its
// file downloads ("/<owner>/<name>/resolve/<commit>/<file>"). A file can be
// served cut off or with other bytes than the listing describes.


#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Support/Digest/Digest.hpp"
#include "support/LoopbackHttpServer.hpp"

namespace quillbox::test {

class FakeModelHub {
public:
    struct File {
        std::string path{};
        std::string content{};
        // Large files are stored through LFS: the listing and the headers
        // then carry their SHA-256.
        bool lfs = false;
        // Bytes served instead of the content (same announced length).
        std::optional<std::string> served{};
        // Serves only this many bytes while announcing the whole length.
        std::optional<std::size_t> cutAt{};
    };

    struct Repo {
        std::string id;  // "owner/name"
        std::string commit;
        std::map<std::string, std::string> refs{};  // name → commit
        std::vector<File> files{};
    };

    FakeModelHub() : server_([this](const LoopbackHttpServer::Request& request) { return answer(request); }) {}

    void addRepo(Repo repo) {
        std::lock_guard lock(mutex_);
        // The key is read from repo.id before the move empties it, since std::move alone moves
        // nothing until the assignment runs. A repository with the same id is replaced.
        repos_[repo.id] = std::move(repo);
    }

    // Requests for the file wait until release() is called.
    void hold(std::string path) {
        std::lock_guard lock(holdMutex_);
        held_ = std::move(path);
    }
    void release() {
        std::lock_guard lock(holdMutex_);
        held_.reset();
        released_.notify_all();
    }

    std::string baseURL() const { return server_.baseURL(); }
    std::size_t requestCount() const { return server_.requestCount(); }
    std::vector<LoopbackHttpServer::Request> requests() const { return server_.requests(); }
    void resetRequests() { server_.resetRequests(); }
    // The requests for files (not the listing).
    std::size_t fileRequestCount() const {
        std::size_t count = 0;
        for (const auto& request : server_.requests()) count += request.target.find("/resolve/") != std::string::npos;
        return count;
    }

private:
    LoopbackHttpServer::Response answer(const LoopbackHttpServer::Request& request) {
        {
            std::unique_lock lock(holdMutex_);
            // The leading slash makes the held path match whole path components: "model.bin" holds
            // "/o/n/resolve/c/model.bin" and ".../sub/model.bin", but not ".../my-model.bin".
            // Listings pass even while a file is held.
            released_.wait(lock, [&] { return !held_ || request.target.find("/resolve/") == std::string::npos ||
                                              !request.target.ends_with("/" + *held_); });
        }
        std::lock_guard lock(mutex_);
        const std::string& target = request.target;
        const std::string api = "/api/models/";
        if (target.rfind(api, 0) == 0) {
            std::string rest = target.substr(api.size());
            const std::size_t query = rest.find('?');
            if (query != std::string::npos) rest = rest.substr(0, query);
            const std::size_t marker = rest.find("/revision/");
            if (marker == std::string::npos) return {404, {}, "{}", {}};
            const Repo* repo = find(rest.substr(0, marker));
            // 10 is the length of "/revision/", so what follows is the bare revision, its query
            // already cut off.
            const std::string revision = rest.substr(marker + 10);
            if (!repo) return {404, {}, R"({"error":"Repository not found"})", {}};
            std::string commit = revision;
            // A revision may be a reference name or the commit itself. With commit "abc" and refs
            // {"main": "abc", "old": "def"}, both "main" and "abc" are found, while "old" gets a
            // 404 because a repository serves only its one commit.
            if (auto ref = repo->refs.find(revision); ref != repo->refs.end()) commit = ref->second;
            if (commit != repo->commit) return {404, {}, R"({"error":"Revision not found"})", {}};
            nlohmann::json siblings = nlohmann::json::array();
            for (const File& file : repo->files) {
                // Size and hash come from `content`, even when `served` or `cutAt` changes what is
                // sent, so a downloader can notice the difference from the listing.
                nlohmann::json sibling = {{"rfilename", file.path}, {"size", file.content.size()}};
                if (file.lfs) sibling["lfs"] = {{"sha256", sha256Hex(file.content)}, {"size", file.content.size()}};
                siblings.push_back(sibling);
            }
            nlohmann::json body = {{"id", repo->id}, {"sha", repo->commit}, {"siblings", siblings}};
            return {200, {{"Content-Type", "application/json"}}, body.dump(), {}};
        }
        // /<owner>/<name>/resolve/<commit>/<path>
        const std::size_t marker = target.find("/resolve/");
        if (marker == std::string::npos) return {404, {}, "", {}};
        // Skips the leading slash: in "/o/n/resolve/abc/f" the marker is at 4, and the 3
        // characters from 1 are "o/n".
        const Repo* repo = find(target.substr(1, marker - 1));
        if (!repo) return {404, {}, "", {}};
        std::string rest = target.substr(marker + 9);
        const std::size_t slash = rest.find('/');
        // Unlike the listing, downloads resolve no reference names: the segment after "/resolve/"
        // must equal the commit.
        if (slash == std::string::npos || rest.substr(0, slash) != repo->commit) return {404, {}, "", {}};
        const std::string path = rest.substr(slash + 1);
        for (const File& file : repo->files) {
            if (file.path != path) continue;
            LoopbackHttpServer::Response response;
            response.headers = {{"X-Repo-Commit", repo->commit}};
            if (file.lfs) {
                response.headers.emplace_back("X-Linked-Etag", "\"" + sha256Hex(file.content) + "\"");
                response.headers.emplace_back("X-Linked-Size", std::to_string(file.content.size()));
            }
            response.body = file.served.value_or(file.content);
            if (file.cutAt) {
                // The length is taken before the cut: 10 bytes with cutAt 4 announce 10 and send
                // 4. A cutAt past the end leaves the body whole.
                response.announcedLength = response.body.size();
                response.body = response.body.substr(0, *file.cutAt);
            }
            return response;
        }
        return {404, {}, "", {}};
    }

    // Call with mutex_ held, and use the pointer only while it is: it points into repos_, where
    // addRepo() may overwrite the entry. Null for an unknown id.
    const Repo* find(const std::string& id) const {
        auto found = repos_.find(id);
        return found == repos_.end() ? nullptr : &found->second;
    }

    std::mutex mutex_;
    std::map<std::string, Repo> repos_;
    std::mutex holdMutex_;
    std::condition_variable released_;
    std::optional<std::string> held_;
    // Declared last, so that its thread starts after the members answer() uses exist and is joined
    // before they are destroyed.
    LoopbackHttpServer server_;
};

}  // namespace quillbox::test
