/*
 * Paints an envelope with an "@" at its lower right and packs it into one icon. Coordinates are
 * fractions of the side length, so each of the four sizes is drawn afresh rather than scaled from
 * a bitmap.
 */
#include "app/AppIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace app {

QImage AppIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // An envelope with an "@" on it.
    const QRectF body(s * 0.06, s * 0.2, s * 0.88, s * 0.62);
    // The outline is a 32nd of the side but at least one pixel: 1 at 32, 1.5 at 48, 8 at 256.
    p.setPen(QPen(QColor(0x1f, 0x4e, 0x79), qMax<qreal>(1.0, s / 32)));
    p.setBrush(QColor(0xf4, 0xf7, 0xfb));
    p.drawRoundedRect(body, s * 0.05, s * 0.05);
    QPainterPath flap;
    flap.moveTo(body.topLeft());
    flap.lineTo(body.center().x(), body.top() + body.height() * 0.55);
    flap.lineTo(body.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
    QFont font(QStringLiteral("Sans Serif"));
    font.setBold(true);
    font.setPixelSize(int(s * 0.5));
    p.setFont(font);
    p.setPen(QColor(0xd9, 0x53, 0x1e));
    p.drawText(QRectF(s * 0.3, s * 0.42, s * 0.7, s * 0.58), Qt::AlignCenter, QStringLiteral("@"));
    return image;
}

QIcon AppIcon()
{
    QIcon icon;
    for (int size : {32, 48, 128, 256})
        icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
    return icon;
}

} // namespace app
