// Feeds arbitrary bytes to the readers of automation URLs: as what one
// sender writes to the automation socket (split into the URLs the listener
// takes, each then parsed as a command), as one command-line argument of a
// second launch, and as the answer that launch reads back. None may crash;
// the URLs taken must be lines that fit, at most the cap; a parse's texts
// are lower-cased; an answer made of the verdicts reads back verdict for
// verdict; and
// the lines a launch prints carry no control character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuillboxApp/AppShell/AutomationSocket.hpp"
#include "QuillboxApp/AppShell/DictationAutomation.hpp"

namespace {

using namespace quillbox;

void check(bool holds) {
    if (!holds) __builtin_trap();
}

// The verdict the router would give the URL with automation off.
AutomationVerdict verdictOf(std::string_view url) {
    const AutomationRouter::ParseResult parsed = AutomationRouter::parse(url);
    if (const auto* error = std::get_if<AutomationParseError>(&parsed)) {
        for (const char c : error->text) check(!(c >= 'A' && c <= 'Z'));
        return AutomationVerdict::of(AutomationOutcome{AutomationOutcome::Ignored{*error}});
    }
    const auto& command = std::get<AutomationCommand>(parsed);
    if (command.kind == AutomationCommand::Kind::open)
        return AutomationVerdict::of(AutomationOutcome{AutomationOutcome::Ran{command}});
    return AutomationVerdict::of(AutomationOutcome{AutomationOutcome::Refused{command}});
}

void checkPrinted(std::string_view url, const AutomationVerdict& verdict) {
    if (const auto line = AutomationSocket::verdictLine(url, verdict))
        for (const unsigned char c : *line) check(c >= 0x20 && c != 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // A sender's lines, as the socket receives them.
    const std::vector<std::string> urls = AutomationSocket::takeURLs(bytes);
    check(urls.size() <= AutomationSocket::maxURLs);
    std::vector<AutomationVerdict> verdicts;
    for (const std::string& url : urls) {
        check(!url.empty() && AutomationSocket::fitsAsURL(url));
        verdicts.push_back(verdictOf(url));
        checkPrinted(url, verdicts.back());
    }
    // The answer reads back verdict for verdict (their details escaped).
    const auto answered = AutomationSocket::parseReply(AutomationSocket::replyText(verdicts));
    check(answered && answered->size() == verdicts.size());
    for (std::size_t at = 0; at < verdicts.size(); ++at) check((*answered)[at].kind == verdicts[at].kind);

    // The same bytes as one argument of a second launch.
    const std::string argument(bytes);
    const std::vector<std::string> arguments = AutomationSocket::urlArguments({"quillbox", argument});
    check(arguments.size() <= 1);
    if (!arguments.empty()) checkPrinted(argument, verdictOf(argument));

    // And as the answer the launch reads back.
    if (const auto read = AutomationSocket::parseReply(bytes)) {
        check(read->size() <= AutomationSocket::maxURLs);
        for (const AutomationVerdict& verdict : *read) checkPrinted("quillbox://x", verdict);
    }
    return 0;
}
