#pragma once

#include <filesystem>
#include <string>

#include "Platform/ModelHub/ModelHub.hpp"

namespace quillbox {

// The hub client over libcurl. It asks the hub's API for the revision's commit
// and file list ("<base>/api/models/<owner>/<name>/revision/<revision>"),
// fetches each file from "<base>/<owner>/<name>/resolve/<commit>/<file>",
// and keeps the public hub's cache layout. Blocking transfers run on worker
// threads of their own.
class CurlModelHubClient final : public ModelHubClient {
public:
    struct Configuration {
        // Without a trailing "/".
        std::string baseURL = "https://huggingface.co";
        std::filesystem::path cacheRoot = HubCache::defaultRoot();
        // Seconds allowed to connect; a transfer that moves nothing for
        // stallSeconds is abandoned.
        long connectTimeoutSeconds = 30;
        long stallSeconds = 60;
    };

    CurlModelHubClient();
    explicit CurlModelHubClient(Configuration configuration);

    const Configuration& configuration() const { return configuration_; }
    const HubCache& cache() const override { return cache_; }

    Task<std::filesystem::path> downloadSnapshot(HubRepoId repo, std::string revision,
                                                 std::vector<std::string> patterns, int maxConcurrentDownloads,
                                                 TransferProgressHandler progress) override;

private:
    Configuration configuration_;
    HubCache cache_;
};

}  // namespace quillbox
