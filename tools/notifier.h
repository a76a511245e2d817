#pragma once

#include <QObject>
#include <QString>

// A desktop notification through the freedesktop service on the session bus
// (org.freedesktop.Notifications.Notify). The call does not wait: when no
// service answers, `unanswered` comes later with the texts, so the window
// can say it another way.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    // `appIcon`: the icon's name in the desktop's icon theme.
    explicit DesktopNotifier(const QString &appIcon, QObject *parent = nullptr);

    void notify(const QString &summary, const QString &body = QString());

signals:
    void delivered(const QString &summary);
    void unanswered(const QString &summary, const QString &body, const QString &why);

private:
    QString m_appIcon;
};
