/*
 * Builds the tray's context menu and a QSystemTrayIcon, and ties the tray item to a
 * WindowController. TrayController checks the backend once, hands it two callbacks that act on the
 * window controller it holds, and only then tells the window to keep the process running when
 * closed. The menu subclass runs its actions' shortcut keys itself. After a first success, further
 * createStatusBarItem calls return true without touching the backend.
 */
#include "host/traycontroller.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>

namespace zarvo {

namespace {

class TrayMenu final : public QMenu
{
protected:
    // The first enabled action whose shortcut matches the pressed combination exactly wins. The
    // menu closes before the action fires, so the handler runs with the popup gone. Any other key,
    // including a partial match, gets QMenu's usual handling such as arrow navigation or Escape.
    void keyPressEvent(QKeyEvent *event) override
    {
        const QKeySequence pressed(event->keyCombination());
        for (QAction *action : actions()) {
            if (action->isEnabled() && !action->shortcut().isEmpty()
                && action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
                close();
                action->trigger();
                return;
            }
        }
        QMenu::keyPressEvent(event);
    }
};

}  // namespace

std::unique_ptr<QMenu> makeTrayMenu(std::function<void()> onExit)
{
    auto menu = std::make_unique<TrayMenu>();
    QAction *exit = menu->addAction(QStringLiteral("Exit"));
    exit->setShortcut(QKeySequence(Qt::Key_Q));
    // The action is the connection's context object, so the connection goes away with the action;
    // onExit is moved into the lambda.
    QObject::connect(exit, &QAction::triggered, exit, [onExit = std::move(onExit)] { onExit(); });
    return menu;
}

QtTrayBackend::QtTrayBackend() = default;
QtTrayBackend::~QtTrayBackend() = default;

bool QtTrayBackend::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void QtTrayBackend::create(const QIcon &icon, std::function<void()> onActivate, std::function<void()> onExit)
{
    // m_menu is declared before m_icon, so the icon is destroyed first and never holds a menu that
    // is already gone.
    m_menu = makeTrayMenu(std::move(onExit));

    m_icon = std::make_unique<QSystemTrayIcon>(icon);
    m_icon->setToolTip(QStringLiteral("ZarvoNetworks"));
    // StatusNotifierItem trays read the menu when the item is registered, so it is set first.
    m_icon->setContextMenu(m_menu.get());
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                     [onActivate](QSystemTrayIcon::ActivationReason reason) {
                         // Only a primary click (Trigger) runs onActivate; context, double and
                         // middle clicks do nothing here.
                         if (reason == QSystemTrayIcon::Trigger)
                             onActivate();
                     });
    m_icon->show();
}

TrayController::TrayController(WindowController &window, std::unique_ptr<TrayBackend> backend, QTextStream &out)
    : m_window(&window), m_backend(std::move(backend)), m_out(out)
{
}

bool TrayController::createStatusBarItem()
{
    if (m_created) {
        // The item's actions always reach the controller's current window: nothing to re-create.
        return true;
    }
    // A null backend counts as having no tray.
    if (!m_backend || !m_backend->isAvailable()) {
        m_out << "No system tray available: closing the window quits the application" << Qt::endl;
        return false;
    }
    m_out << "Creating shared status bar item" << Qt::endl;
    WindowController *window = m_window;
    // The lambdas capture the WindowController pointer by value, so that controller must outlive
    // the tray item.
    m_backend->create(icon, [window] { window->toggleWindow(); }, [window] { window->exitApp(); });
    m_created = true;
    // This is set only once an item exists; without a tray, closing the window still quits.
    m_window->setKeepRunningWhenClosed(true);
    return true;
}

}  // namespace zarvo
