#pragma once

#include <QString>

class QWidget;
struct CommandResult;

// The four kinds of message box the program shows, and the plain one of the language menu. Every box is
// captioned with the program title and shows its buttons in the interface language.
enum class BoxKind {
    Error,   // error icon, OK
    Notice,  // question icon, OK
    Warning, // exclamation icon, OK
    Plain,   // no icon, OK
};

void ShowBox(QWidget* parent, BoxKind kind, const QString& text);
// The question box: question icon, Yes and No; true for Yes.
bool AskYesNo(QWidget* parent, const QString& text);
// The box of an engine command's refusal, in the interface language: a warning for a port already in the
// state asked for, an error otherwise. Nothing for a command that was done or refused without a text.
void ShowRefusal(QWidget* parent, const CommandResult& result);
