// What a URL of the scheme asks for, and the router that runs it.

#include "QuillboxApp/AppShell/DictationAutomation.hpp"

#include <array>
#include <exception>
#include <utility>

#include "Support/Log/Log.hpp"
#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {
namespace {

// The position of a name is the numeric value of its AutomationPage: rawValue() indexes this array
// with the enumerator and fromRawValue() casts the index back. A page added, removed or moved has
// to change here and in the enum together, and the count in the type must follow.
constexpr std::array<std::string_view, 11> pageNames = {"home",      "settings", "stats",      "records",
                                                        "spellings", "phrases",  "transcribe", "general",
                                                        "writing",   "appearance", "diagnostics"};

// Outside text quoted in a log line keeps at most this many characters.
constexpr std::size_t loggedCharacters = 200;

// Changes only A to Z, whatever the locale, which is enough for a scheme because split() has
// already turned away other letters there.
std::string asciiLowercased(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Gives 0 to 15 for a hex digit in either case and -1 for anything else, which percentDecoded()
// takes as a broken escape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text with its %XX escapes decoded; none for a broken escape.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // An escape needs two characters after the percent sign. For "%4" the size is 2 and i + 2
        // is 2, so it is refused before text[i + 2] would be read past the end.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigit(text[i + 1]);
        const int low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%74" gives 7 * 16 + 4 = 116, the letter t. Decoding can bring back bytes that split()
        // refuses in the raw URL, which is one reason the text is escaped before it is logged.
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

bool isSchemeStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeCharacter(char c) {
    return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// A URL split into the parts the grammar reads, decoded.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string path;
    std::optional<std::string> query;  // still encoded: items are split first
};

std::optional<UrlParts> split(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isSchemeStart(url[0])) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!isSchemeCharacter(url[i])) return std::nullopt;
    // A URL is printable ASCII; anything else must come percent-encoded.
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return std::nullopt;
    UrlParts parts;
    parts.scheme = asciiLowercased(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    // The fragment goes first, so a slash or question mark behind the # is not taken for the start
    // of a path or query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // With neither delimiter, end is npos: substr(0, npos) takes everything as the authority,
        // and rest is emptied by hand because substr(npos) would throw.
        const auto end = rest.find_first_of("/?");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        // The user part goes before the port is looked for, as it may hold a colon itself.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        if (const auto port = authority.rfind(':'); port != std::string_view::npos) authority = authority.substr(0, port);
        auto host = percentDecoded(authority);
        if (!host) return std::nullopt;
        parts.host = std::move(*host);
    }
    // Without "//" the host stays empty and everything up to the question mark is path, so
    // "quillbox:toggle" reaches parse() with the path "toggle" and ends as unexpectedPath.
    const auto question = rest.find('?');
    auto path = percentDecoded(rest.substr(0, question));
    if (!path) return std::nullopt;
    parts.path = std::move(*path);
    if (question != std::string_view::npos) parts.query = std::string(rest.substr(question + 1));
    return parts;
}

// The first "page" item of the query: its decoded value, or none without a
// value; nothing at all when no item is named "page" or the query is broken.
std::optional<std::optional<std::string>> pageItem(std::string_view query) {
    // An item whose name does not decode is passed over, but a page item ends the search even when
    // its value is missing or broken, so a second page item is not looked at.
    while (true) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const auto equals = item.find('=');
        const auto name = percentDecoded(item.substr(0, equals));
        if (name && *name == "page") {
            // The outer optional says that a page item was found, the inner one that it had an
            // equals sign: "page" gives an empty inner one, "page=" an empty string.
            if (equals == std::string_view::npos) return std::optional<std::string>{};
            auto value = percentDecoded(item.substr(equals + 1));
            if (!value) return std::nullopt;
            return std::optional<std::string>{std::move(*value)};
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

std::shared_ptr<spdlog::logger> automationLog() { return Log::category("app"); }

}  // namespace

std::string automationLogText(std::string_view outside) {
    // The cut falls on a character boundary and comes before the escaping, so neither a UTF-8
    // sequence nor an escape is split. The escaped result may therefore be longer than 200
    // characters.
    const std::size_t cut = text::byteOffsetOfScalar(outside, loggedCharacters);
    std::string shown = text::escapedForLog(outside.substr(0, cut));
    if (cut < outside.size()) shown += "...";
    return shown;
}

std::string_view AutomationPages::rawValue(AutomationPage page) { return pageNames[static_cast<std::size_t>(page)]; }

std::optional<AutomationPage> AutomationPages::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < pageNames.size(); ++i)
        if (pageNames[i] == raw) return static_cast<AutomationPage>(i);
    return std::nullopt;
}

