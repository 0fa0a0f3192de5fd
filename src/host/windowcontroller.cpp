/*
 * Controls one QWindow through a QPointer, fixing its size and watching its close events with an
 * event filter. attach must come first: showWindow, toggleWindow and openSettings each log and
 * return while no window is attached, or once the window is destroyed and the QPointer reads null.
 * quit and sendOpenSettings are replaceable function members, defaulted here to the application
 * quit and the tunnel channel's App end. Whether a close quits depends on
 * setKeepRunningWhenClosed, which the tray controller turns on.
 */
#include "host/windowcontroller.h"

#include "platform/desktop/tunnelchannel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

namespace zarvo {

WindowController::WindowController(QTextStream &out, QObject *parent) : QObject(parent), m_out(out)
{
    quit = [] { QCoreApplication::quit(); };
    sendOpenSettings = [] {
        // Not awaited: the reply carries nothing.
        TunnelChannel::invokeOnApp(QStringLiteral("openSettings"));
    };
}

QString WindowController::windowIdentity() const
{
    if (!m_window)
        return QStringLiteral("(none)");
    // Hex without padding (field width 0, base 16): a pointer value of 0x1a2b gives
    // "QWindow(0x1a2b)".
    return QStringLiteral("QWindow(0x%1)").arg(reinterpret_cast<quintptr>(m_window.data()), 0, 16);
}

void WindowController::applyWindowSettings(QWindow *window)
{
    // Equal minimum and maximum sizes keep the window at exactly 400 by 680.
    window->setMinimumSize(QSize(width, height));
    window->setMaximumSize(QSize(width, height));
    window->resize(width, height);
    // No maximise button and so no full-screen through it; the window manager keeps the fixed size.
    window->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                     | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

void WindowController::attach(QWindow *window)
{
    // The filter is removed from the previous window so its close events no longer reach
    // eventFilter after re-attaching.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    // attach(nullptr) detaches: m_window is then null and the other calls only log.
    if (!window)
        return;
    m_out << "Initializing window instance: " << windowIdentity() << Qt::endl;
    applyWindowSettings(window);
    window->installEventFilter(this);
}

void WindowController::setKeepRunningWhenClosed(bool keep)
{
    m_keepRunning = keep;
    // Qt's own last-window quit follows the flag: with keep false both this filter and Qt may
    // quit, with keep true neither does.
    QGuiApplication::setQuitOnLastWindowClosed(!keep);
}

bool WindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        m_out << "Application should terminate after last window closed: " << (m_keepRunning ? "false" : "true")
              << Qt::endl;
        // The event is not swallowed; the base eventFilter lets the window receive the close as
        // usual.
        if (!m_keepRunning && quit)
            quit();
    }
    return QObject::eventFilter(watched, event);
}

void WindowController::showWindow()
{
    if (!m_window) {
        m_out << "No main window available to show" << Qt::endl;
        return;
    }
    // Only the minimised bit is cleared, so other states such as maximised are kept.
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void WindowController::toggleWindow()
{
    if (!m_window) {
        m_out << "No main window available to toggle" << Qt::endl;
        return;
    }
    const bool visible = m_window->isVisible();
    // Visible and not minimised hides; hidden, or visible but minimised, shows. A minimised window
    // therefore comes back rather than being hidden.
    const bool minimised = (m_window->windowStates() & Qt::WindowMinimized) != 0;
    m_out << "Toggling main window, window: " << windowIdentity() << ", isVisible: " << (visible ? "true" : "false")
          << ", isKey: " << (m_window->isActive() ? "true" : "false") << Qt::endl;
    if (visible && !minimised)
        m_window->hide();
    else
        showWindow();
}

void WindowController::openSettings()
{
    if (!m_window) {
        m_out << "No main window available to open settings" << Qt::endl;
        return;
    }
    m_out << "Opening settings menu for window: " << windowIdentity() << Qt::endl;
    // The window is shown first so that the settings the App opens appear in a visible window.
    showWindow();
    if (sendOpenSettings)
        sendOpenSettings();
}

void WindowController::exitApp()
{
    m_out << "Exiting application from window: " << windowIdentity() << Qt::endl;
    // This ignores m_keepRunning and quits even while a tray item exists.
    if (quit)
        quit();
}

}  // namespace zarvo
