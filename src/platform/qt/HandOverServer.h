// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The hand-over between runs on one folder, over a QLocalServer at a path in the
// folder. A message is the file name's bytes ended by a NUL; the answer is one byte.
// The listener answers first and gives the name on afterwards, from the event loop,
// so that a sender never waits for what opening the file shows.

#include <QLocalServer>
#include <QObject>

#include <functional>
#include <string>

namespace platform::qt {

class HandOverServer : public QObject {
    Q_OBJECT
public:
    explicit HandOverServer(std::function<void(const std::string&)> received);
    // Listens at the path, replacing a socket file that an ended run left behind: only
    // the run that holds the folder's lock listens, so no live run owns it.
    bool Listen(const std::string& address);

private:
    void Accept();

    std::function<void(const std::string&)> received_;
    QLocalServer server_;
};

// Sends the file name to the run listening at the path and waits for its answer.
bool SendHandOver(const std::string& address, const std::string& file, int timeoutMs);

} // namespace platform::qt
