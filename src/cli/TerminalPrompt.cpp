/*
 * Answers the program's prompts on the terminal. Messages without a real choice are printed and
 * given their first button. Questions are answered Yes at once under --yes, answered with the
 * other button when standard input is not a terminal, and otherwise asked with a y/n line read
 * from standard input. ButtonCaption supplies the captions for the hint and for that message.
 */
#include "cli/TerminalPrompt.h"

#include "cli/CliSupport.h"

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

// One line from standard input without its line break; false at the end of input.
bool readLine(std::string &line)
{
    line.clear();
    for (;;) {
        const int c = std::fgetc(stdin);
        // At end of input a partial last line still counts, so "y" without a final line break is
        // read. End of input with nothing read returns false.
        if (c == EOF)
            return !line.empty();
        if (c == '\n')
            return true;
        line.push_back(char(c));
    }
}

bool meansYes(const QString &answer)
{
    const QString a = answer.trimmed().toLower();
    // The answer is trimmed and compared case-insensitively, so " YES " counts; anything else,
    // including an empty line, means the other button.
    return a == QLatin1String("y") || a == QLatin1String("yes") || a == QStringLiteral("はい");
}

} // namespace

QString ButtonCaption(PromptButton button)
{
    switch (button) {
    case PromptButton::OK: return QStringLiteral("OK");
    case PromptButton::Cancel: return QStringLiteral("キャンセル");
    case PromptButton::Yes: return QStringLiteral("はい");
    case PromptButton::No: return QStringLiteral("いいえ");
    case PromptButton::Abort: return QStringLiteral("中止");
    case PromptButton::Retry: return QStringLiteral("再試行");
    case PromptButton::Ignore: return QStringLiteral("無視");
    case PromptButton::All: return QStringLiteral("すべて");
    case PromptButton::YesToAll: return QStringLiteral("すべてはい");
    case PromptButton::NoToAll: return QStringLiteral("すべていいえ");
    case PromptButton::Close: return QStringLiteral("閉じる");
    case PromptButton::None: break;
    }
    return {};
}

PromptButton TerminalPrompt::ask(PromptKind kind, const QString &text, const PromptButtons &buttons)
{
    // Only a list that holds Yes and at least one other button is a question; {OK} or {Yes} alone
    // is just printed.
    const bool question = buttons.list.contains(PromptButton::Yes) && buttons.list.size() > 1;
    if (!question) {
        PrintErrorLine(text);
        // An empty button list gives None.
        return buttons.list.isEmpty() ? PromptButton::None : buttons.list.first();
    }
    if (m_assumeYes)
        return PromptButton::Yes;

    // The answer that is not Yes: the last other button (No, Abort or Cancel in the program's questions).
    PromptButton other = PromptButton::None;
    for (PromptButton b : buttons.list)
        if (b != PromptButton::Yes)
            other = b;

    PrintErrorLine(text);
    if (!::isatty(STDIN_FILENO)) {
        m_refusedWithoutTerminal = true;
        PrintErrorLine(QStringLiteral("標準入力が端末ではないため「%1」とします（確認を省くには --yes）")
                           .arg(ButtonCaption(other)));
        return other;
    }
    PrintError(QStringLiteral("[y] %1 / [n] %2 > ").arg(ButtonCaption(PromptButton::Yes), ButtonCaption(other)));
    std::string line;
    // End of input before any character gives the other answer, as does any line that does not
    // mean yes.
    if (!readLine(line))
        return other;
    // The typed bytes are decoded in the local 8-bit encoding, so a "はい" typed in the terminal's
    // encoding can match.
    return meansYes(QString::fromLocal8Bit(line.data(), qsizetype(line.size()))) ? PromptButton::Yes : other;
}
