#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

// One running instance per user: the first start listens on a local socket in
// the user's runtime folder; a later start hands its arguments over that socket
// and leaves. Only the user's own processes can reach the socket.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // The socket is `folder`/`name`; an empty folder means the user's runtime folder.
    explicit SingleInstance(const QString& name, const QString& folder = QString(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    QString socketPath() const { return m_path; }

    // Hands `arguments` to a running instance; true once it confirmed them.
    bool sendToRunning(const QStringList& arguments, int timeoutMs = 3000);
    // Starts answering later starts; a socket left by an instance that is gone is replaced.
    bool listen();

    // The largest message taken from another start.
    static constexpr qint64 kMaxMessageBytes = 1 << 20;

signals:
    // On the main thread, once per later start (an empty list: started without arguments).
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnection();

    QString m_path;
    QLocalServer* m_server = nullptr;
};
