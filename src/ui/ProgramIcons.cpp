// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramIcons.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

// Every picture is drawn on a 64 by 64 grid and scaled to the size asked for.
constexpr qreal Grid = 64.0;
// Each size in this list is drawn separately for the icon, not scaled down from one large image.
const int IconSizes[] = {16, 24, 32, 48, 64, 128, 256};

using Drawing = std::function<void(QPainter&)>;

// The canvas starts transparent. Scaling the painter by size / 64 maps the grid to pixels. For
// example, at size 16 the scale is 0.25, so the badge centre (46, 46) lands at (11.5, 11.5).
QImage Draw(int size, const Drawing& drawing) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / Grid, size / Grid);
    drawing(painter);
    return image;
}

struct MonitorColours {
    QColor bezel;
    QColor screenTop;
    QColor screenBottom;
    QColor stand;
};

// Lively is used for the Idle, Failed, Open and Bypass pictures; Grey is used only for Stopped.
const MonitorColours Lively{QColor(0x3a, 0x44, 0x52), QColor(0x8f, 0xd3, 0xff), QColor(0x2f, 0x80, 0xd0),
                            QColor(0x5a, 0x64, 0x72)};
const MonitorColours Grey{QColor(0x80, 0x80, 0x80), QColor(0xe0, 0xe0, 0xe0), QColor(0xa8, 0xa8, 0xa8),
                          QColor(0x98, 0x98, 0x98)};

// A monitor in the box (x, y, width w); its height follows its width.
void DrawMonitor(QPainter& painter, qreal x, qreal y, qreal w, const MonitorColours& colours) {
    // The height is 0.72 of the width. For example, w = 56 gives h = 40.32.
    const qreal h = w * 0.72;
    const QRectF bezel(x, y, w, h);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours.bezel);
    painter.drawRoundedRect(bezel, w * 0.08, w * 0.08);
    // The screen is inset by 9% of the width on every side, leaving the bezel as a frame.
    const QRectF screen = bezel.adjusted(w * 0.09, w * 0.09, -w * 0.09, -w * 0.09);
    QLinearGradient glow(screen.topLeft(), screen.bottomRight());
    glow.setColorAt(0, colours.screenTop);
    glow.setColorAt(1, colours.screenBottom);
    painter.setBrush(glow);
    painter.drawRect(screen);
    painter.setBrush(colours.stand);
    // The neck is 16% of the width and centred (0.42 to 0.58). The foot is 52% of the width, also
    // centred, and starts at 0.11, so it overlaps the neck's bottom (0.12) with no gap.
    painter.drawRect(QRectF(x + w * 0.42, y + h, w * 0.16, w * 0.12));
    painter.drawRoundedRect(QRectF(x + w * 0.24, y + h + w * 0.11, w * 0.52, w * 0.08), w * 0.03, w * 0.03);
}

void DrawBigMonitor(QPainter& painter, const MonitorColours& colours) {
    // A width of 56 at x = 4 leaves 4 on each side of the 64 grid. The foot ends at 8 + 40.32 +
    // 6.16 + 4.48 = 58.96, so the whole monitor fits inside the grid.
    DrawMonitor(painter, 4, 8, 56, colours);
}

// The disc has radius 16 and is centred at (46, 46), over the monitor's lower right. Its white
// outline, 3 wide, separates it from the monitor beneath.
void DrawBadgeDisc(QPainter& painter, const QColor& fill) {
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(fill);
    painter.drawEllipse(QPointF(46, 46), 16, 16);
}

void DrawNoSign(QPainter& painter) {
    DrawBadgeDisc(painter, QColor(0xd3, 0x20, 0x20));
    painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    // One diagonal runs through the disc's centre, from (38, 38) to (54, 54).
    painter.drawLine(QPointF(38, 38), QPointF(54, 54));
}

void DrawTick(QPainter& painter) {
    DrawBadgeDisc(painter, QColor(0x1e, 0x9e, 0x3a));
    painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(38, 46);
    tick.lineTo(44, 52);
    tick.lineTo(55, 39);
    painter.drawPath(tick);
}

