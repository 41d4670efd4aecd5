// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class CUserNotifier;

// Makes the ports of a running headless Tolvex match a script, as `tolvex apply FILE` does: it runs this
// program's own apply command, which reaches the program over its api.sock, so that a reload makes the
// same plan and the same changes as the command. Its plan and refusals are told as notices and errors.
class CScriptApplier : public QObject {
    Q_OBJECT
public:
    // `apiSocket`: this program's api.sock, which the command is sent to and no other.
    CScriptApplier(QString path, const QString& apiSocket, CUserNotifier& notifier);
    ~CScriptApplier() override;

    // Applies the script; asked while it runs, it applies it once more after (the file may have changed).
    void Apply();

private:
    void Finished(int exitCode, QProcess::ExitStatus status);
    void Tell(bool failed);

    const QString m_path;
    CUserNotifier& m_notifier;
    QProcess m_process;
    bool m_again = false;
};
