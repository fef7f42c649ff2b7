// A process that quiets the default output as a take would, says "muted" on
// its standard output and then waits to be killed: an application that dies
// while holding the output muted.

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"
#include "QuillboxApp/AudioCapture/RecordingAudioQuiet.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    quillbox::PulseAudioHardware hardware;
    quillbox::RecordingAudioQuiet quiet(std::make_shared<quillbox::SoundServerQuietOutput>(hardware),
                                        [] { return true; }, argv[1]);
    quiet.begin();
    if (!quiet.isHolding()) return 1;
    std::puts("muted");
    std::fflush(stdout);
    for (;;) ::pause();
}
