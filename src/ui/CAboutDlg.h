// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

// The about box: the program's version, and the OpenSSL library the program really runs with.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // "Includes:" and the running OpenSSL's version text.
    static QString IncludesText();
};
