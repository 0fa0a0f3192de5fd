// One pairing code's QR picture (encode with libqrencode and paint on the 250 x 250 white square)
// beside libqrencode's encoding alone, in the same run. The picture is drawn once per code.
#include "core/text/random_codes.h"
#include "ui/joining/qrimage.h"

#include <benchmark/benchmark.h>
#include <qrencode.h>

namespace {

std::string link()
{
    return "zarvonetworks://add/" + zarvo::generateSecureRandomString();
}

// The floor: libqrencode's encoding of the link, same mode and level.
void BM_QrEncodeOnly(benchmark::State &state)
{
    const std::string text = link();
    for (auto _ : state) {
        QRcode *code = QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char *>(text.data()), 0, QR_ECLEVEL_M);
        benchmark::DoNotOptimize(code);
        QRcode_free(code);
    }
}
BENCHMARK(BM_QrEncodeOnly);

// The pairing screen's picture: encoding, the module matrix and the 250 x 250 image.
void BM_QrPicture(benchmark::State &state)
{
    const QString text = QString::fromStdString(link());
    for (auto _ : state) {
        QImage image = zarvo::joining::drawQrImage(text);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QrPicture);

}  // namespace

BENCHMARK_MAIN();
