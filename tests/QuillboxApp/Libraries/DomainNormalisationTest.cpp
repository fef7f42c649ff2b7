/*
 * Checks how a typed domain is brought to one normal form, or refused with nullopt. A table pairs
 * inputs with results and feeds each to AppCleanupStyles::normalizedDomain, while two small
 * helpers build names that sit exactly on the length limits. A last test covers a letter outside
 * ASCII.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "QuillboxApp/Libraries/AppCleanupStyles.hpp"

namespace quillbox {
namespace {

struct DomainCase {
    std::string input;
    std::optional<std::string> expected;
};

std::string label(std::size_t length) { return std::string(length, 'a'); }

// A name of exactly `bytes` bytes made of labels of at most 63 characters.
std::string nameOfBytes(std::size_t bytes) {
    // For 253 bytes the loop makes labels of 63, 63, 63 and 61 characters with three dots between
    // them: 250 + 3 = 253. For 254 the last label has 62.
    std::string name;
    while (name.size() < bytes) {
        if (!name.empty()) name += '.';
        // Measured after the dot is added, so the dot counts towards the total.
        std::size_t room = bytes - name.size();
        // Never leave a single byte over, which could only hold a dot.
        std::size_t take = std::min<std::size_t>(63, room == 64 ? 62 : room);
        name += label(take);
    }
    return name;
}

TEST(DomainNormalisation, TableOfCases) {
    std::string long63 = label(63) + ".com";
    std::string long64 = label(64) + ".com";
    std::string name253 = nameOfBytes(253);
    std::string name254 = nameOfBytes(254);
    ASSERT_EQ(name253.size(), 253u);
    ASSERT_EQ(name254.size(), 254u);

    // Case and outer white space are dropped, and so is one final dot, but not two. The 253-byte
    // name with a dot added still passes, so the length limit applies after that dot is gone.
    const DomainCase cases[] = {
        {"  Mail.Example.COM.\n", "mail.example.com"},
        {"example.com..", std::nullopt},
        {"example.com", "example.com"},
        {"localhost", std::nullopt},
        {".example.com", std::nullopt},
        {"example..com", std::nullopt},
        {long63, long63},
        {long64, std::nullopt},
        {"-example.com", std::nullopt},
        {"example-.com", std::nullopt},
        {"my-site.example.com", "my-site.example.com"},
        {"https://example.com", std::nullopt},
        {"example.com/path", std::nullopt},
        {"example.com:8080", std::nullopt},
        {"*.example.com", std::nullopt},
        {"my_site.example.com", std::nullopt},
        {"b\xC3\xBC"
         "cher.de",
         std::nullopt},
        {"xn--bcher-kva.de", "xn--bcher-kva.de"},
        {"EXAMPLE.COM", "example.com"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {".", std::nullopt},
        {name253, name253},
        {name254, std::nullopt},
        {name253 + ".", name253},
        {"123.456", "123.456"},
    };
    for (const DomainCase& c : cases) {
        EXPECT_EQ(AppCleanupStyles::normalizedDomain(c.input), c.expected) << "input: \"" << c.input << "\"";
    }
}

TEST(DomainNormalisation, UpperCaseNonAsciiLettersStayInvalidAfterLowerCasing) {
    // "Ä" lower-cases to "ä", which is still outside a to z.
    EXPECT_EQ(AppCleanupStyles::normalizedDomain("\xC3\x84rger.de"), std::nullopt);
}

}  // namespace
}  // namespace quillbox
