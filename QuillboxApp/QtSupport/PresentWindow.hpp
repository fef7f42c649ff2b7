#pragma once

class QWidget;

namespace quillbox {

// Brings a top-level window forward with the focus: shown normal when it was
// minimised, shown, raised and activated. GUI thread only.
void presentWindow(QWidget& window);

}  // namespace quillbox
