/*
 * Turns command-line flags into one hotkey diagnostic run and carries it out with a live
 * HotkeyService, giving its results as log lines and not as a return value. The parsed mode picks
 * a coroutine: the probes log samples and gesture events for a number of seconds, while the
 * self-tests drive the service and check how it reacts. The emulation test posts keys, waits, and
 * compares the TapShared counters that the tap callbacks advance. Runs here that apply the key
 * remap restore it before they end, and their waits swallow cancellation so that this cleanup is
 * still reached.
 */
#include "QuillboxApp/Hotkeys/HotkeyDiagnostics.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "QuillboxCore/Gestures/EventFlags.hpp"
#include "Support/Async/Cancellation.hpp"
#include "QuillboxApp/FnRemap/FnGuardSelfTest.hpp"
#include "QuillboxApp/FnRemap/FnRemapCoordinator.hpp"
#include "QuillboxApp/Support/HotkeyLoggers.hpp"

namespace quillbox {

namespace {

constexpr double defaultSeconds = 30;
constexpr int defaultCycles = 3;

// A whole argument read as a floating-point number in the C locale.
std::optional<double> readDouble(const std::string& text) {
    // strtod skips leading white space, so " 5" has to be refused here for the argument to count
    // as read whole.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // The explicit C locale keeps "." as the decimal separator whatever locale the process has
    // set; under a comma locale "2.5" would otherwise stop at the point.
    locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    if (cLocale == static_cast<locale_t>(0)) return std::nullopt;
    char* end = nullptr;
    double value = strtod_l(text.c_str(), &end, cLocale);
    freelocale(cLocale);
    // Unread text means the argument is not a number: "12s" stops at the "s" and gives nothing.
    // Words such as "inf" and "nan" do get through, so the caller has to check the range.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

// Reads a whole argument as a decimal integer with an optional sign. The digits are checked by
// hand because strtoll would skip leading blanks and accept "5x" as 5. An empty text or a lone
// sign has no digits, so start equals the size and nothing is returned.
std::optional<std::int64_t> readInteger(const std::string& text) {
    std::size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (start == text.size()) return std::nullopt;
    if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // strtoll sets errno only on failure, so an old ERANGE must be cleared first. A number too
    // large for the type gives nothing instead of the largest value.
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// Waits, and treats cancellation as an early end of the wait. Callers stop their taps and restore
// the mapping after it, and an escaping CancellationError would skip those steps.
Task<void> sleepIgnoringCancel(Scheduler& scheduler, Clock::Duration duration) {
    try {
        co_await scheduler.sleepFor(duration);
    } catch (const CancellationError&) {
    }
}

// Truncates to whole clock ticks and checks no range; secondsArgument keeps the parsed values
// above 0 and at most 600.
Clock::Duration secondsDuration(double seconds) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
}

std::string outcomeText(const FnRemap::Outcome& outcome) {
    std::ostringstream text;
    text << outcome;
    return text.str();
}

std::string sourceText(const HotkeySource& source) {
    if (const auto* remapped = std::get_if<HotkeySource::Remapped>(&source.value)) {
        return "remapped(keyCode: " + std::to_string(remapped->keyCode) + ")";
    }
    if (const auto* shortcut = std::get_if<HotkeySource::Shortcut>(&source.value)) {
        return "shortcut(" + shortcut->shortcut.displayName() + ")";
    }
    return "fnFlag";
}

}  // namespace

// Returns nothing only when the flag is absent, so a result also means that the mode was asked
// for. A missing, unreadable or out-of-range value falls back to 30: "--globe-probe 12.5" gives
// 12.5, while "--globe-probe 601" and a flag followed by another flag give 30. If the flag is
// repeated, its first occurrence counts.
std::optional<double> secondsArgument(const std::string& after, const std::vector<std::string>& in) {
    auto flag = std::find(in.begin(), in.end(), after);
    if (flag == in.end()) return std::nullopt;
    if (std::next(flag) == in.end()) return defaultSeconds;
    auto value = readDouble(*std::next(flag));
    // NaN needs its own test because both comparisons are false for it; infinity is caught by the
    // upper limit.
    if (!value || std::isnan(*value) || *value <= 0 || *value > 600) return defaultSeconds;
    return *value;
}

// The order of the tests here decides, not the order of the arguments: with both "--hotkey-log"
// and "--globe-probe" given, the globe probe runs.
std::optional<HotkeyDiagnosticMode> HotkeyDiagnosticMode::parse(const std::vector<std::string>& arguments) {
    if (auto seconds = secondsArgument("--globe-probe", arguments)) return HotkeyDiagnosticMode{GlobeProbe{*seconds}};
    if (auto seconds = secondsArgument("--hotkey-log", arguments)) return HotkeyDiagnosticMode{HotkeyLog{*seconds}};
    auto has = [&](const char* flag) { return std::find(arguments.begin(), arguments.end(), flag) != arguments.end(); };
    if (has("--emulation-selftest")) return HotkeyDiagnosticMode{SelfTest::emulation};
    if (has("--fn-guard-selftest")) return HotkeyDiagnosticMode{SelfTest::fnGuard};
    auto flag = std::find(arguments.begin(), arguments.end(), "--tap-cycle-selftest");
    if (flag == arguments.end()) return std::nullopt;
    std::int64_t n = defaultCycles;
    if (std::next(flag) != arguments.end()) {
        if (auto read = readInteger(*std::next(flag))) n = *read;
    }
    // Clamping happens in 64 bits, before the cast, so the narrowing cannot change the value: 0
    // and -5 become 1, and 99 becomes 20. A number that readInteger refuses leaves the default of
    // 3.
    return HotkeyDiagnosticMode{TapCycle{static_cast<int>(std::clamp<std::int64_t>(n, 1, 20))}};
}

std::string describeSample(const TapSample& sample) {
    std::string kind = sample.kind == TapSample::Kind::flagsChanged ? "flagsChanged"
                       : sample.kind == TapSample::Kind::keyDown    ? "keyDown"
                                                                    : "keyUp";
    std::ostringstream text;
    // std::hex stays in force on the stream, so std::dec has to follow the flags or the timestamp
    // would print in hexadecimal too. Flags of 0xA00000 print as 0xa00000.
    text << "type=" << kind << " keyCode=" << sample.keyCode << " flags=0x" << std::hex << sample.flags << std::dec
         << " fn=" << ((sample.flags & EventFlags::function) ? "true" : "false")
         << " autorepeat=" << (sample.isAutorepeat ? "true" : "false")
         << " synthetic=" << (sample.isStamped() ? "true" : "false") << " ts=" << sample.timestamp;
    return text.str();
}

std::string describeEvent(const HotkeyEvent& event) {
    return std::visit(
        [](const auto& value) -> std::string {
            using E = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<E, HotkeyEvent::Pressed>) {
                return "pressed(at: " + std::to_string(value.at) + ")";
            } else if constexpr (std::is_same_v<E, HotkeyEvent::Released>) {
                return "released(at: " + std::to_string(value.at) + ")";
            } else if constexpr (std::is_same_v<E, HotkeyEvent::Locked>) {
                return "locked(at: " + std::to_string(value.at) + ", trigger: " + std::string(toString(value.trigger)) +
                       ")";
            } else if constexpr (std::is_same_v<E, HotkeyEvent::Cancelled>) {
                return "cancelled(reason: " + std::string(toString(value.reason)) + ")";
            } else {
                // Takes whatever alternative is left, so a new event type with a reason would
                // print as discarded unless it gets its own branch above; one without a reason
                // does not compile.
                return "discarded(reason: " + std::string(toString(value.reason)) + ")";
            }
        },
        event.value);
}

// The mode is taken by value, so the get_if pointers refer into the coroutine's own frame and stay
// valid across the waits. The remap is only referenced and must outlive the task. A further mode
// needs a branch before the SelfTest test, since std::get throws when the variant holds something
// else.
Task<void> runHotkeyDiagnosticMode(HotkeyDiagnosticMode mode, FnRemap& remap, HotkeyDiagnosticsContext context) {
    if (const auto* probe = std::get_if<HotkeyDiagnosticMode::GlobeProbe>(&mode.value)) {
        co_await runHotkeyProbe(probe->seconds, true, remap, context);
    } else if (const auto* log = std::get_if<HotkeyDiagnosticMode::HotkeyLog>(&mode.value)) {
        co_await runHotkeyProbe(log->seconds, false, remap, context);
    } else if (const auto* cycle = std::get_if<HotkeyDiagnosticMode::TapCycle>(&mode.value)) {
        co_await runTapCycleSelfTest(cycle->cycles, context);
    } else if (std::get<HotkeyDiagnosticMode::SelfTest>(mode.value) == HotkeyDiagnosticMode::SelfTest::emulation) {
        co_await runEmulationSelfTest(remap, context);
    } else {
        co_await runFnGuardSelfTest(remap, context.preferences, context.environment.scheduler);
    }
}

// Without the remap this only listens for the Fn flag and leaves the mapping alone. With it, the
// mapping is applied, probed and restored, and logged at each stage for comparison.
Task<void> runHotkeyProbe(double seconds, bool appliesRemap, FnRemap& remap, HotkeyDiagnosticsContext context) {
    if (!appliesRemap) {
        probeLogger()->info("hotkey-log for {:.0f} s, no remap", seconds);
        co_await runTapProbe(HotkeySource::fnFlag(), seconds, context);
        co_return;
    }
    probeLogger()->info("globe-probe for {:.0f} s; mapping before: {}", seconds, remap.currentDescription());
    auto outcome = remap.apply();
    probeLogger()->info("remap apply: {}; mapping now: {}", outcomeText(outcome), remap.currentDescription());
    // An already applied mapping serves the probe as well as a new one. After any other outcome
    // the remapped key would not arrive, so the probe is skipped.
    if (outcome.kind() == FnRemap::Outcome::Case::applied || outcome.kind() == FnRemap::Outcome::Case::alreadyApplied) {
        remap.installSignalHandlers();
        co_await runTapProbe(HotkeySource::remapped(80), seconds, context);
    }
    // Runs whatever the outcome of apply was. A start error or a cancelled wait in the probe also
    // leads here, because runTapProbe handles both itself.
    auto restored = remap.restore();
    probeLogger()->info("remap restore: {}; mapping after: {}", outcomeText(restored), remap.currentDescription());
    probeLogger()->info("verified mapping restored: {}", !remap.isApplied());
}

// Runs a service on the given source for the given time and logs both ends of the pipeline: the
// samples going in and the gesture events coming out. A StartError is logged and ends the probe
// without reaching the caller.
Task<void> runTapProbe(HotkeySource source, double seconds, HotkeyDiagnosticsContext context) {
    HotkeyService service(
        HotkeyService::Options(std::move(source), GestureConfiguration::defaultConfiguration(), true),
        context.environment);
    // Set before start so that it is in place for the first sample.
    service.sampleObserver = [](const TapSample& sample) { probeLogger()->info("{}", describeSample(sample)); };
    try {
        service.start();
    } catch (const HotkeyService::StartError& error) {
        probeLogger()->error("taps not started: {}", error.what());
        co_return;
    }
    service.events().setHandler(
        [](const HotkeyEvent& event) { probeLogger()->info("processor output: {}", describeEvent(event)); });
    co_await sleepIgnoringCancel(context.environment.scheduler, secondsDuration(seconds));
    // The handler stays until stop has returned, so an event delivered while stopping is still
    // logged.
    service.stop();
    service.events().setHandler(nullptr);
    probeLogger()->info("probe finished, taps stopped");
}

// Repeatedly turns recording on and off on the Fn flag source to put the keys tap up and take it
// down. The process itself is under test: the closing line can be logged only if it has survived
// every cycle.
Task<void> runTapCycleSelfTest(int cycles, HotkeyDiagnosticsContext context) {
    HotkeyService service(
        HotkeyService::Options(HotkeySource::fnFlag(), GestureConfiguration::defaultConfiguration(), false),
        context.environment);
    try {
        service.start();
    } catch (const HotkeyService::StartError& error) {
        probeLogger()->error("tap-cycle: taps not started: {}", error.what());
        co_return;
    }
    probeLogger()->info("tap-cycle: flags tap up, {} cycles", cycles);
    for (int i = 1; i <= cycles; ++i) {
        service.setRecording(true);
        // Read with no wait after setRecording(true), so the tap must already be up when that call
        // returns to show as installed.
        bool installed = service.hasKeysTap();
        service.setRecording(false);
        probeLogger()->info("tap-cycle {}: key tap installed={}, torn down", i, installed);
        co_await sleepIgnoringCancel(context.environment.scheduler, std::chrono::milliseconds(250));
    }
    service.stop();
    co_await sleepIgnoringCancel(context.environment.scheduler, std::chrono::milliseconds(500));
    probeLogger()->info("tap-cycle: finished, taps stopped, no trap");
}

namespace {

constexpr const char* emulationPrefix = "emulation-selftest: ";

// Only ever clears passed, so one failed check decides the final verdict while the later checks
// still run and report.
void reportCheck(const std::string& label, bool ok, bool& passed) {
    probeLogger()->info("{}{} {}", emulationPrefix, label, ok ? "ok" : "FAILED");
    if (!ok) passed = false;
}

// Posts a full keystroke, each half with its own current timestamp. The stamp marks the events as
// the application's own, which tapCallback lets through unreported. The result of post is not
// looked at; a lost event shows up as a wrong count in the checks.
void postKey(KeyboardEvents& keyboard, std::uint16_t keyCode, std::uint64_t flags, bool stamped) {
    for (auto type : {KeyboardEventType::keyDown, KeyboardEventType::keyUp}) {
        KeyboardEvent event;
        event.type = type;
        event.keyCode = keyCode;
        event.flags = flags;
        event.timestamp = keyboard.hostTimeNanos();
        event.userData = stamped ? SyntheticEvents::stamp : 0;
        keyboard.post(event);
    }
}

// Posted events reach the callbacks on the tap thread, and nothing signals that they are done, so
// the counters are read only after this pause.
Task<void> settle(Scheduler& scheduler) { co_await sleepIgnoringCancel(scheduler, std::chrono::milliseconds(300)); }

// Needs a remapped source, because decide replaces Fn combinations only when a swallowed key is
// set. Counts are compared as differences, since the counters run on for the service's lifetime
// and TapShared::reset keeps them.
Task<void> checkArrowEmulation(HotkeyService& service, KeyboardEvents& keyboard, Scheduler& scheduler, bool& passed) {
    auto& shared = *service.shared();
    auto swallowed0 = shared.swallowed.load(), emulated0 = shared.emulated.load(), seen0 = shared.stampedSeen.load();
    // Stands in for a held Fn key. The key-down is then swallowed, replaced and remembered as
    // pending; the key-up finds that entry and is treated alike. That makes 2 swallowed and 2
    // emulated, and the 2 stamped replacements passing the keys tap raise stampedSeen by 2.
    shared.hotkeyHeld.store(true);
    postKey(keyboard, 124, 0xA00000, false);
    co_await settle(scheduler);
    auto swallowed1 = shared.swallowed.load(), emulated1 = shared.emulated.load(), seen1 = shared.stampedSeen.load();
    reportCheck("arrow down and up swallowed (" + std::to_string(swallowed1 - swallowed0) + ")",
                swallowed1 - swallowed0 == 2, passed);
    reportCheck("End posted for both through the real path (" + std::to_string(emulated1 - emulated0) + ")",
                emulated1 - emulated0 == 2, passed);
    reportCheck("both replacements came back stamped and passed (" + std::to_string(seen1 - seen0) + ")",
                seen1 - seen0 == 2, passed);
    // The hotkey still counts as held here, so the stamp alone must be what lets these two events
    // through.
    postKey(keyboard, 124, 0xA00000, true);
    co_await settle(scheduler);
    auto seen2 = shared.stampedSeen.load();
    reportCheck("stamped arrows pass: not swallowed, not emulated, seen (" + std::to_string(seen2 - seen1) + ")",
                shared.swallowed.load() == swallowed1 && shared.emulated.load() == emulated1 && seen2 - seen1 == 2,
                passed);
    // The flag was set by hand, so no key release will clear it. Pending entries go too, in case a
    // key-up got lost, so that the next check starts idle.
    shared.hotkeyHeld.store(false);
    shared.clearPending();
}

// Checks that a stamped keystroke leaves the user input count alone and an unstamped one raises it
// by 1, as only the key-down counts. Real typing or clicking during the waits raises the same
// counter and fails the check. The label is held by value, so it lives in the coroutine's frame
// across the waits.
Task<void> checkInputCounting(HotkeyService& service, KeyboardEvents& keyboard, Scheduler& scheduler,
                              std::string label, bool& passed) {
    auto& shared = *service.shared();
    reportCheck(label + ": input count tracked", shared.inputTracked.load(), passed);
    auto g0 = shared.userInput.load();
    postKey(keyboard, 90, 0, true);
    co_await settle(scheduler);
    auto g1 = shared.userInput.load();
    reportCheck(label + ": stamped F20 not counted (" + std::to_string(g1 - g0) + ")", g1 == g0, passed);
    postKey(keyboard, 90, 0, false);
    co_await settle(scheduler);
    auto g2 = shared.userInput.load();
    reportCheck(label + ": unstamped F20 counted once (" + std::to_string(g2 - g1) + ")", g2 - g1 == 1, passed);
    probeLogger()->info("{}{} input generation {}", emulationPrefix, label, g2);
}

}  // namespace

// Takes one service through remap on, off and on again, checking the source, the keys tap, the
// mapping and the counters at each stage. The coordinator works on a separate preference suite, so
// switching the remap does not change the stored user setting.
Task<void> runEmulationSelfTest(FnRemap& remap, HotkeyDiagnosticsContext context) {
    auto& keyboard = context.environment.keyboard;
    auto& scheduler = context.environment.scheduler;
    std::unique_ptr<Preferences> scratch;
    try {
        scratch = context.preferences.suite(context.bundleIdentifier + ".emulation-selftest");
    } catch (const std::exception&) {
        scratch.reset();
    }
    // A suite that throws and one that comes back null end the same way, before the mapping has
    // been touched.
    if (!scratch) {
        probeLogger()->error("emulation-selftest: no scratch defaults");
        co_return;
    }
    // Clears what an interrupted earlier run may have left, which could change the state the
    // coordinator starts in.
    scratch->removeAll();
    bool passed = true;

    FnRemapCoordinator coordinator(remap, *scratch, nullptr);
    HotkeySource source = coordinator.start();
    reportCheck("remap applied at start (source " + sourceText(source) + ")", source == HotkeySource::remapped(80),
                passed);
    probeLogger()->info("{}mapping now {}", emulationPrefix, remap.currentDescription());

    HotkeyService service(HotkeyService::Options(source, GestureConfiguration::defaultConfiguration(), false),
                          context.environment);
    try {
        service.start();
    } catch (const HotkeyService::StartError& error) {
        probeLogger()->error("emulation-selftest: taps not started: {}", error.what());
        // The coordinator may already have applied the mapping, so this early exit has to undo it
        // as well.
        coordinator.restore();
        co_return;
    }
    reportCheck("always-on key tap installed in remap mode", service.hasKeysTap(), passed);
    co_await checkArrowEmulation(service, keyboard, scheduler, passed);
    co_await checkInputCounting(service, keyboard, scheduler, "remap", passed);

    source = coordinator.setEnabled(false);
    try {
        // A failed switch is recorded as a failed check and not passed on, so the run still
        // reaches the stop and restore at its end.
        service.switchSource(source);
    } catch (const std::exception& error) {
        reportCheck(std::string("switch to Fn flag source: ") + error.what(), false, passed);
    }
    reportCheck("remap off: Fn flag source, no idle key tap",
                service.source() == HotkeySource::fnFlag() && !service.hasKeysTap(), passed);
    reportCheck("remap off: mapping restored", !remap.isApplied(), passed);
    probeLogger()->info("{}mapping now {}, health {}", emulationPrefix, remap.currentDescription(),
                        statusText(service.health()));
    reportCheck("remap off: preference false", !FnRemapCoordinator::isEnabled(*scratch), passed);
    co_await settle(scheduler);
    // With no keys tap installed, the key-down must be counted by the flags tap instead; the
    // expected result is the same single count.
    co_await checkInputCounting(service, keyboard, scheduler, "fn-flag", passed);

    source = coordinator.setEnabled(true);
    try {
        service.switchSource(source);
    } catch (const std::exception& error) {
        reportCheck(std::string("switch to remapped source: ") + error.what(), false, passed);
    }
    // The comparison with the Fn flag source matters: had setEnabled(true) returned that source,
    // the service would match it and the first test alone would pass.
    reportCheck("remap on: remapped source and key tap back",
                service.source() == source && source != HotkeySource::fnFlag() && service.hasKeysTap(), passed);
    reportCheck("remap on: mapping applied", remap.isApplied(), passed);
    probeLogger()->info("{}mapping now {}, health {}", emulationPrefix, remap.currentDescription(),
                        statusText(service.health()));
    // Repeated after the round trip to show that the keys tap put back by the switch swallows and
    // replaces as the first one did.
    co_await checkArrowEmulation(service, keyboard, scheduler, passed);

    // The taps come down before the mapping is restored, so no keys tap is still acting on the
    // remapped key when it goes away.
    service.stop();
    coordinator.restore();
    reportCheck("remap restored at end", !remap.isApplied(), passed);
    scratch->removeAll();
    probeLogger()->info("{}mapping at end {}", emulationPrefix, remap.currentDescription());
    // Leaves time for late teardown on the tap thread, so that the verdict is logged only if the
    // process got through it.
    co_await sleepIgnoringCancel(scheduler, std::chrono::milliseconds(500));
    probeLogger()->info("{}{}, no trap", emulationPrefix, passed ? "PASS" : "FAIL");
}

}  // namespace quillbox
