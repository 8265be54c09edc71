// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/qt/HandOverServer.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace platform::qt {

namespace {

// Passes a file name from one run of the program to another over a local socket. SendHandOver
// writes the name with a closing NUL and blocks until the answer byte comes; on the other side
// Accept gathers the bytes of each connection, answers, hangs up and then queues the received_
// callback. The sender's true therefore means that the name arrived, not that the file was opened.
constexpr char Answer = 'k';
// A file name is a path: more than this is no message of ours.
constexpr qsizetype LongestMessage = 1 << 16;

} // namespace

HandOverServer::HandOverServer(std::function<void(const std::string&)> received) : received_(std::move(received))
{
    // Only this user's runs may hand over.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &HandOverServer::Accept);
}

bool HandOverServer::Listen(const std::string& address)
{
    const QString path = QString::fromStdString(address);
    QLocalServer::removeServer(path);
    return server_.listen(path);
}

void HandOverServer::Accept()
{
    // One signal can stand for several waiting connections, so all of them are taken.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A sender that says nothing is dropped before it can pile up.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        // A message may come in several pieces; the buffer, shared with the handler, keeps what
        // has arrived until the NUL is seen.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf('\0');
            if (end < 0) {
                if (buffer->size() > LongestMessage)
                    socket->abort();
                return;
            }
            const std::string file = buffer->left(end).toStdString();
            buffer->clear();
            socket->write(&Answer, 1);
            socket->flush();
            socket->disconnectFromServer();
            QTimer::singleShot(0, this, [this, file] { received_(file); });
        });
    }
}

bool SendHandOver(const std::string& address, const std::string& file, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // One time limit covers all the steps: of 1000 ms, a connection that took 300 leaves 700. It
    // stops at 0 because Qt takes -1 as waiting without end.
    auto left = [&] { return std::max<int>(0, timeoutMs - static_cast<int>(clock.elapsed())); };
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(address));
    if (!socket.waitForConnected(left()))
        return false;
    QByteArray message = QByteArray::fromStdString(file);
    message.append('\0');
    socket.write(message);
    if (!socket.waitForBytesWritten(left()))
        return false;
    // The answer may already be here, in which case waiting for more would only run out the time.
    while (socket.bytesAvailable() < 1)
        if (left() == 0 || !socket.waitForReadyRead(left()))
            return false;
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == Answer;
}

} // namespace platform::qt
