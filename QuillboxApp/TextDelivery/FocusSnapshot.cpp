/*
 * Reads the focused element of another application through the accessibility services and turns
 * the answers into snapshots, text around the caret and a browser's site. The anonymous helpers do
 * the single reads; the reader's methods and FocusedElement call them with a timeout taken from
 * one shared AccessibilityReadContext, so a deadline set on the reader reaches elements handed out
 * before. A snapshot starts from the workspace's application, is completed from the element as far
 * as the deadline allows, and passes the terminal echo check last. The website closure stands
 * apart: it owns what it captures and uses its own fixed timeout.
 */
#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"

#include <curl/curl.h>

#include <algorithm>

#include "Platform/Accessibility/AccessibilityBridges.hpp"
#include "Platform/Terminals/TerminalEcho.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "QuillboxApp/TextDelivery/PasteSettings.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {

namespace {

using namespace std::chrono_literals;

// The website timeout is separate because its closure runs without the read context and so knows
// no deadline.
constexpr AccessibilityTimeout normalTimeout = 250ms, shortestTimeout = 5ms, websiteTimeout = 150ms;
// Counted in UTF-16 units, like the ranges and counts they are combined with.
constexpr std::int64_t unitsBefore = 300, unitsAfter = 40;

// Turns an empty text into an absent one, which is how a window title is kept from ever being the
// empty string.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

// The text of a range: the element's own answer, else a slice of its value.
std::optional<std::string> textOfRange(Accessibility& accessibility, const AccessibleElement& element,
                                       AccessibleTextRange range, AccessibilityTimeout timeout) {
    // Asking for the range first avoids fetching the whole value of a long field. The fallback is
    // a second call with the same timeout, so the two together can wait twice that long.
    if (auto text = accessibility.stringForRange(element, range, timeout)) return text;
    auto value = accessibility.stringAttribute(element, "AXValue", timeout);
    if (!value) return std::nullopt;
    // The casts need a location and length that are not negative; selectedRange refuses such
    // ranges before one is built from them.
    return text::utf16Slice(*value, static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
}

// Negative numbers count as no selection, since callers subtract from the location and cast it to
// an unsigned size.
std::optional<AccessibleTextRange> selectedRange(Accessibility& accessibility, const AccessibleElement& element,
                                                 AccessibilityTimeout timeout) {
    auto range = accessibility.rangeAttribute(element, "AXSelectedTextRange", timeout);
    if (!range || range->location < 0 || range->length < 0) return std::nullopt;
    return range;
}

// The fallback measures the value in UTF-16 units, so that either way the count can be compared
// with the end of a selection.
std::optional<std::int64_t> countOf(Accessibility& accessibility, const AccessibleElement& element,
                                    AccessibilityTimeout timeout) {
    if (auto count = accessibility.integerAttribute(element, "AXNumberOfCharacters", timeout)) return count;
    if (auto value = accessibility.stringAttribute(element, "AXValue", timeout))
        return static_cast<std::int64_t>(text::utf16Length(*value));
    return std::nullopt;
}

// Fails as a whole when the selection or the text before it cannot be read; a failure on the far
// side only leaves that side empty.
std::optional<InsertionContext> surroundingTextOf(const AccessibilityReadContext& context,
                                                  const AccessibleElement& element) {
    Accessibility& accessibility = *context.accessibility;
    auto range = selectedRange(accessibility, element, context.messagingTimeout());
    if (!range) return std::nullopt;
    const auto count = countOf(accessibility, element, context.messagingTimeout());
    // Position 0 gives two empty sides only when the field is known to be empty. An absent count
    // does not equal 0, so it ends in no context, as does a caret at the head of existing text.
    if (range->location == 0) {
        if (count == 0) return InsertionContext(std::string(), std::string());
        return std::nullopt;
    }
    // With the selection at 1000 and 5 units long, start is 700 and 300 units are read; at 120 the
    // start stops at 0 and 120 units are read.
    const std::int64_t start = std::max<std::int64_t>(range->location - unitsBefore, 0);
    auto before = textOfRange(accessibility, element, {start, range->location - start}, context.messagingTimeout());
    if (!before) return std::nullopt;
    const std::int64_t end = range->location + range->length;
    std::string after;
    // Without a count it is not known whether text follows, so nothing is asked. For a selection
    // ending at 1005 in a text of 1020 units, min(15, 40) asks for 15.
    if (count && end < *count) {
        after = textOfRange(accessibility, element, {end, std::min(*count - end, unitsAfter)},
                            context.messagingTimeout())
                    .value_or(std::string());
    }
    return InsertionContext(std::move(before), std::move(after));
}

// The subrole is read by the caller and settles the matter without another call; only otherwise is
// the attribute asked, where no answer reads as false.
bool isSecureField(Accessibility& accessibility, const AccessibleElement& element,
                   const std::optional<std::string>& subrole, AccessibilityTimeout timeout) {
    if (subrole == "AXSecureTextField") return true;
    return accessibility.boolAttribute(element, "AXContainsProtectedContent", timeout).value_or(false);
}

}  // namespace

// 400 ms left gives 250, 80 ms gives 80, and a deadline already 20 ms past gives 5, so the result
// is never zero or negative.
AccessibilityTimeout boundedMessagingTimeout(Clock::Duration left) {
    return std::clamp(std::chrono::duration_cast<AccessibilityTimeout>(left), shortestTimeout, normalTimeout);
}

// The clock is read anew at each call. Callers therefore ask again before each read instead of
// keeping a value, which would ignore the time the earlier reads took.
AccessibilityTimeout AccessibilityReadContext::messagingTimeout() const {
    if (!deadline) return normalTimeout;
    return boundedMessagingTimeout(*deadline - clock->uptime());
}

// A deadline equal to the present moment already counts as passed.
bool AccessibilityReadContext::deadlinePassed() const { return deadline && *deadline <= clock->uptime(); }

std::optional<InsertionContext> FocusedElement::surroundingText() const { return surroundingTextOf(*context_, ref_); }

namespace {

// Without an application the fields stay absent, and the missing pid later tells the snapshot
// methods that there is no application to ask.
FocusSnapshot applicationOnly(const std::optional<RunningApplication>& application) {
    FocusSnapshot snapshot;
    if (application) {
        snapshot.pid = application->pid;
        snapshot.bundleID = application->bundleID;
        snapshot.appName = application->localizedName;
    }
    return snapshot;
}

}  // namespace

FocusSnapshot FocusSnapshot::frontmostApplication(Workspace& workspace) {
    return applicationOnly(workspace.frontmostApplication());
}

// Leaves out the pid, the subrole and the element, so the record holds no reference into another
// application.
DictationTarget FocusSnapshot::target() const {
    DictationTarget target;
    target.bundleID = bundleID;
    target.appName = appName;
    target.windowTitle = windowTitle;
    target.fieldRole = role;
    target.isSecure = isSecure;
    return target;
}

// An absent pid against a present one is a change. The relation does not chain: within one
// application, element A against none and none against B are both unchanged, yet A against B
// differs.
bool FocusSnapshot::differs(const FocusSnapshot& other) const {
    if (pid != other.pid) return true;
    return element && other.element && !(*element == *other.element);
}

// Compares the elements themselves, not the pointers: each snapshot allocates its own
// FocusedElement, so two snapshots of the same field would otherwise never be equal.
bool FocusSnapshot::operator==(const FocusSnapshot& other) const {
    const bool sameElement = (!element && !other.element) || (element && other.element && *element == *other.element);
    return sameElement && pid == other.pid && bundleID == other.bundleID && appName == other.appName &&
           windowTitle == other.windowTitle && role == other.role && subrole == other.subrole &&
           focusedOwnerPID == other.focusedOwnerPID && isSecure == other.isSecure &&
           isTextSettable == other.isTextSettable;
}

AccessibilityFocusReader::AccessibilityFocusReader(std::shared_ptr<Accessibility> accessibility, Workspace& workspace,
                                                   const Clock& clock, std::shared_ptr<TerminalEcho> terminals,
                                                   std::shared_ptr<AccessibilityBridges> bridges)
    : context_(std::make_shared<AccessibilityReadContext>()),
      accessibility_(*accessibility),
      workspace_(workspace),
      terminals_(std::move(terminals)),
      bridges_(std::move(bridges)) {
    // Moved only now, after accessibility_ was bound to the object, which must not be null. The
    // context owns it from here on and keeps that reference valid.
    context_->accessibility = std::move(accessibility);
    // Kept by address and shared with each element handed out, so the clock must outlive those
    // elements as well as the reader.
    context_->clock = &clock;
}

bool AccessibilityFocusReader::isTrusted() { return accessibility_.isTrusted(); }

// The order decides: a terminal that was on an earlier bus is still `never`, because the terminal
// test comes before the test for `lost`.
BusPresence AccessibilityFocusReader::busPresence(std::int32_t pid) {
    if (accessibility_.isConnected(pid, messagingTimeout())) return BusPresence::current;
    if (const auto application = workspace_.runningApplication(pid);
        application && PasteSettings::isTerminal(application->bundleID, application->isTerminalEmulator))
        return BusPresence::never;
    if (accessibility_.wasConnectedEarlier(pid) || (bridges_ && bridges_->loadsBridge(pid))) return BusPresence::lost;
    return BusPresence::never;
}

FocusSnapshot AccessibilityFocusReader::withTerminalPrompt(FocusSnapshot snapshot,
                                                           const std::optional<RunningApplication>& application) {
    // The echo is read from the application's process, so it says something about the snapshot
    // only when both have the same pid. A snapshot already secure needs no reading.
    if (!terminals_ || snapshot.isSecure || !application || application->pid != snapshot.pid ||
        !PasteSettings::isTerminal(application->bundleID, application->isTerminalEmulator))
        return snapshot;
    const TerminalEchoReading reading = terminals_->read(application->pid);
    // The echo can only raise the mark; a visible echo never clears one.
    if (reading.state == TerminalEchoReading::State::hidden) snapshot.isSecure = true;
    // The flag is exchanged only after the state proved unknown, so other readings do not use up
    // the one warning of this reader.
    if (reading.state == TerminalEchoReading::State::unknown && !terminalProblemSaid_.exchange(true)) {
        Log::category("app")->warn("a terminal's echo cannot be read ({}); its password prompts are not told apart",
                                   reading.problem);
    }
    return snapshot;
}

std::optional<std::string> AccessibilityFocusReader::windowTitle(const AccessibleElement& window) {
    return nonEmpty(accessibility_.stringAttribute(window, "AXTitle", messagingTimeout()));
}

// Fills the fields in a fixed order and checks the deadline between the reads. When it passes, the
// fields not yet reached keep what the snapshot came with, so moving a read changes what a late
// snapshot still contains. The window title, needing two calls, comes last.
FocusSnapshot AccessibilityFocusReader::completeSnapshot(FocusSnapshot snapshot, const AccessibleElement& element) {
    snapshot.element = std::make_shared<const FocusedElement>(context_, element);
    // Kept apart from pid because the element may belong to another process than the application;
    // numbers below 1 are no process and leave the field absent.
    if (auto owner = accessibility_.ownerPID(element, messagingTimeout()); owner && *owner >= 1)
        snapshot.focusedOwnerPID = owner;
    if (context_->deadlinePassed()) return snapshot;
    snapshot.role = accessibility_.stringAttribute(element, "AXRole", messagingTimeout());
    if (context_->deadlinePassed()) return snapshot;
    snapshot.subrole = accessibility_.stringAttribute(element, "AXSubrole", messagingTimeout());
    if (context_->deadlinePassed()) return snapshot;
    snapshot.isSecure = isSecureField(accessibility_, element, snapshot.subrole, messagingTimeout());
    if (context_->deadlinePassed()) return snapshot;
    // Three results: true as soon as one attribute can be set, false when at least one answered
    // and none said yes, absent when neither answered. No answer followed by "no" gives false;
    // "no" followed by "yes" gives true.
    if (snapshot.role == "AXStaticText") {
        std::optional<bool> settable;
        for (const char* attribute : {"AXValue", "AXSelectedText"}) {
            auto answer = accessibility_.isAttributeSettable(element, attribute, messagingTimeout());
            if (answer == true) {
                settable = true;
                break;
            }
            if (answer) settable = false;
        }
        snapshot.isTextSettable = settable;
    }
    if (context_->deadlinePassed()) return snapshot;
    if (auto window = accessibility_.elementAttribute(element, "AXWindow", messagingTimeout()))
        snapshot.windowTitle = windowTitle(*window);
    return snapshot;
}

// The application is fetched once and used for both the base and the terminal check, so a switch
// of applications in between cannot mix two of them. Without a system-wide focused element only
// the window title is added; the application is not asked for its element.
FocusSnapshot AccessibilityFocusReader::snapshot() {
    const std::optional<RunningApplication> application = workspace_.frontmostApplication();
    FocusSnapshot base = applicationOnly(application);
    auto focused =
        accessibility_.elementAttribute(AccessibleElement::systemWide(), "AXFocusedUIElement", messagingTimeout());
    if (focused) return withTerminalPrompt(completeSnapshot(std::move(base), *focused), application);
    if (!base.pid) return base;
    if (auto window = accessibility_.elementAttribute(AccessibleElement::application(*base.pid), "AXFocusedWindow",
                                                      messagingTimeout()))
        base.windowTitle = windowTitle(*window);
    return withTerminalPrompt(std::move(base), application);
}

// Differs from snapshot() only when the system-wide question has no answer: then the application
// itself is asked for its focused element before its window title.
FocusSnapshot AccessibilityFocusReader::snapshotWithApplicationFallback() {
    const std::optional<RunningApplication> application = workspace_.frontmostApplication();
    FocusSnapshot base = applicationOnly(application);
    auto focused =
        accessibility_.elementAttribute(AccessibleElement::systemWide(), "AXFocusedUIElement", messagingTimeout());
    if (focused) return withTerminalPrompt(completeSnapshot(std::move(base), *focused), application);
    return withTerminalPrompt(applicationSnapshot(std::move(base)), application);
}

FocusSnapshot AccessibilityFocusReader::snapshotOfApplication(std::int32_t pid) {
    const std::optional<RunningApplication> application = workspace_.runningApplication(pid);
    FocusSnapshot base = applicationOnly(application);
    // Set even when the workspace does not know the process, so that its element can still be
    // asked for; the terminal check then leaves the snapshot as it is.
    base.pid = pid;
    return withTerminalPrompt(applicationSnapshot(std::move(base)), application);
}

// The deadline is checked again after the element request, because a failed request may have used
// up the time left for the title.
FocusSnapshot AccessibilityFocusReader::applicationSnapshot(FocusSnapshot base) {
    if (context_->deadlinePassed()) return base;
    if (base.pid) {
        const auto application = AccessibleElement::application(*base.pid);
        // `base` is moved from only on the path that returns, so the title fallback below still
        // has it whole.
        if (auto element = accessibility_.elementAttribute(application, "AXFocusedUIElement", messagingTimeout()))
            return completeSnapshot(std::move(base), *element);
    }
    if (context_->deadlinePassed() || !base.pid) return base;
    if (auto window = accessibility_.elementAttribute(AccessibleElement::application(*base.pid), "AXFocusedWindow",
                                                      messagingTimeout()))
        base.windowTitle = windowTitle(*window);
    return base;
}

// Makes just the reads that the secure mark needs, without role or title. The pid is filled in
// even when no element has the focus.
FocusedElementRead AccessibilityFocusReader::focusedElement() {
    FocusedElementRead read;
    read.pid = workspace_.frontmostProcessID();
    auto focused =
        accessibility_.elementAttribute(AccessibleElement::systemWide(), "AXFocusedUIElement", messagingTimeout());
    if (!focused) return read;
    const auto subrole = accessibility_.stringAttribute(*focused, "AXSubrole", messagingTimeout());
    read.isSecure = isSecureField(accessibility_, *focused, subrole, messagingTimeout());
    read.element = std::make_shared<const FocusedElement>(context_, *focused);
    return read;
}

std::optional<std::string> AccessibilityFocusReader::stringAttribute(const FocusedElement& element,
                                                                     std::string_view name) {
    return accessibility_.stringAttribute(element.ref(), name, messagingTimeout());
}

std::optional<AccessibleTextRange> AccessibilityFocusReader::selectedTextRange(const FocusedElement& element) {
    return selectedRange(accessibility_, element.ref(), messagingTimeout());
}

std::optional<std::int64_t> AccessibilityFocusReader::characterCount(const FocusedElement& element) {
    return countOf(accessibility_, element.ref(), messagingTimeout());
}

PrecedingCharacter AccessibilityFocusReader::characterBeforeCaret(const FocusedElement& element) {
    const auto& ref = element.ref();
    auto range = selectedRange(accessibility_, ref, messagingTimeout());
    if (!range) return PrecedingCharacter::unknown();
    // `start` needs proof that the field is empty; a count that is absent or above 0 gives
    // `unknown`.
    if (range->location == 0) {
        return countOf(accessibility_, ref, messagingTimeout()) == 0 ? PrecedingCharacter::start()
                                                                     : PrecedingCharacter::unknown();
    }
    // Two units hold a character of a surrogate pair; when they would cut one
    // (a letter after an emoji), the one unit before the caret is the character.
    for (std::int64_t n = std::min<std::int64_t>(range->location, 2); n >= 1; --n) {
        // At location 5 the ranges tried are {3, 2} and then {4, 1}; at location 1 only {0, 1}. An
        // empty answer counts as a failure and moves on to the shorter range.
        const AccessibleTextRange before{range->location - n, n};
        if (auto text = accessibility_.stringForRange(ref, before, messagingTimeout()); text && !text->empty())
            return PrecedingCharacter::of(std::string(text::lastCharacter(*text)));
    }
    // Last resort for a field that answers no range: the whole value, cut at the caret.
    auto value = accessibility_.stringAttribute(ref, "AXValue", messagingTimeout());
    if (!value) return PrecedingCharacter::unknown();
    // The caret counts UTF-16 units while the value is UTF-8. After a two-byte letter of one unit
    // and a four-byte emoji of two units, location 3 is byte 6, and the cut text ends with the
    // emoji.
    const auto at = text::byteOffsetOfUtf16(*value, static_cast<std::size_t>(range->location));
    if (!at || *at == 0) return PrecedingCharacter::unknown();
    return PrecedingCharacter::of(std::string(text::lastCharacter(std::string_view(*value).substr(0, *at))));
}

// Works from the whole value and asks for no range, so a field that does not give its value has no
// following character here.
std::optional<std::string> AccessibilityFocusReader::characterAfterCaret(const FocusedElement& element) {
    const auto& ref = element.ref();
    auto range = selectedRange(accessibility_, ref, messagingTimeout());
    if (!range) return std::nullopt;
    auto value = accessibility_.stringAttribute(ref, "AXValue", messagingTimeout());
    if (!value) return std::nullopt;
    // Measured from the end of the selection: location 4 with length 3 looks at unit 7. An offset
    // at or past the end of the value means that nothing follows.
    const auto at = text::byteOffsetOfUtf16(*value, static_cast<std::size_t>(range->location + range->length));
    if (!at || *at >= value->size()) return std::nullopt;
    return std::string(text::firstCharacter(std::string_view(*value).substr(*at)));
}

std::optional<InsertionContext> AccessibilityFocusReader::surroundingText(const FocusedElement& element) {
    return surroundingTextOf(*context_, element.ref());
}

std::optional<std::string> AccessibilityFocusReader::websiteDomain(
    const std::optional<std::string>& documentURL, const std::optional<std::string>& bundleID,
    const std::function<std::optional<std::string>(std::string_view)>& normalizedDomain) {
    if (!documentURL || !bundleID) return std::nullopt;
    if (std::find(std::begin(knownBrowserBundleIDs), std::end(knownBrowserBundleIDs), *bundleID) ==
        std::end(knownBrowserBundleIDs))
        return std::nullopt;
    // The handle is released on each return below by its deleter.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    // The flag makes libcurl accept schemes it has no support for, so the scheme test below is
    // what decides about them.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, documentURL->c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    // An absent part is an error code in libcurl, which becomes an absent text here. The string is
    // allocated by libcurl, so it is copied and then given back with curl_free.
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(url.get(), which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
        std::string text(value);
        curl_free(value);
        return text;
    };
    const auto scheme = part(CURLUPART_SCHEME);  // libcurl gives it in lower case
    if (scheme != "http" && scheme != "https") return std::nullopt;
    if (part(CURLUPART_USER) || part(CURLUPART_PASSWORD)) return std::nullopt;
    const auto host = part(CURLUPART_HOST);
    if (!host) return std::nullopt;
    // Only the host is passed on; a port, path or query in the URL has no influence on the result.
    return normalizedDomain(*host);
}

std::function<std::optional<std::string>()> AccessibilityFocusReader::websiteReader(
    const FocusSnapshot& snapshot, std::shared_ptr<Accessibility> accessibility, Workspace& workspace,
    bool secureInputEnabled, std::function<std::optional<std::string>(std::string_view)> normalizedDomain) {
    // An empty function means there is no site to read; callers must test for it, since calling an
    // empty std::function throws.
    if (snapshot.isSecure || secureInputEnabled) return {};
    // An absent identifier becomes the empty string, which is not in the table, so it ends in the
    // same refusal as an unknown application.
    const std::string bundleID = snapshot.bundleID.value_or(std::string());
    if (std::find(std::begin(knownBrowserBundleIDs), std::end(knownBrowserBundleIDs), bundleID) ==
        std::end(knownBrowserBundleIDs))
        return {};
    // The element must belong to the browser's own process: with pid 40 and owner 52, or with no
    // known owner, there is no reader.
    if (!snapshot.element || !snapshot.pid || snapshot.focusedOwnerPID != snapshot.pid) return {};
    // Asked again because the snapshot may be older than a switch to another application.
    if (workspace.frontmostProcessID() != snapshot.pid) return {};
    // Captures copies and shared ownership, never the workspace or the read context, so it can
    // outlive the reader and the snapshot. Its two calls may wait 150 ms each, 300 ms in all.
    return [accessibility = std::move(accessibility), element = snapshot.element->ref(), bundleID,
            normalizedDomain = std::move(normalizedDomain)]() -> std::optional<std::string> {
        auto window = accessibility->elementAttribute(element, "AXWindow", websiteTimeout);
        if (!window) return std::nullopt;
        auto document = accessibility->stringAttribute(*window, "AXDocument", websiteTimeout);
        return websiteDomain(document, bundleID, normalizedDomain);
    };
}

}  // namespace quillbox
