// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

// The about box: the program's version, the OpenSSL library the program really runs with, and for a window
// attached to a running Tolvex, which one.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr, const QString& attachedTo = {});

    // "Includes:" and the running OpenSSL's version text.
    static QString IncludesText();
};
