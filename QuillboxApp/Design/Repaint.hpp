#pragma once

#include <QPointer>
#include <QWidget>

#include "Platform/Appearance/Appearance.hpp"
#include "Support/Async/Executor.hpp"

namespace quillbox {

// Schedules a repaint of `widget` on the main queue after each appearance
// change, for as long as the observation and the widget live.
inline Observation repaintOnChange(Appearance& appearance, QWidget* widget) {
    return appearance.observe(MainQueue::shared(), [guarded = QPointer<QWidget>(widget)](const AppearanceSettings&) {
        if (guarded) guarded->update();
    });
}

}  // namespace quillbox
