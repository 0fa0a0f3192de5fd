#pragma once
// QR codes of pairing links: libqrencode in 8-bit mode (the alphanumeric mode would upper-case the
// case-sensitive code), error correction level M. Drawn once per code, never per tick.
#include <QString>

#include <string_view>
#include <vector>

namespace zarvo::joining {

// The modules of one QR code, without the quiet zone.
struct QrMatrix {
    int size = 0;                // modules per side; 0 when the text could not be encoded
    std::vector<bool> dark;      // row by row
    bool isDark(int x, int y) const { return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
};

// Light modules kept around the code on every side.
inline constexpr int kQuietZoneModules = 4;

// The text's bytes as they are (case kept). An empty matrix when libqrencode refuses it.
QrMatrix encodeQr(std::string_view text);

// The code for a terminal: two module rows per text line in half blocks, the quiet zone around it,
// dark modules drawn as the terminal's background (light on dark is what most terminals show, so
// the light modules are the printed blocks). Empty when the matrix is.
QString terminalQr(const QrMatrix &matrix);

}  // namespace zarvo::joining
