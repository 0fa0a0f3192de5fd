#pragma once

#include "host/windowcontroller.h"

#include <QIcon>
#include <QString>

#include <functional>
#include <memory>

class QSystemTrayIcon;
class QMenu;

namespace zarvo {

// The seam to the desktop's tray ("status bar item").
class TrayBackend
{
public:
    virtual ~TrayBackend() = default;
    virtual bool isAvailable() const = 0;
    // Creates the tray item with its icon and its context menu (one item, "Exit", shortcut Q),
    // both set up front. onActivate runs on a primary click, onExit when "Exit" is chosen.
    virtual void create(const QIcon &icon, std::function<void()> onActivate, std::function<void()> onExit) = 0;
};

// The tray item's context menu: one item, "Exit", with the key Q. Qt runs an action's shortcut
// only through a window the menu belongs to; a tray menu stands alone, so while it is open it
// runs the actions of the keys pressed itself.
std::unique_ptr<QMenu> makeTrayMenu(std::function<void()> onExit);

// QSystemTrayIcon with that menu.
class QtTrayBackend final : public TrayBackend
{
public:
    QtTrayBackend();
    ~QtTrayBackend() override;
    bool isAvailable() const override;
    void create(const QIcon &icon, std::function<void()> onActivate, std::function<void()> onExit) override;

private:
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

// The one tray item of the process, made when the App asks for it ("createStatusBarItem").
class TrayController
{
public:
    TrayController(WindowController &window, std::unique_ptr<TrayBackend> backend, QTextStream &out);

    // Creates the item, or re-targets the existing one at the current window. Returns whether
    // an item exists afterwards (false where the desktop has no tray). While an item exists,
    // closing the window keeps the process running.
    bool createStatusBarItem();
    bool hasItem() const { return m_created; }
    QIcon icon;

private:
    WindowController *m_window;
    std::unique_ptr<TrayBackend> m_backend;
    QTextStream &m_out;
    bool m_created = false;
};

}  // namespace zarvo
