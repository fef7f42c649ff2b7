/*
 * Backs a preferences store with a dictionary that lives only in memory, as its domain keeps the
 * base class's empty persist hooks. A store and the suites opened from it share one table of
 * suites.
 */
#include "Support/Preferences/InMemoryPreferences.hpp"

namespace quillbox {

namespace {

class MemoryDomain final : public detail::PreferenceDomain {
public:
    MemoryDomain() = default;
    explicit MemoryDomain(PreferenceDictionary values) { values_ = std::move(values); }
};

}  // namespace

InMemoryPreferences::InMemoryPreferences() : InMemoryPreferences(PreferenceDictionary{}) {}

InMemoryPreferences::InMemoryPreferences(PreferenceDictionary values)
    : InMemoryPreferences(std::make_shared<MemoryDomain>(std::move(values)), std::make_shared<Suites>()) {}

InMemoryPreferences::InMemoryPreferences(std::shared_ptr<detail::PreferenceDomain> domain,
                                         std::shared_ptr<Suites> suites)
    : DomainPreferences(std::move(domain)), suites_(std::move(suites)) {}

std::unique_ptr<Preferences> InMemoryPreferences::suite(std::string_view name) const {
    validateSuiteName(name);
    std::lock_guard lock(suites_->mutex);
    auto& domain = suites_->domains[std::string(name)];
    if (!domain) domain = std::make_shared<MemoryDomain>();
    // The suite receives the same table, so suite("a") asked of a suite reaches the domain its
    // parent has under "a": names do not nest.
    return std::unique_ptr<Preferences>(new InMemoryPreferences(domain, suites_));
}

}  // namespace quillbox
