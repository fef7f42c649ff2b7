#pragma once

// Whether the program in a terminal window asks for a secret: a password
// prompt (sudo, ssh, passwd, `read -s`) reads its line with the terminal's
// echo off, which no accessibility role tells. A line editor or a full-screen
// program (readline, vim, less) also turns echo off, but reads key by key
// (no canonical line), so it does not count.

#include <cstdint>
#include <string>

namespace quillbox {

struct TerminalEchoReading {
    enum class State {
        // Every terminal of the window echoes what is typed, or reads key by key.
        shown,
        // One of them reads a line with echo off.
        hidden,
        // None could be read.
        unknown,
    };
    State state = State::unknown;
    // For `unknown`: why, in words ("no program with a terminal runs below process 812").
    std::string problem;

    bool operator==(const TerminalEchoReading&) const = default;
};

class TerminalEcho {
public:
    virtual ~TerminalEcho() = default;

    // The pseudo-terminals of the programs that the terminal emulator of
    // process `terminalPID` runs, read now. A window whose process runs
    // several (tabs) is `hidden` when any of them is: which tab shows cannot
    // be told. Callable from any thread; never throws.
    virtual TerminalEchoReading read(std::int32_t terminalPID) = 0;
};

}  // namespace quillbox
