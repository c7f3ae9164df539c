#pragma once
// The message-box implementation of UserPrompt: one QMessageBox per question, titled by its kind,
// with the buttons asked for (their texts come from Qt's Japanese translation).

#include "base/UserPrompt.h"

class QWidget;

class MessageBoxPrompt : public UserPrompt
{
public:
    explicit MessageBoxPrompt(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }

    PromptButton ask(PromptKind kind, const QString &text, const PromptButtons &buttons) override;
    int choose(PromptKind kind, const QString &text, const QStringList &captions) override;

    static QString titleFor(PromptKind kind);

private:
    QWidget *m_parent;
};
