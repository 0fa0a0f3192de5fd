/*
 * Turns an encoded QR matrix into a grayscale square in which each module is scale by scale
 * pixels, dark modules black on white, centred so that at least the quiet zone stays white.
 */
#include "ui/joining/qrimage.h"

#include <algorithm>

namespace zarvo::joining {

QImage paintQr(const QrMatrix &matrix, int side)
{
    const int modules = matrix.size + 2 * kQuietZoneModules;
    if (matrix.size <= 0 || side < modules)
        return QImage();
    // With modules = 33 and matrix.size = 25, 250 pixels give scale 250 / 33 = 7; the matrix then
    // spans 175 pixels and offset is (250 - 175) / 2 = 37.
    const int scale = side / modules;
    const int offset = (side - matrix.size * scale) / 2;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(0xff);
    for (int y = 0; y < matrix.size; ++y) {
        uchar *row = image.scanLine(offset + y * scale);
        for (int x = 0; x < matrix.size; ++x)
            if (matrix.isDark(x, y))
                std::fill_n(row + offset + x * scale, scale, uchar(0));
        // Only the first pixel row of each module row is painted; the other scale - 1 rows copy it
        // whole.
        for (int repeat = 1; repeat < scale; ++repeat)
            std::copy_n(row, side, image.scanLine(offset + y * scale + repeat));
    }
    return image;
}

QImage drawQrImage(const QString &text, int side)
{
    const QByteArray bytes = text.toUtf8();
    return paintQr(encodeQr(std::string_view(bytes.constData(), std::size_t(bytes.size()))), side);
}

}  // namespace zarvo::joining
