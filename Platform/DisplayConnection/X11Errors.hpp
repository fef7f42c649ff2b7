#pragma once

namespace quillbox {

// A window that goes away between two requests about it makes an X error,
// which Xlib's default handler answers by ending the process. Puts a handler
// in place that ignores errors, unless someone else installed one already:
// that one stays. Xlib's error handler is one for the process.
void keepXErrorsNonFatal();

}  // namespace quillbox
