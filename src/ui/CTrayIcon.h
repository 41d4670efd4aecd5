// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

// The program's icon in the notification area, with its menu: Open (the default), Exit, and About.
class CTrayIcon : public QObject {
    Q_OBJECT
public:
    // Answers of Create when there is no icon.
    static constexpr int NoTrayArea = -1;

    explicit CTrayIcon(QObject* parent = nullptr);
    ~CTrayIcon() override;

    // Adds the icon: NoTrayArea when the desktop shows no notification area, else 1.
    int Create();
    void Remove();
    bool IsCreated() const { return m_icon != nullptr; }
    // The icon's menu: Open (the default), Exit, a separator, About.
    QMenu& Menu() { return *m_menu; }

signals:
    void OpenRequested();
    void QuitRequested();
    void AboutRequested();

private:
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};
