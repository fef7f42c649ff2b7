#pragma once

#include <map>
#include <set>
#include <vector>

#include "Platform/Workspace/ApplicationEntries.hpp"

namespace quillbox {

// Desktop entries a test sets: what each picked file reads as, which
// identifiers are installed and their icons. It records the files read.
class FakeApplicationEntries final : public ApplicationEntries {
public:
    std::map<std::filesystem::path, PickedApplication> picked;
    std::set<std::string> installed;
    std::map<std::string, std::filesystem::path> icons;
    std::filesystem::path applicationsFolder = "/usr/share/applications";
    std::vector<std::filesystem::path> read;

    std::optional<PickedApplication> readPicked(const std::filesystem::path& file) override {
        read.push_back(file);
        const auto found = picked.find(file);
        if (found == picked.end()) return std::nullopt;
        return found->second;
    }
    bool hasApplication(const std::string& bundleID) override { return installed.contains(bundleID); }
    std::optional<std::filesystem::path> iconFile(const std::string& bundleID) override {
        const auto found = icons.find(bundleID);
        if (found == icons.end()) return std::nullopt;
        return found->second;
    }
    std::filesystem::path systemApplicationsFolder() override { return applicationsFolder; }
};

}  // namespace quillbox
