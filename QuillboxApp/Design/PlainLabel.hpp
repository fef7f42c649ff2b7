#pragma once

#include <QLabel>
#include <QString>

namespace quillbox {

// A label for text that may come from outside (file names, transcripts,
// application names): always shown as plain text, never as rich text.
inline QLabel* plainLabel(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace quillbox
