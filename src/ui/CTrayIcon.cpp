// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTrayIcon.h"

#include "ProgramIcons.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QMenu>
#include <QSystemTrayIcon>

// The menu is owned separately from the icon, so it outlives each Remove and Create.
CTrayIcon::CTrayIcon(QObject* parent) : QObject(parent), m_menu(std::make_unique<QMenu>()) {
    QAction* open = m_menu->addAction(UiText(text_id::Open), this, &CTrayIcon::OpenRequested);
    m_menu->setDefaultAction(open);
    m_menu->addAction(UiText(text_id::Exit), this, &CTrayIcon::QuitRequested);
    m_menu->addSeparator();
    m_menu->addAction(UiText(text_id::AboutMenu), this, &CTrayIcon::AboutRequested);
}

CTrayIcon::~CTrayIcon() {
    Remove();
}

int CTrayIcon::Create() {
    // Removing first means a second Create replaces the icon rather than adding another.
    Remove();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return NoTrayArea;
    m_icon = std::make_unique<QSystemTrayIcon>(ApplicationIcon());
    m_icon->setToolTip(QStringLiteral("Tolvex"));
    m_icon->setContextMenu(m_menu.get());
    // A double-click opens the program, like the menu's default action. Other activations are left
    // to the context menu.
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    emit OpenRequested();
            });
    m_icon->show();
    return 1;
}

void CTrayIcon::Remove() {
    // The icon is hidden before it is released, and with no icon the call only resets an empty
    // pointer.
    if (m_icon)
        m_icon->hide();
    m_icon.reset();
}
