/*
 * Replaces Xlib's default error handler with one that ignores errors, and puts back any other
 * handler it finds.
 */
#include "Platform/DisplayConnection/X11Errors.hpp"

#include <X11/Xlib.h>

namespace quillbox {

namespace {

int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

void keepXErrorsNonFatal() {
    // Setting null installs Xlib's default and returns the handler before it; setting that one
    // again returns the default, whose address is learned once this way.
    static const XErrorHandler xlibDefault = [] { return XSetErrorHandler(XSetErrorHandler(nullptr)); }();
    if (XErrorHandler current = XSetErrorHandler(ignoreXError); current != xlibDefault) XSetErrorHandler(current);
}

}  // namespace quillbox
