/*
 * Backs the pairing screen by forwarding a shared PairingFlow's state and turning each new code
 * link into a PNG data URL for the QR square. The constructor wires the flow's changed and
 * codeReady signals to this object. It also hands the flow a completion that holds only a QPointer
 * to this object and the shared completion record, so the flow can finish after the screen is
 * destroyed. start runs the flow at most once. The exit dialog is a local flag, and confirming it
 * closes the flow before asking the view to close.
 */
#include "ui/joining/addnetworkqrcodeviewmodel.h"

#include "ui/joining/qrimage.h"

#include <QBuffer>

namespace zarvo {

AddNetworkQrCodeViewModel::AddNetworkQrCodeViewModel(QObject *parent)
    : QObject(parent), m_flow(joining::PairingFlow::create())
{
    connect(m_flow.get(), &joining::PairingFlow::changed, this, &AddNetworkQrCodeViewModel::changed);
    connect(m_flow.get(), &joining::PairingFlow::codeReady, this,
            [this](const QString &, const QString &link, int) { drawQr(link); });
    QPointer<AddNetworkQrCodeViewModel> self(this);
    // The lambda captures the shared record rather than its fields, so completions set later
    // through setCompletion or setNativeCompletion are still the ones run.
    m_flow->setCompletion([self, completion = m_completion](const joining::JoinResult &result) {
        // The shown screen closes first; a closed one is left alone.
        if (self && !self->m_flow->closed())
            emit self->closeScreen(true);
        // The script is called only while the engine recorded at setCompletion still exists.
        if (completion->engine && completion->script.isCallable())
            completion->script.call();
        if (completion->native)
            completion->native(result);
    });
}

AddNetworkQrCodeViewModel::~AddNetworkQrCodeViewModel()
{
    // The screen is gone: nothing new starts; a check in flight keeps the flow until it ends.
    m_flow->close();
}

void AddNetworkQrCodeViewModel::setCompletion(const QJSValue &completion)
{
    m_completion->script = completion;
    m_completion->engine = qjsEngine(this);
    emit completionChanged();
}

void AddNetworkQrCodeViewModel::setNativeCompletion(std::function<void(const joining::JoinResult &)> completion)
{
    m_completion->native = std::move(completion);
}

void AddNetworkQrCodeViewModel::start()
{
    if (m_started)
        return;
    m_started = true;
    m_flow->start();
}

void AddNetworkQrCodeViewModel::tryAgain()
{
    // A failed storing is repeated on its own; any other failure goes back to the flow's tryAgain.
    if (m_flow->canRetryStoring())
        m_flow->retryStoring();
    else
        m_flow->tryAgain();
}

void AddNetworkQrCodeViewModel::askExit()
{
    m_exitDialog = true;
    emit changed();
}

void AddNetworkQrCodeViewModel::cancelExit()
{
    m_exitDialog = false;
    emit changed();
}

void AddNetworkQrCodeViewModel::confirmExit()
{
    m_exitDialog = false;
    m_flow->close();
    emit changed();
    emit closeScreen(false);
}

void AddNetworkQrCodeViewModel::drawQr(const QString &link)
{
    m_qrImage = joining::drawQrImage(link);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    m_qrImage.save(&buffer, "PNG");
    // The PNG bytes are base64-encoded after a data URL prefix, so QML can show the picture as an
    // image source without a file.
    m_qrSource = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    emit qrChanged();
}

}  // namespace zarvo
