// An editor's text area in a process of its own, for the desktop test of the
// caret read. Commands on standard input, one a line, each answered "ok":
//   focus area                 gives the area the keyboard focus
//   fill area <text>           replaces the text
//   select area <from> <to>    selects from one offset to another (equal: a caret)
//   describe area <text>       sets the accessible description
// It starts by answering "ready <pid>" once its window is shown.

#include <unistd.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextCursor>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QPlainTextEdit area;
    area.setWindowTitle(argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("editor"));
    area.setAccessibleName(QStringLiteral("area"));
    area.resize(400, 200);
    area.show();

    const auto reply = [](const std::string& line) { std::cout << line << std::endl; };
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) return application.quit();
        const QString command = QString::fromStdString(line);
        const QStringList words = command.split(u' ');
        if (words.value(0) == u"focus") {
            area.activateWindow();
            area.setFocus(Qt::OtherFocusReason);
        } else if (words.value(0) == u"fill") {
            area.setPlainText(command.section(u' ', 2));
        } else if (words.value(0) == u"describe") {
            area.setAccessibleDescription(command.section(u' ', 2));
        } else if (words.value(0) == u"select") {
            QTextCursor cursor = area.textCursor();
            cursor.setPosition(words.value(2).toInt());
            cursor.setPosition(words.value(3).toInt(), QTextCursor::KeepAnchor);
            area.setTextCursor(cursor);
        } else {
            return reply("unknown");
        }
        reply("ok");
    });
    reply("ready " + std::to_string(::getpid()));
    return application.exec();
}