namespace {

// A parse error's case name, for the log, and its words, for a person; the
// two cases that carry a text quote it after them.
struct ParseErrorNames {
    std::string_view caseName;
    std::string_view words;
    bool quotesText;
};

ParseErrorNames namesOf(AutomationParseError::Kind kind) {
    using Kind = AutomationParseError::Kind;
    switch (kind) {
        case Kind::unknownVerb: return {"unknownVerb", "unknown command", true};
        case Kind::unknownPage: return {"unknownPage", "unknown page", true};
        case Kind::wrongScheme: return {"wrongScheme", "not a URL Quillbox takes", false};
        case Kind::unexpectedPath: return {"unexpectedPath", "unexpected path after the command", false};
    }
    // Reached only by a value that is no enumerator. With no default case above, a compiler can
    // point out a kind that was added without its names.
    return {};
}

}  // namespace

std::string AutomationParseError::description() const {
    const ParseErrorNames names = namesOf(kind);
    std::string shown(names.caseName);
    if (names.quotesText) shown += "(\"" + automationLogText(text) + "\")";
    return shown;
}

std::string AutomationParseError::reason() const {
    const ParseErrorNames names = namesOf(kind);
    std::string shown(names.words);
    if (names.quotesText) shown += " \"" + automationLogText(text) + "\"";
    return shown;
}

std::string_view AutomationCommand::verb() const {
    switch (kind) {
        case Kind::open: return "open";
        case Kind::start: return "start";
        case Kind::stop: return "stop";
        case Kind::toggle: return "toggle";
        case Kind::cancel: return "cancel";
        case Kind::copyLast: return "copy-last";
        case Kind::pasteLast: return "paste-last";
    }
    return {};
}

AutomationRouter::AutomationRouter(AutomationActions actions, std::function<bool()> isEnabled)
    : actions_(std::move(actions)), isEnabled_(std::move(isEnabled)) {}

// Checks scheme, path, verb and page in that order, and the first that does not fit decides the
// error: an unknown verb followed by a path is reported as unexpectedPath. It runs and logs
// nothing; route() does both.
AutomationRouter::ParseResult AutomationRouter::parse(std::string_view url) {
    using Error = AutomationParseError;
    using Kind = AutomationCommand::Kind;
    const std::optional<UrlParts> parts = split(url);
    if (!parts || parts->scheme != "quillbox") return Error{Error::Kind::wrongScheme, {}};
    if (!parts->path.empty() && parts->path != "/") return Error{Error::Kind::unexpectedPath, {}};
    const std::string verb = text::lowercased(parts->host);
    constexpr std::array<std::pair<std::string_view, Kind>, 6> verbs = {{{"start", Kind::start},
                                                                          {"stop", Kind::stop},
                                                                          {"toggle", Kind::toggle},
                                                                          {"cancel", Kind::cancel},
                                                                          {"copy-last", Kind::copyLast},
                                                                          {"paste-last", Kind::pasteLast}}};
    // A query on these verbs is not read, so "toggle?page=x" is a plain toggle.
    for (const auto& [name, kind] : verbs)
        if (verb == name) return AutomationCommand{kind};
    if (verb != "open") return Error{Error::Kind::unknownVerb, verb};
    // This default stays whenever pageItem() yields no value: no page item, "page" alone or a
    // broken escape. The empty value of "page=" does replace it, and then fails as an unknown
    // page.
    std::string page = "settings";
    if (parts->query) {
        if (auto item = pageItem(*parts->query); item && *item) page = text::lowercased(**item);
    }
    if (auto known = AutomationPages::fromRawValue(page)) return AutomationCommand{Kind::open, *known};
    return Error{Error::Kind::unknownPage, page};
}

AutomationOutcome AutomationRouter::route(std::string_view url) const {
    using Kind = AutomationCommand::Kind;
    const ParseResult parsed = parse(url);
    if (const auto* error = std::get_if<AutomationParseError>(&parsed)) {
        automationLog()->info("automation ignored: {}", error->description());
        return {AutomationOutcome::Ignored{*error}};
    }
    const auto& command = std::get<AutomationCommand>(parsed);
    // Handled before isEnabled_ is asked, so a page opens even while automation is off.
    if (command.kind == Kind::open) {
        actions_.open(command.page);
        return {AutomationOutcome::Ran{command}};
    }
    // Asked again for each URL, so a router that is kept follows a change of the setting.
    if (!isEnabled_()) {
        automationLog()->info("automation {} refused: not enabled", command.verb());
        return {AutomationOutcome::Refused{command}};
    }
    switch (command.kind) {
        case Kind::start: actions_.startDictation(); break;
        case Kind::stop: actions_.stopDictation(); break;
        case Kind::toggle: actions_.toggleDictation(); break;
        case Kind::cancel: actions_.cancelDictation(); break;
        case Kind::copyLast: actions_.copyLast(); break;
        case Kind::pasteLast: actions_.pasteLast(); break;
        case Kind::open: break;
    }
    return {AutomationOutcome::Ran{command}};
}

}  // namespace quillbox
