// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageBoxes.h"

#include "CommandResult.h"
#include "ConsoleLine.h"
#include "MessageText.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QMessageBox>

namespace {

constexpr int TitleText = text_id::ProgramTitle;

// Notice takes the question icon. Plain, and any value outside the listed cases, falls through to
// NoIcon.
QMessageBox::Icon IconOf(BoxKind kind) {
    switch (kind) {
    case BoxKind::Error:
        return QMessageBox::Critical;
    case BoxKind::Notice:
        return QMessageBox::Question;
    case BoxKind::Warning:
        return QMessageBox::Warning;
    case BoxKind::Plain:
        break;
    }
    return QMessageBox::NoIcon;
}

// The table's texts break lines the way their first platform did.
QString BoxText(const QString& text) {
    QString shown = text;
    // CRLF pairs become single newlines, so a box does not show the carriage returns. A lone "\r"
    // is left as it is.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return shown;
}

// The box is modal and captioned with the program title. Plain text format makes text that looks
// like markup, such as "<b>", show as written. The result is the standard button code returned by
// exec().
int Run(QWidget* parent, QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
    QMessageBox box(icon, UiText(TitleText), BoxText(text), buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return box.exec();
}

} // namespace

void ShowBox(QWidget* parent, BoxKind kind, const QString& text, bool toldAlready) {
    // What a box refuses or warns of is told on standard error as the program without a window tells it.
    if (kind != BoxKind::Plain && !toldAlready)
        TellOnConsole(text.toStdString(), kind == BoxKind::Error     ? ConsolePriority::Error
                                          : kind == BoxKind::Warning ? ConsolePriority::Warning
                                                                     : ConsolePriority::Notice);
    // The console line, when there is one, is written before the modal box blocks.
    Run(parent, IconOf(kind), text, QMessageBox::Ok);
}

bool AskYesNo(QWidget* parent, const QString& text, DefaultAnswer defaultAnswer) {
    // Whichever answer is the default is the button Enter presses.
    const QMessageBox::StandardButton defaultButton =
        defaultAnswer == DefaultAnswer::Yes ? QMessageBox::Yes : QMessageBox::No;
    return Run(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, defaultButton) ==
           QMessageBox::Yes;
}

void ShowRefusal(QWidget* parent, const CommandResult& result) {
    // A done command, or a refusal with an empty message, shows nothing and writes nothing to
    // standard error.
    if (result.IsDone() || result.message.Empty())
        return;
    // These three refusals mean the port is already as asked, so they show as warnings; every
    // other refusal shows as an error. toldAlready is left false, so the text also goes to
    // standard error.
    const bool stateAsked = result.refusal == CommandRefusal::AlreadyStarted ||
                            result.refusal == CommandRefusal::AlreadyStopped ||
                            result.refusal == CommandRefusal::LinkNotClosed;
    ShowBox(parent, stateAsked ? BoxKind::Warning : BoxKind::Error, ShownText(result.message));
}
