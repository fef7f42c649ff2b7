/*
 * Shared support for the gesture tests: printers that make GoogleTest failures readable, a manual
 * time line, and short builders for key snapshots and raw tap samples. The PrintTo overloads stand
 * in the namespace quillbox because GoogleTest finds them by argument-dependent lookup. The
 * builders fill in the fields a test seldom cares about, so a test names just the key, modifiers
 * or flags it is about.
 */
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "QuillboxCore/Gestures/GestureEngine.hpp"
#include "QuillboxCore/Gestures/HotKeyProcessor.hpp"
#include "QuillboxCore/Gestures/KeyModel.hpp"
#include "Support/Async/Clock.hpp"

namespace quillbox {

inline void PrintTo(const GestureEvent& event, std::ostream* os) { *os << toString(event); }

inline void PrintTo(HotKeyProcessor::Output output, std::ostream* os) {
    // Indexed by the enumerator's value, so the order here must follow the declaration of Output,
    // and a new enumerator needs a name as well.
    static const char* names[] = {"startRecording", "stopRecording", "cancel", "discard"};
    *os << names[static_cast<int>(output)];
}

inline void PrintTo(const Modifier& modifier, std::ostream* os) {
    *os << rawValue(modifier.kind);
    if (modifier.side != Modifier::Side::either) *os << "(" << rawValue(modifier.side) << ")";
}

inline void PrintTo(const Modifiers& modifiers, std::ostream* os) {
    *os << "{";
    bool first = true;
    for (const auto& modifier : modifiers.modifiers) {
        if (!first) *os << ", ";
        PrintTo(modifier, os);
        first = false;
    }
    *os << "}";
}

inline void PrintTo(const KeyEvent& event, std::ostream* os) {
    *os << "(";
    if (event.key) {
        *os << "key " << event.key->code;
    } else {
        *os << "no key";
    }
    *os << ", ";
    PrintTo(event.modifiers, os);
    *os << ")";
}

namespace test {

// The time line of a test on the manual clock: at() moves the clock forward
// to a time given in seconds after the clock's start and returns that time.
class Timeline {
public:
    GestureTime at(double seconds) {
        auto target = start_ + gestureDuration(GestureSeconds(seconds));
        auto now = clock_.uptime();
        // An equal time passes and advances the clock by zero, so two calls may share one instant.
        if (target < now) throw std::logic_error("a timeline only moves forward");
        clock_.advance(target - now);
        return clock_.uptime();
    }
    GestureTime now() const { return clock_.uptime(); }

private:
    ManualClock clock_;
    // Must stay below clock_: members are initialised in declaration order, and this one reads the
    // clock.
    GestureTime start_ = clock_.uptime();
};

inline KeyEvent emptySnapshot() { return {}; }
inline KeyEvent snapshot(Modifiers modifiers) { return {std::nullopt, std::move(modifiers)}; }
inline KeyEvent snapshot(std::uint16_t code, Modifiers modifiers = {}) { return {Key{code}, std::move(modifiers)}; }
inline KeyEvent fnDown() { return snapshot(Modifiers{Modifier::fn}); }

inline const HotKey fnHotKey{std::nullopt, Modifiers{Modifier::fn}};

}  // namespace test
}  // namespace quillbox

#include "QuillboxCore/Gestures/TapSample.hpp"

namespace quillbox::test {

// The builders stamp fixed times (1000, 2000, 3000); a test that depends on time overwrites the
// timestamp.
inline TapSample flagsChanged(std::uint16_t keyCode, std::uint64_t flags, std::int64_t userData = 0) {
    return {TapSample::Kind::flagsChanged, keyCode, flags, 1000, userData, false};
}
inline TapSample keyDown(std::uint16_t keyCode, std::uint64_t flags = 0, bool autorepeat = false) {
    return {TapSample::Kind::keyDown, keyCode, flags, 2000, 0, autorepeat};
}
inline TapSample keyUp(std::uint16_t keyCode, std::uint64_t flags = 0) {
    return {TapSample::Kind::keyUp, keyCode, flags, 3000, 0, false};
}

}  // namespace quillbox::test
