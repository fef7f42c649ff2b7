// A window with a line edit and a multi-line edit in a process of its own,
// for the selection editor's desktop tests. It reads commands from standard
// input, one a line, and answers each on standard output:
//   focus <field>                  gives the field the keyboard focus
//   set <field> <text>             replaces the field's text ("\n" for a newline)
//   select <field> <start> <n>     selects n UTF-16 units from start
//   caret <field> <n>              puts the caret at UTF-16 offset n
//   readonly <field>               makes the field refuse edits
//   text <field>                   answers "text <field's text>"
// It starts by answering "ready <pid>" once its window is shown.

#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>
#include <iostream>
#include <map>
#include <string>

namespace {

QString unescape(QString text) { return text.replace(QStringLiteral("\\n"), QStringLiteral("\n")); }

void answer(const std::string& line) { std::cout << line << std::endl; }

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("Selection fields"));
    auto* layout = new QVBoxLayout(&window);
    auto* line = new QLineEdit;
    line->setMaxLength(40000);
    auto* multi = new QPlainTextEdit;
    line->setAccessibleName(QStringLiteral("line"));
    multi->setAccessibleName(QStringLiteral("multi"));
    layout->addWidget(line);
    layout->addWidget(multi);
    const std::map<std::string, QWidget*> fields{{"line", line}, {"multi", multi}};
    window.resize(400, 300);
    window.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string command;
        if (!std::getline(std::cin, command)) {
            application.quit();
            return;
        }
        const QString whole = QString::fromStdString(command);
        const QString verb = whole.section(u' ', 0, 0);
        const auto found = fields.find(whole.section(u' ', 1, 1).toStdString());
        QWidget* field = found != fields.end() ? found->second : nullptr;
        auto* edit = qobject_cast<QLineEdit*>(field);
        auto* text = qobject_cast<QPlainTextEdit*>(field);
        const QString rest = whole.section(u' ', 2);
        auto select = [&](int start, int length) {
            if (edit) edit->setSelection(start, length);
            if (text) {
                QTextCursor cursor = text->textCursor();
                cursor.setPosition(start);
                cursor.setPosition(start + length, QTextCursor::KeepAnchor);
                text->setTextCursor(cursor);
            }
        };
        if (!field) {
            answer("unknown");
        } else if (verb == u"focus") {
            window.activateWindow();
            field->setFocus(Qt::OtherFocusReason);
            answer("ok");
        } else if (verb == u"set") {
            if (edit) edit->setText(unescape(rest));
            if (text) text->setPlainText(unescape(rest));
            answer("ok");
        } else if (verb == u"select") {
            select(whole.section(u' ', 2, 2).toInt(), whole.section(u' ', 3, 3).toInt());
            answer("ok");
        } else if (verb == u"caret") {
            select(rest.toInt(), 0);
            answer("ok");
        } else if (verb == u"readonly") {
            if (edit) edit->setReadOnly(true);
            if (text) text->setReadOnly(true);
            answer("ok");
        } else if (verb == u"text") {
            const QString value = edit ? edit->text() : text->toPlainText();
            answer("text " + QString(value).replace(QStringLiteral("\n"), QStringLiteral("\\n")).toStdString());
        } else {
            answer("unknown");
        }
    });
    answer("ready " + std::to_string(getpid()));
    return application.exec();
}
