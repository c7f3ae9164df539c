/*
 * Prompt() answers through a silent default that picks each question's first button, until
 * SetPrompt installs another prompt. ScriptedPrompt records every question and answers from
 * queues, so tests can script the replies.
 */
#include "base/UserPrompt.h"

namespace {

class SilentPrompt : public UserPrompt
{
public:
    PromptButton ask(PromptKind, const QString &, const PromptButtons &buttons) override
    {
        return buttons.list.isEmpty() ? PromptButton::None : buttons.list.first();
    }
};

SilentPrompt g_silent;
UserPrompt *g_prompt = &g_silent;

} // namespace

UserPrompt &Prompt() { return *g_prompt; }

void SetPrompt(UserPrompt *prompt) { g_prompt = prompt ? prompt : &g_silent; }

PromptButton ScriptedPrompt::ask(PromptKind kind, const QString &text, const PromptButtons &buttons)
{
    m_asked.append({kind, text, buttons.list});
    // Queued answers come first, then the rule, which is given the record just appended, and then
    // the first button.
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    if (m_rule)
        return m_rule(m_asked.last());
    return buttons.list.isEmpty() ? PromptButton::None : buttons.list.first();
}

int ScriptedPrompt::choose(PromptKind kind, const QString &text, const QStringList &captions)
{
    // A choose() question is recorded with no buttons. Without queued choices it takes caption 0,
    // or -1 when there are no captions.
    m_asked.append({kind, text, {}, captions});
    if (!m_choices.isEmpty())
        return m_choices.takeFirst();
    return captions.isEmpty() ? -1 : 0;
}

QStringList ScriptedPrompt::texts() const
{
    QStringList out;
    for (const Asked &a : m_asked)
        out.append(a.text);
    return out;
}
