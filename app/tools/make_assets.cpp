// Writes the files the program ships besides its executables: the application icon as PNG at every size
// the desktop's icon theme takes, and the hand pointer HAND-M.CUR.
// Usage: addrovex-assets OUTDIR

#include "app/AppIcon.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <cstdio>

namespace {

QImage handImage()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A pointing hand: the index finger up, three folded fingers and the thumb below it.
    QPainterPath hand;
    hand.addRoundedRect(QRectF(9.5, 1.5, 5, 17), 2.5, 2.5);
    hand.addRoundedRect(QRectF(14, 10.5, 4.5, 9), 2, 2);
    hand.addRoundedRect(QRectF(18, 11.5, 4.5, 8), 2, 2);
    hand.addRoundedRect(QRectF(22, 12.5, 4.5, 8), 2, 2);
    hand.addRoundedRect(QRectF(4, 14.5, 7, 4.5), 2, 2);
    hand.addRoundedRect(QRectF(8, 15.5, 18.5, 14), 4, 4);
    hand.setFillRule(Qt::WindingFill);
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    p.drawPath(hand.simplified());
    return image;
}

// A .cur file: one 32-bit image with its hotspot; the AND mask is empty since the alpha channel carries the shape.
QByteArray curFile(const QImage& source, int hotX, int hotY)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    const int maskStride = ((w + 31) / 32) * 4;
    const quint32 imageBytes = 40 + quint32(w * h * 4 + maskStride * h);
    QByteArray out;
    auto u16 = [&](quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) { u16(quint16(v & 0xffff)), u16(quint16(v >> 16)); };
    u16(0), u16(2), u16(1);                                        // reserved, type cursor, one image
    out.append(char(w)).append(char(h)).append('\0').append('\0'); // size, no palette, reserved
    u16(quint16(hotX)), u16(quint16(hotY));
    u32(imageBytes), u32(22);
    u32(40), u32(quint32(w)), u32(quint32(h * 2)), u16(1), u16(32), u32(0), u32(0), u32(0), u32(0), u32(0), u32(0);
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            u32(line[x]); // ARGB32 in memory on little-endian is B, G, R, A: the bitmap's order
    }
    out.append(QByteArray(maskStride * h, '\0'));
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: addrovex-assets OUTDIR\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("icons"))) {
        std::fputs("cannot create the output folder\n", stderr);
        return 1;
    }
    for (int size : {32, 48, 128, 256}) {
        if (!app::AppIconImage(size).save(out.filePath(QStringLiteral("icons/addrovex-%1.png").arg(size))))
            return 1;
    }
    if (!writeFile(out.filePath(QStringLiteral("HAND-M.CUR")), curFile(handImage(), 11, 2)))
        return 1;
    return 0;
}
