#pragma once
// The questions of the writing commands on the terminal. A confirmation (a question whose buttons include
// Yes) is answered Yes at once when the user gave --yes; otherwise it is shown on standard error and the
// answer read from standard input, which must be a terminal: when it is not (a pipe, a file, a script's
// /dev/null), the answer is the other button, so that nothing is written without a person or --yes.
// Messages with one button are shown on standard error like the other commands' prompt.

#include "base/UserPrompt.h"

class TerminalPrompt : public UserPrompt
{
public:
    explicit TerminalPrompt(bool assumeYes) : m_assumeYes(assumeYes) {}

    PromptButton ask(PromptKind kind, const QString &text, const PromptButtons &buttons) override;

    // Whether a confirmation was answered with anything but Yes because standard input is no terminal.
    bool refusedWithoutTerminal() const { return m_refusedWithoutTerminal; }

private:
    bool m_assumeYes;
    bool m_refusedWithoutTerminal = false;
};

// The caption of a button as the message boxes show it ("はい", "中止", ...).
QString ButtonCaption(PromptButton button);
