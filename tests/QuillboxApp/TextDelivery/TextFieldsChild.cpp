// A window of text fields in a process of its own, for the desktop tests of
// text delivery and the selection editor: a line edit, a multi-line edit, a
// password field and a button. It reads commands from standard input, one a line, and answers
// each on standard output:
//   focus <field>              gives the field the keyboard focus
//   set <field> <text>         replaces the field's text ("\n" for a newline)
//   select <field> <start> <n> selects n UTF-16 units from start
//   caret <field> <n>          puts the caret at UTF-16 offset n
//   text <field>               answers "text <field's text>"
//   copy <type> <hex> ...      puts the types with their bytes on the clipboard
//   clipboard <type>           answers "data <hex>" of the clipboard's type
//   readonly <field>           makes the field read-only
//   lastkey                    answers "key <modifiers>+<key>" of the last key press
// It starts by answering "ready <pid>" once its window is shown.

#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>

namespace {

QString unescape(QString text) { return text.replace(QStringLiteral("\\n"), QStringLiteral("\n")); }

std::string escape(const QString& text) {
    QString copy = text;
    return copy.replace(QStringLiteral("\n"), QStringLiteral("\\n")).toStdString();
}

// Selects `length` UTF-16 units from `start`; none puts the caret there.
void select(QWidget* field, int start, int length) {
    if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->setSelection(start, length);
    if (auto* text = qobject_cast<QPlainTextEdit*>(field)) {
        QTextCursor cursor = text->textCursor();
        cursor.setPosition(start);
        cursor.setPosition(start + length, QTextCursor::KeepAnchor);
        text->setTextCursor(cursor);
    }
}

void answer(const std::string& line) {
    std::cout << line << std::endl;
}

// Remembers the last key press with its modifiers, as "ctrl+shift+V".
class KeyRecorder : public QObject {
public:
    std::string last;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            std::string chord;
            if (key->modifiers() & Qt::ControlModifier) chord += "ctrl+";
            if (key->modifiers() & Qt::ShiftModifier) chord += "shift+";
            last = chord + QKeySequence(key->key()).toString().toStdString();
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("Quillbox fields"));
    auto* layout = new QVBoxLayout(&window);
    auto* line = new QLineEdit;
    line->setMaxLength(40000);
    auto* multi = new QPlainTextEdit;
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    auto* button = new QPushButton(QStringLiteral("Send"));
    line->setAccessibleName(QStringLiteral("line"));
    multi->setAccessibleName(QStringLiteral("multi"));
    password->setAccessibleName(QStringLiteral("password"));
    for (QWidget* widget : std::initializer_list<QWidget*>{line, multi, password, button}) layout->addWidget(widget);
    const std::map<std::string, QWidget*> fields{{"line", line}, {"multi", multi}, {"password", password}, {"button", button}};
    window.resize(400, 300);
    window.show();

    KeyRecorder keys;
    application.installEventFilter(&keys);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string command;
        if (!std::getline(std::cin, command)) {
            application.quit();
            return;
        }
        const QString whole = QString::fromStdString(command);
        const QString verb = whole.section(u' ', 0, 0);
        const std::string name = whole.section(u' ', 1, 1).toStdString();
        const QString rest = whole.section(u' ', 2);
        auto found = fields.find(name);
        QWidget* field = found != fields.end() ? found->second : nullptr;
        if (verb == u"focus" && field) {
            window.activateWindow();
            field->setFocus(Qt::OtherFocusReason);
            answer("ok");
        } else if (verb == u"set" && field) {
            if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->setText(unescape(rest));
            if (auto* text = qobject_cast<QPlainTextEdit*>(field)) text->setPlainText(unescape(rest));
            answer("ok");
        } else if (verb == u"select" && field) {
            select(field, whole.section(u' ', 2, 2).toInt(), whole.section(u' ', 3, 3).toInt());
            answer("ok");
        } else if (verb == u"caret" && field) {
            select(field, rest.toInt(), 0);
            answer("ok");
        } else if (verb == u"text" && field) {
            QString value;
            if (auto* edit = qobject_cast<QLineEdit*>(field)) value = edit->text();
            if (auto* text = qobject_cast<QPlainTextEdit*>(field)) value = text->toPlainText();
            answer("text " + escape(value));
        } else if (verb == u"copy") {
            auto* data = new QMimeData;
            const QStringList parts = whole.section(u' ', 1).split(u' ', Qt::SkipEmptyParts);
            for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
                data->setData(parts[i], QByteArray::fromHex(parts[i + 1].toLatin1()));
            QGuiApplication::clipboard()->setMimeData(data);
            answer("ok");
        } else if (verb == u"readonly" && field) {
            if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->setReadOnly(true);
            if (auto* text = qobject_cast<QPlainTextEdit*>(field)) text->setReadOnly(true);
            answer("ok");
        } else if (verb == u"lastkey") {
            answer("key " + keys.last);
        } else if (verb == u"clipboard") {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            answer("data " + (data ? data->data(QString::fromStdString(name)).toHex().toStdString() : std::string()));
        } else {
            answer("unknown");
        }
    });
    answer("ready " + std::to_string(getpid()));
    return application.exec();
}
