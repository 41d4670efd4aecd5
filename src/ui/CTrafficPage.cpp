// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTrafficPage.h"

#include "TrafficText.h"
#include "UiText.h"
#include "UiTextIds.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Hex is the default mode. Pause is a checkable toggle that OnTraffic reads. Clear empties only
// the view, not what is waiting. The refresh timer is given its interval here, but only Follow
// starts it.
CTrafficPage::CTrafficPage(CTrafficSource& monitor, QWidget* parent)
    : QWidget(parent), m_monitor(monitor), m_hex(new QRadioButton(UiText(text_id::TrafficHex))),
      m_text(new QRadioButton(UiText(text_id::TrafficText))),
      m_pause(new QPushButton(UiText(text_id::Pause))), m_clear(new QPushButton(UiText(text_id::Clear))),
      m_view(new QPlainTextEdit) {
    m_hex->setChecked(true);
    m_pause->setCheckable(true);
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Once the view holds KeptLines lines, each new line pushes out the oldest.
    m_view->setMaximumBlockCount(KeptLines);
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_view->setMinimumSize(560, 240);
    m_view->setAccessibleName(UiText(text_id::Traffic));
    auto* controls = new QHBoxLayout;
    controls->addWidget(m_hex);
    controls->addWidget(m_text);
    controls->addStretch();
    controls->addWidget(m_pause);
    controls->addWidget(m_clear);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(m_view);
    connect(m_clear, &QPushButton::clicked, m_view, &QPlainTextEdit::clear);
    m_refresh.setInterval(RefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &CTrafficPage::Refresh);
}

// Unfollowing here makes the monitor drop this page as a sink before the page is destroyed.
CTrafficPage::~CTrafficPage() {
    Unfollow();
}

// Asking for the port already shown keeps its text. For a new port, the old one is unwatched and
// the view emptied first. Monitoring starts only if the page is visible; otherwise showEvent
// starts it.
void CTrafficPage::ShowPort(const std::string& portName) {
    if (portName == m_portName)
        return;
    Unfollow();
    m_portName = portName;
    m_view->clear();
    if (isVisible())
        Follow();
}

void CTrafficPage::Follow() {
    // Repeated calls do nothing, and an empty name means there is no port to watch.
    if (m_following || m_portName.empty())
        return;
    m_monitor.Watch(m_portName, *this);
    m_following = true;
    m_refresh.start();
}

// Anything still waiting is discarded along with the counts, so nothing from the old port appears
// after a restart.
void CTrafficPage::Unfollow() {
    if (!m_following)
        return;
    m_monitor.Forget(*this);
    m_following = false;
    m_refresh.stop();
    m_pending.clear();
    m_pendingBytes = 0;
    m_notShownBytes = 0;
}

void CTrafficPage::showEvent(QShowEvent* event) {
    Follow();
    QWidget::showEvent(event);
}

void CTrafficPage::hideEvent(QHideEvent* event) {
    Unfollow();
    QWidget::hideEvent(event);
}

// While paused, records are dropped, not queued. A byte record that would push the waiting total
// past the budget is only counted. Example: with 15 KiB waiting, a 2 KiB record adds 2048 to the
// not-shown count, but a later 512-byte record still fits. Event records are never held back by
// the budget.
void CTrafficPage::OnTraffic(const TrafficRecord& record) {
    if (m_pause->isChecked())
        return;
    Pending pending;
    pending.timeUs = record.timeUs;
    if (record.kind == TrafficRecord::Kind::Bytes) {
        if (m_pendingBytes + record.length > ShownPerRefreshBytes) {
            m_notShownBytes += record.length;
            return;
        }
        pending.direction = record.direction;
        // The bytes are copied into a QByteArray owned by the page.
        pending.data =
            QByteArray(reinterpret_cast<const char*>(record.data), static_cast<qsizetype>(record.length));
        m_pendingBytes += record.length;
    } else {
        pending.bytes = false;
        pending.event = QString::fromLatin1(record.event);
        pending.values = record.values;
    }
    m_pending.push_back(std::move(pending));
}

// The time comes from microseconds divided down to milliseconds since the epoch. The hex/text
// choice is read when lines are built, so switching modes also changes how records already waiting
// are shown.
QStringList CTrafficPage::LinesOf(const Pending& pending) const {
    const QString time =
        QDateTime::fromMSecsSinceEpoch(pending.timeUs / 1000).toString(QStringLiteral("HH:mm:ss.zzz"));
    if (!pending.bytes) {
        const QString values = traffic_text::Values(pending.values);
        return {time + QLatin1Char(' ') + pending.event +
                (values.isEmpty() ? QString() : QLatin1Char(' ') + values)};
    }
    const QString head = time + QLatin1Char(' ') + traffic_text::DirectionMark(pending.direction);
    if (m_text->isChecked())
        return {head + QLatin1Char(' ') + traffic_text::Escaped(pending.data)};
    // In hex mode a record becomes a heading line giving its byte count, followed by dump lines
    // indented two spaces.
    QStringList lines{head + QLatin1Char(' ') + UiText(text_id::TrafficBytes).arg(pending.data.size())};
    for (const QString& line : traffic_text::HexDump(pending.data))
        lines.append(QStringLiteral("  ") + line);
    return lines;
}

// All waiting records go into the view in a single append, with the not-shown count last.
// Resetting the counts here makes the byte budget apply per refresh interval.
void CTrafficPage::Refresh() {
    QStringList lines;
    for (const Pending& pending : m_pending)
        lines += LinesOf(pending);
    if (m_notShownBytes > 0)
        lines.append(UiText(text_id::TrafficNotShown).arg(m_notShownBytes));
    m_pending.clear();
    m_pendingBytes = 0;
    m_notShownBytes = 0;
    if (!lines.isEmpty())
        m_view->appendPlainText(lines.join(QLatin1Char('\n')));
}

QString CTrafficPage::ShownText() const {
    return m_view->toPlainText();
}
