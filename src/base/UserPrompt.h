#pragma once
// Every question or message to the user goes through this one interface. The windows install a
// message-box implementation; tests install ScriptedPrompt, answer from a script and read back the
// exact texts that were shown.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>

enum class PromptKind { Warning, Error, Information, Confirmation };

enum class PromptButton { None, OK, Cancel, Yes, No, Abort, Retry, Ignore, All, YesToAll, NoToAll, Close };

struct PromptButtons
{
    QList<PromptButton> list;
    PromptButtons(std::initializer_list<PromptButton> b) : list(b) {}
};

class UserPrompt
{
public:
    virtual ~UserPrompt() = default;
    // Shows `text` ("\r\n" and "\n" are line breaks) with the given buttons; returns the button chosen
    // (PromptButton::None when the box was closed without one). The first button is the default.
    virtual PromptButton ask(PromptKind kind, const QString &text, const PromptButtons &buttons) = 0;
    // A message with one OK button.
    void inform(PromptKind kind, const QString &text) { ask(kind, text, {PromptButton::OK}); }
    // The same with buttons of the program's own captions; returns the index of the caption chosen
    // (-1 when the box was closed without one). The first caption is the default. Without an override
    // the first caption is chosen.
    virtual int choose(PromptKind kind, const QString &text, const QStringList &captions)
    {
        return captions.isEmpty() ? -1 : 0;
    }
};

// The prompt the program uses; never null (without an installed one every question answers with its
// first button and nothing is shown, which suits the command-line front end).
UserPrompt &Prompt();
void SetPrompt(UserPrompt *prompt); // not owned; nullptr restores the silent default

// A prompt for tests: records what was asked and answers from a queue (or a rule).
class ScriptedPrompt : public UserPrompt
{
public:
    struct Asked
    {
        PromptKind kind;
        QString text;
        QList<PromptButton> buttons;
        QStringList captions; // the buttons of a choose() question
    };

    PromptButton ask(PromptKind kind, const QString &text, const PromptButtons &buttons) override;
    // Answered from the queue of answerChoice(), else the first caption.
    int choose(PromptKind kind, const QString &text, const QStringList &captions) override;

    void answer(PromptButton b) { m_answers.append(b); }
    void answerChoice(int index) { m_choices.append(index); }
    void setRule(std::function<PromptButton(const Asked &)> rule) { m_rule = std::move(rule); }
    const QList<Asked> &asked() const { return m_asked; }
    QStringList texts() const;
    void clear() { m_asked.clear(); m_answers.clear(); m_choices.clear(); }

private:
    QList<Asked> m_asked;
    QList<PromptButton> m_answers;
    QList<int> m_choices;
    std::function<PromptButton(const Asked &)> m_rule;
};

// Installs a prompt for the lifetime of a scope.
class ScopedPrompt
{
public:
    explicit ScopedPrompt(UserPrompt *p) : m_prev(&Prompt()) { SetPrompt(p); }
    ~ScopedPrompt() { SetPrompt(m_prev); }
    ScopedPrompt(const ScopedPrompt &) = delete;
    ScopedPrompt &operator=(const ScopedPrompt &) = delete;

private:
    UserPrompt *m_prev;
};
