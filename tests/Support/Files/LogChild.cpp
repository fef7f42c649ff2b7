// Logs one debug and one warning line in each of two categories, for the
// tests of the levels that SPDLOG_LEVEL sets.

#include "Support/Log/Log.hpp"

int main() {
    for (const char* name : {"alpha", "beta"}) {
        quillbox::Log::category(name)->debug("{} debug line", name);
        quillbox::Log::category(name)->warn("{} warning line", name);
    }
    return 0;
}
