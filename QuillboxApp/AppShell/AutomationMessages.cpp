// What travels on the automation socket, as text: the lines a sender
// writes, the listener's answer, and the lines a forwarding launch prints.

#include "QuillboxApp/AppShell/AutomationSocket.hpp"

#include <algorithm>
#include <cstdint>

#include "QuillboxApp/AppShell/DictationAutomation.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {
namespace {

std::shared_ptr<spdlog::logger> messageLog() { return Log::category("app"); }

// The words of the reply lines.
constexpr std::string_view ranWord = "ran";
constexpr std::string_view refusedWord = "refused ";
constexpr std::string_view ignoredWord = "ignored ";

// The lines of a text, the last one without its newline.
std::vector<std::string_view> linesOf(std::string_view text) {
    // The views point into the text, which must outlive them. An empty text gives no lines, and
    // "a\nb\n" gives two, not a third empty one.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::vector<std::string> AutomationSocket::urlArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> urls;
    // Starts at 1, as the first argument is the program's own name.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Nine is the length of "quillbox:". An argument of just that still counts; its content is
        // not judged here.
        if (argument.size() < 9) continue;
        std::string scheme = argument.substr(0, 9);
        // Folds ASCII letters only, so the locale plays no part. Just the copied scheme is
        // changed: "QuillBox:X" matches and is handed on as written.
        for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (scheme == "quillbox:") urls.push_back(argument);
    }
    return urls;
}

// A refusal carries the command's verb and an ignored URL its reason; an outcome of neither kind
// counts as ran, without detail.
AutomationVerdict AutomationVerdict::of(const AutomationOutcome& outcome) {
    if (const auto* refused = std::get_if<AutomationOutcome::Refused>(&outcome.value))
        return {Kind::refused, std::string(refused->command.verb())};
    if (const auto* ignored = std::get_if<AutomationOutcome::Ignored>(&outcome.value))
        return {Kind::ignored, ignored->error.reason()};
    return {Kind::ran, {}};
}

bool AutomationSocket::fitsAsURL(std::string_view line) {
    // Validity is settled before the loop, so the decoding below meets whole sequences only.
    if (line.size() > AutomationSocket::maxURLBytes || !text::isValidUtf8(line)) return false;
    for (std::size_t offset = 0; offset < line.size();) {
        const text::DecodedScalar decoded = text::decodeUtf8(line, offset);
        const char32_t c = decoded.scalar;
        // Refuses control characters, among them the newline that separates URLs in a message. The
        // test is on scalars, not bytes: U+0085 is refused, while "Å", whose bytes are C3 85,
        // passes.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
        offset += decoded.length;
    }
    return true;
}

std::vector<std::string> AutomationSocket::takeURLs(std::string_view message) {
    std::vector<std::string> urls;
    for (const std::string_view line : linesOf(message)) {
        if (line.empty()) continue;
        // Blank and unfit lines use up no place, since only accepted URLs are counted. The check
        // comes before the fitness test, so the lines after the last place are neither judged nor
        // logged one by one.
        if (urls.size() == maxURLs) {
            messageLog()->info("automation ignored: URLs past the first {} of one sender", maxURLs);
            break;
        }
        if (!fitsAsURL(line)) {
            messageLog()->info("automation ignored: not a URL we take: {}", automationLogText(line));
            continue;
        }
        urls.emplace_back(line);
    }
    return urls;
}

std::string AutomationSocket::replyText(const std::vector<AutomationVerdict>& verdicts) {
    // The count comes first, then one line for each verdict in the given order: a ran and a
    // refusal with detail "x" give "ok 2\nran\nrefused x\n". An empty list gives "ok 0\n".
    std::string reply = "ok " + std::to_string(verdicts.size()) + "\n";
    for (const AutomationVerdict& verdict : verdicts) {
        // A detail is one line of plain text: a newline in one (a page named
        // "%0A") would start another verdict.
        const std::string detail = automationLogText(verdict.detail);
        switch (verdict.kind) {
            case AutomationVerdict::Kind::ran: reply += ranWord; break;
            case AutomationVerdict::Kind::refused: reply += std::string(refusedWord) + detail; break;
            case AutomationVerdict::Kind::ignored: reply += std::string(ignoredWord) + detail; break;
        }
        reply += '\n';
    }
    return reply;
}

std::optional<std::vector<AutomationVerdict>> AutomationSocket::parseReply(std::string_view reply) {
    // The final newline is required so that a reply cut off within a line is not read as a
    // complete one. The prefix also guarantees the first line that is used below.
    if (!reply.starts_with("ok ") || !reply.ends_with('\n')) return std::nullopt;
    const std::vector<std::string_view> lines = linesOf(reply);
    const std::string_view count = lines.front().substr(3);
    std::size_t taken = 0;
    // At most four digits are read, so the sum stays below 10000 and cannot overflow before it is
    // compared with the cap.
    if (count.empty() || count.size() > 4 ||
        !std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    for (const char c : count) taken = taken * 10 + static_cast<std::size_t>(c - '0');
    if (taken > maxURLs) return std::nullopt;
    std::vector<AutomationVerdict> verdicts;
    // A bare count without verdict lines is accepted too and yields that many default verdicts;
    // "ok 0" also ends here.
    if (lines.size() == 1) {
        verdicts.resize(taken);
        return verdicts;
    }
    // With verdict lines there must be one for each URL counted: "ok 2" needs three lines in all.
    if (lines.size() != taken + 1) return std::nullopt;
    for (std::size_t at = 1; at < lines.size(); ++at) {
        const std::string_view line = lines[at];
        if (line == ranWord) {
            verdicts.push_back({AutomationVerdict::Kind::ran, {}});
        } else if (line.starts_with(refusedWord)) {
            verdicts.push_back({AutomationVerdict::Kind::refused, std::string(line.substr(refusedWord.size()))});
        } else if (line.starts_with(ignoredWord)) {
            verdicts.push_back({AutomationVerdict::Kind::ignored, std::string(line.substr(ignoredWord.size()))});
        } else {
            // One unknown line voids the whole reply, because verdicts are matched to URLs by
            // position and a skipped one would shift the rest.
            return std::nullopt;
        }
    }
    return verdicts;
}

// A URL that ran gives no line, so the caller can take any line as something that went wrong.
std::optional<std::string> AutomationSocket::verdictLine(std::string_view url, const AutomationVerdict& verdict) {
    switch (verdict.kind) {
        case AutomationVerdict::Kind::ran: return std::nullopt;
        case AutomationVerdict::Kind::refused:
            return "quillbox: " + automationLogText(url) + " refused: automation is off";
        case AutomationVerdict::Kind::ignored:
            return "quillbox: " + automationLogText(url) + " ignored: " + automationLogText(verdict.detail);
    }
    return std::nullopt;
}

}  // namespace quillbox
