/*
 * Hands a later start's arguments to the instance already running, over a local socket. A start
 * first tries sendToRunning, which writes one line and waits for the acknowledgement; when that
 * fails it calls listen, and from then on acceptConnection collects each connection's line,
 * answers it and emits argumentsReceived. The order matters, because listen removes a socket that
 * stands in its way.
 */
#include "platform/SingleInstance.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcSingleInstance, "quillby.instance")

namespace {

// One line of compact JSON (a list of texts) each way: the arguments, then "ok".
const QByteArray kAcknowledgement = QByteArrayLiteral("ok\n");

} // namespace

SingleInstance::SingleInstance(const QString& name, const QString& folder, QObject* parent) : QObject(parent)
{
    QString base = folder;
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    m_path = QDir(base).filePath(name);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::sendToRunning(const QStringList& arguments, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Compact JSON writes a line break inside an argument as an escape, so the one appended below
    // is the only raw one and marks the end of the message.
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    message.append('\n');
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
        answer += socket.readAll();
    }
    return answer == kAcknowledgement;
}

bool SingleInstance::listen()
{
    if (m_server)
        return true;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        // Nobody answered on it (sendToRunning failed first), so it is a leftover.
        QLocalServer::removeServer(m_path);
        if (!m_server->listen(m_path)) {
            qCWarning(lcSingleInstance) << "Cannot listen on" << m_path << m_server->errorString();
            // A set m_server counts as listening, so it is cleared to let a later call try again.
            delete m_server;
            m_server = nullptr;
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return true;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A message may arrive in pieces, so what came so far is kept on its own socket, apart
            // from other connections, until the line break is there.
            QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
            if (buffer.size() > kMaxMessageBytes) {
                qCWarning(lcSingleInstance) << "Dropping an oversized message from another start";
                socket->abort();
                return;
            }
            const qsizetype end = buffer.indexOf('\n');
            if (end < 0) {
                socket->setProperty("buffer", buffer);
                return;
            }
            const QJsonDocument document = QJsonDocument::fromJson(buffer.left(end));
            socket->setProperty("buffer", QByteArray());
            if (!document.isArray()) {
                socket->abort();
                return;
            }
            QStringList arguments;
            for (const auto& value : document.array())
                arguments << value.toString();
            // The answer goes out before the signal is emitted, so the other start does not wait
            // for whatever the receivers do.
            socket->write(kAcknowledgement);
            socket->flush();
            socket->disconnectFromServer();
            emit argumentsReceived(arguments);
        });
    }
}
