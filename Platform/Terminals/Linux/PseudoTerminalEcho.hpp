#pragma once

// The echo of a terminal window's pseudo-terminals on Linux. The terminal's
// programs are the children of its process (/proc/<pid>/task/*/children, or
// a scan of /proc where the kernel lists no children); a child without a
// controlling terminal (a helper) is looked through, a few levels deep. Each
// controlling terminal (tty_nr of /proc/<pid>/stat) that is a pseudo-terminal
// is opened as /dev/pts/<n> (read-only, without becoming ours, without
// blocking), checked to be that device, and its termios read: ECHO off with
// ICANON on is a line read in secret. The terminal must be the user's own to
// open: another user's reads as unknown.
//
// A program that is the client of a terminal multiplexer is looked through,
// its own terminal (in raw mode) aside: for a tmux client, the pane its
// server says it shows (asked with `tmux -S <socket> list-clients`, through
// the client's own program and socket, within 2 s), where that is not
// answered every window of the user's tmux servers; for a screen client,
// every window of the user's attached sessions (of all of them where the
// sockets' folder cannot be read); as tabs count.

#include "Platform/Terminals/TerminalEcho.hpp"

namespace quillbox {

class PseudoTerminalEcho final : public TerminalEcho {
public:
    TerminalEchoReading read(std::int32_t terminalPID) override;
};

}  // namespace quillbox
