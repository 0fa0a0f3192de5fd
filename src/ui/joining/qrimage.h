#pragma once
// The pairing link's QR code as a picture: the modules on a white square, quiet zone kept.
#include "app/joining/qrcode.h"

#include <QImage>

namespace zarvo::joining {

inline constexpr int kQrSquarePx = 250;

// The matrix painted in whole pixels per module (crisp edges), centred on a white square of
// `side` pixels; the margin is at least the quiet zone. A null image for an empty matrix.
QImage paintQr(const QrMatrix &matrix, int side = kQrSquarePx);

// encodeQr(text) painted on the square.
QImage drawQrImage(const QString &text, int side = kQrSquarePx);

}  // namespace zarvo::joining
