#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Support/Preferences/PreferenceDomain.hpp"

namespace quillbox {

// Preferences kept in memory only, for tests. Each store made with the
// constructor is a fresh, empty world; its suites are separate domains of that
// world, so opening a suite twice reaches the same values.
class InMemoryPreferences final : public detail::DomainPreferences {
public:
    InMemoryPreferences();
    explicit InMemoryPreferences(PreferenceDictionary values);

    std::unique_ptr<Preferences> suite(std::string_view name) const override;

private:
    struct Suites {
        std::mutex mutex;
        std::map<std::string, std::shared_ptr<detail::PreferenceDomain>, std::less<>> domains;
    };

    InMemoryPreferences(std::shared_ptr<detail::PreferenceDomain> domain, std::shared_ptr<Suites> suites);

    std::shared_ptr<Suites> suites_;
};

}  // namespace quillbox
