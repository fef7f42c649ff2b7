#pragma once

// The offscreen application that the widget benchmarks need, made on first
// use and kept until the program ends.

#include <QApplication>
#include <cstdlib>

namespace quillbox::bench {

inline void ensureOffscreenApplication() {
    static int argc = 1;
    static char name[] = "quillbox_bench";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() != nullptr) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication application(argc, argv);
}

}  // namespace quillbox::bench
