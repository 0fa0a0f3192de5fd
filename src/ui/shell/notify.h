#pragma once

#include <QString>
#include <QVariant>

#include <functional>

namespace zarvo {

// Posts on the in-process notification bus (NotificationCenter by default);
// tests install a recorder.
using NotificationPoster = std::function<void(const QString &name, const QVariant &payload)>;
NotificationPoster &notificationPoster();
void postNotification(const QString &name, const QVariant &payload = {});

}  // namespace zarvo
