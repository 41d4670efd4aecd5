#include "MessageBoxes.h"

#include "CommandResult.h"
#include "UiText.h"

#include "UiText.h"

#include <QMessageBox>

namespace {

constexpr int TitleText = 102;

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
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return shown;
}

int Run(QWidget* parent, QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, UiText(TitleText), BoxText(text), buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

} // namespace

void ShowBox(QWidget* parent, BoxKind kind, const QString& text) {
    Run(parent, IconOf(kind), text, QMessageBox::Ok);
}

bool AskYesNo(QWidget* parent, const QString& text) {
    return Run(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void ShowRefusal(QWidget* parent, const CommandResult& result) {
    if (result.IsDone() || result.text.empty())
        return;
    const bool stateAsked = result.refusal == CommandRefusal::AlreadyStarted ||
                            result.refusal == CommandRefusal::AlreadyStopped ||
                            result.refusal == CommandRefusal::LinkNotClosed;
    ShowBox(parent, stateAsked ? BoxKind::Warning : BoxKind::Error, LocalizedEngineText(result.text));
}
