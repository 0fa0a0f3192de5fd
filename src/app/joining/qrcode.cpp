/*
 * Turns a text into a grid of QR modules with libqrencode, and draws such a grid as terminal text.
 * encodeQr gives a QrMatrix whose size is 0 on failure, and terminalQr reads that grid through
 * isDark and returns an empty string for it.
 */
#include "app/joining/qrcode.h"

#include <qrencode.h>

#include <memory>
#include <string>

namespace zarvo::joining {

QrMatrix encodeQr(std::string_view text)
{
    QrMatrix matrix;
    if (text.empty())
        return matrix;
    const std::string bytes(text);
    // Version 0 lets libqrencode pick the smallest version that holds the bytes. The unique_ptr
    // frees the code on every return path.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.data()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
        return matrix;
    matrix.size = code->width;
    const std::size_t count = std::size_t(code->width) * std::size_t(code->width);
    matrix.dark.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        matrix.dark[i] = (code->data[i] & 1) != 0;
    return matrix;
}

QString terminalQr(const QrMatrix &matrix)
{
    if (matrix.size <= 0)
        return QString();
    const int side = matrix.size + 2 * kQuietZoneModules;
    const auto light = [&](int x, int y) {
        x -= kQuietZoneModules;
        y -= kQuietZoneModules;
        const bool inside = x >= 0 && y >= 0 && x < matrix.size && y < matrix.size;
        return !inside || !matrix.isDark(x, y);
    };
    QString out;
    // Each text line holds two module rows. A 21-module code gives side 29, so 15 lines; the last
    // holds only row 28, and its missing lower row counts as not light.
    for (int y = 0; y < side; y += 2) {
        for (int x = 0; x < side; ++x) {
            const bool top = light(x, y);
            const bool bottom = y + 1 < side ? light(x, y + 1) : false;
            out += top && bottom ? QChar(0x2588) : top ? QChar(0x2580) : bottom ? QChar(0x2584) : QChar(u' ');
        }
        out += QLatin1Char('\n');
    }
    // Drops the line feed after the last line.
    out.chop(1);
    return out;
}

}  // namespace zarvo::joining
