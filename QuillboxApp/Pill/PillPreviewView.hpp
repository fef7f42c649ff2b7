#pragma once

// The live-words bubble above the pill: the newest part of the provisional
// transcript that fits, older words dropping off the front. Never takes the
// mouse.

#include <QLabel>
#include <QWidget>

namespace quillbox {

class PillPreviewView : public QWidget {
public:
    explicit PillPreviewView(const QFont& wordsFont, QWidget* parent = nullptr);

    // Shows as much of the end of the text as fits; hides the bubble when
    // nothing is left.
    void setText(const std::string& text);
    void setWordsFont(const QFont& font);
    const std::string& visibleText() const { return visibleText_; }
    QLabel& heading() { return heading_; }
    QLabel& words() { return words_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool fits(const QString& text) const;

    QLabel heading_;
    QLabel words_;
    std::string visibleText_;
};

}  // namespace quillbox
