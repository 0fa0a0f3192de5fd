#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextStream>
#include <QWindow>

#include <functional>

namespace zarvo {

// The host's main window: its fixed geometry, showing, toggling, the settings action and exit.
// Console lines go to the given stream (standard output in the program).
class WindowController : public QObject
{
    Q_OBJECT
public:
    static constexpr int width = 400;
    static constexpr int height = 680;

    explicit WindowController(QTextStream &out, QObject *parent = nullptr);

    // Takes the window, applies the fixed size (not resizable, no full-screen) and watches its
    // close events.
    void attach(QWindow *window);
    QWindow *window() const { return m_window; }
    static void applyWindowSettings(QWindow *window);

    // Shows the window: un-minimised, raised, asked to become active.
    void showWindow();
    // Hides the window when it is shown and not minimised, else shows it. A click on a tray item
    // takes the focus from the window before the click arrives, so whether the window is active
    // cannot decide this.
    void toggleWindow();
    // Shows the window and asks the App to open its settings ("openSettings" on the tunnel channel).
    void openSettings();
    // Quits at once; the tunnel is left to the helper.
    void exitApp();

    // While true, closing the window keeps the process running (a tray item exists to bring it back).
    void setKeepRunningWhenClosed(bool keep);
    bool keepRunningWhenClosed() const { return m_keepRunning; }

    // What exitApp() and a close without tray do; QCoreApplication::quit by default.
    std::function<void()> quit;
    // Sends "openSettings" to the App; the tunnel channel's App end by default.
    std::function<void()> sendOpenSettings;

    QString windowIdentity() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTextStream &m_out;
    QPointer<QWindow> m_window;
    bool m_keepRunning = false;
};

}  // namespace zarvo
