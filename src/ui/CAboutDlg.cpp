// SPDX-License-Identifier: GPL-3.0-or-later
#include "CAboutDlg.h"

#include "ProgramIcons.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <openssl/crypto.h>

CAboutDlg::CAboutDlg(QWidget* parent, const QString& attachedTo) : QDialog(parent) {
    // The same version text is both the window title and the first label.
    const QString version = UiText(text_id::ProgramVersion);
    setWindowTitle(version);
    auto* icon = new QLabel;
    icon->setPixmap(ApplicationIcon().pixmap(48, 48));
    icon->setAccessibleName(QStringLiteral("Tolvex"));
    auto* versionText = new QLabel(version);
    auto* includes = new QLabel(IncludesText());
    // Selectable so that the library's version text can be copied.
    includes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(UiText(text_id::Ok), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    // The box has only the accept-role OK button, so accepting is the one way out besides closing
    // the window.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QGridLayout(this);
    // SetFixedSize sizes the dialog to its contents and keeps the user from resizing it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setHorizontalSpacing(16);
    // The icon spans rows 0 and 1, to the left of the version and the library text.
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(versionText, 0, 1);
    layout->addWidget(includes, 1, 1);
    // Row 2 is filled only for a window attached to a running instance; the buttons stay in row 3
    // either way, spanning both columns.
    if (!attachedTo.isEmpty()) {
        auto* attached = new QLabel(attachedTo);
        attached->setObjectName(QStringLiteral("attachedTo"));
        attached->setWordWrap(true);
        layout->addWidget(attached, 2, 1);
    }
    layout->addWidget(buttons, 3, 0, 1, 2);
}

QString CAboutDlg::IncludesText() {
    // OpenSSL_version gives the text of the library loaded at run time, read as Latin-1.
    return QStringLiteral("Includes:\n") + QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION));
}
