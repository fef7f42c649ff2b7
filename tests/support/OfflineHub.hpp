#pragma once

// A model hub client over a cache folder that never goes online: for tests
// that build cleaners but download nothing.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/ModelHub/ModelHub.hpp"

namespace quillbox::test {

class OfflineHub final : public ModelHubClient {
public:
    explicit OfflineHub(std::filesystem::path root) : cache_(std::move(root)) {}
    const HubCache& cache() const override { return cache_; }
    Task<std::filesystem::path> downloadSnapshot(HubRepoId, std::string, std::vector<std::string>, int,
                                                 TransferProgressHandler) override {
        throw std::logic_error("no downloads in this test");
    }

private:
    HubCache cache_;
};

}  // namespace quillbox::test
