#pragma once

#include "app/time/time.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace zarvo {

// The snack bar and its guard. A request while the guard is set shows nothing and clears the
// guard 2 s later. Otherwise the request schedules clearing the guard 4 s later and queues the
// bar; the guard is set when a bar becomes visible (on the next turn of the clock), so requests
// made before the first bar became visible are shown one after another, each for 3 s.
class SnackBarController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
public:
    static constexpr int guardMs = 4000;
    static constexpr int droppedGuardMs = 2000;
    static constexpr int displayMs = 3000;

    using QObject::QObject;
    ~SnackBarController() override;

    // Returns whether the text was accepted (queued) rather than dropped.
    bool show(const QString &text);
    QString text() const { return m_text; }
    bool visible() const { return m_visible; }
    bool guardSet() const { return m_guard; }
    int queued() const { return static_cast<int>(m_queue.size()); }

signals:
    void changed();

private:
    void schedule(qint64 ms, std::function<void()> callback);
    void pump();

    bool m_guard = false;
    bool m_visible = false;
    bool m_pumpScheduled = false;
    QString m_text;
    QStringList m_queue;
    std::vector<std::unique_ptr<Timer>> m_timers;
};

// The toast ("circular snack bar"): one text at a time for 2 s; a new toast replaces the shown one.
class ToastController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
public:
    static constexpr int displayMs = 2000;
    using QObject::QObject;
    void show(const QString &text);
    QString text() const { return m_text; }
    bool visible() const { return m_visible; }

signals:
    void changed();

private:
    QString m_text;
    bool m_visible = false;
    std::unique_ptr<Timer> m_hide;
};

}  // namespace zarvo
