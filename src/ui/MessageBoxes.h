// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;
struct CommandResult;

// The four kinds of message box the program shows, and the plain one of the language menu. Every box is
// captioned with the program title and shows its buttons in the interface language; the text of an error,
// notice or warning is told on standard error as well.
enum class BoxKind {
    Error,   // error icon, OK
    Notice,  // question icon, OK
    Warning, // exclamation icon, OK
    Plain,   // no icon, OK
};

// `toldAlready`: the text is on standard error already.
void ShowBox(QWidget* parent, BoxKind kind, const QString& text, bool toldAlready = false);
// The button Enter presses in a question box.
enum class DefaultAnswer { Yes, No };

// The question box: question icon, Yes and No; true for Yes.
bool AskYesNo(QWidget* parent, const QString& text, DefaultAnswer defaultAnswer = DefaultAnswer::Yes);
// The box of an engine command's refusal, in the interface language: a warning for a port already in the
// state asked for, an error otherwise. Nothing for a command that was done or refused without a text.
void ShowRefusal(QWidget* parent, const CommandResult& result);