void DrawArrow(QPainter& painter, QPointF from, QPointF to) {
    const QColor green(0x1e, 0x9e, 0x3a);
    painter.setPen(QPen(green, 4.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(from, to);
    // The direction is the unit vector along the shaft, and the normal is perpendicular to it. The
    // head's tip lies 5 past the end point, and its base lies 5 before it, 12 wide.
    const QPointF direction = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
    const QPointF normal(-direction.y(), direction.x());
    QPolygonF head;
    head << to + direction * 5 << to - direction * 5 + normal * 6 << to - direction * 5 - normal * 6;
    painter.setPen(Qt::NoPen);
    painter.setBrush(green);
    painter.drawPolygon(head);
}

// Two 32-wide monitors sit at the upper left and the lower right. The arrows between them point
// opposite ways.
void DrawBypass(QPainter& painter) {
    DrawMonitor(painter, 1, 2, 32, Lively);
    DrawMonitor(painter, 31, 30, 32, Lively);
    DrawArrow(painter, QPointF(36, 8), QPointF(52, 22));
    DrawArrow(painter, QPointF(26, 58), QPointF(10, 44));
}

// Each state returns its own lambda. Bypass, and any value the switch does not list, falls through
// to DrawBypass.
Drawing RowDrawing(RowImage image) {
    switch (image) {
    case RowImage::Idle:
        return [](QPainter& p) { DrawBigMonitor(p, Lively); };
    case RowImage::Failed:
        return [](QPainter& p) {
            DrawBigMonitor(p, Lively);
            DrawNoSign(p);
        };
    case RowImage::Open:
        return [](QPainter& p) {
            DrawBigMonitor(p, Lively);
            DrawTick(p);
        };
    case RowImage::Stopped:
        return [](QPainter& p) { DrawBigMonitor(p, Grey); };
    case RowImage::Bypass:
        break;
    }
    return DrawBypass;
}

// A serial connector whose line runs out as network waves.
void DrawApplication(QPainter& painter) {
    // The gradient runs from the top of the grid to the bottom.
    QLinearGradient ground(0, 0, 0, Grid);
    ground.setColorAt(0, QColor(0x2f, 0x80, 0xd0));
    ground.setColorAt(1, QColor(0x1b, 0x4f, 0x8a));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    QPainterPath shell;
    shell.moveTo(8, 14);
    shell.lineTo(42, 14);
    shell.lineTo(38, 34);
    shell.lineTo(12, 34);
    shell.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(shell);
    painter.setBrush(QColor(0x1b, 0x4f, 0x8a));
    // The upper row has five pins, 5.75 apart. The lower row has four, shifted right by 3, about
    // half that pitch, as on a D-shaped connector.
    for (int pin = 0; pin < 5; ++pin)
        painter.drawEllipse(QPointF(13.5 + pin * 5.75, 20), 2, 2);
    for (int pin = 0; pin < 4; ++pin)
        painter.drawEllipse(QPointF(16.5 + pin * 5.75, 28), 2, 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(25, 34), QPointF(25, 46));
    painter.drawLine(QPointF(25, 46), QPointF(38, 46));
    const QPointF centre(40, 46);
    // There are three arcs of radius 5, 10 and 15 around (40, 46). Qt takes angles in sixteenths
    // of a degree, so each arc runs from -50° through 100°, centred on 0° and opening to the
    // right.
    for (int wave = 1; wave <= 3; ++wave) {
        const qreal radius = 5.0 * wave;
        painter.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), -50 * 16,
                        100 * 16);
    }
}

// Each size in IconSizes is drawn afresh, so one icon holds seven pixmaps.
QIcon IconOf(const std::function<QImage(int)>& draw) {
    QIcon icon;
    for (int size : IconSizes)
        icon.addPixmap(QPixmap::fromImage(draw(size)));
    return icon;
}

} // namespace

QImage DrawRowImage(RowImage image, int size) {
    return Draw(size, RowDrawing(image));
}

QImage DrawApplicationIcon(int size) {
    return Draw(size, DrawApplication);
}

QIcon RowIcon(int image) {
    // An image number outside 0 to 4 gives a null icon. The cast to RowImage happens only after
    // this check.
    if (image < 0 || image >= RowImageCount)
        return {};
    return IconOf([image](int size) { return DrawRowImage(static_cast<RowImage>(image), size); });
}

QIcon ApplicationIcon() {
    return IconOf(DrawApplicationIcon);
}
