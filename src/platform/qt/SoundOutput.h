// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Sound through Qt Multimedia: a QAudioSink in pull mode, fed by the program's pull
// function on the window's thread.

#include <QAudioSink>
#include <QIODevice>

#include <functional>
#include <memory>
#include <string>

namespace platform::qt {

class PullDevice : public QIODevice {
    Q_OBJECT
public:
    PullDevice(std::function<std::size_t(float*, std::size_t)> pull, int channels);
    bool Ended() const { return ended_; }
    // Goes on with another sound from the next read.
    void Replace(std::function<std::size_t(float*, std::size_t)> pull)
    {
        pull_ = std::move(pull);
        ended_ = false;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }
    qint64 bytesAvailable() const override;

private:
    std::function<std::size_t(float*, std::size_t)> pull_;
    int channels_;
    bool ended_ = false;
};

class SoundOutput {
public:
    ~SoundOutput();
    bool Start(int rate, int channels, std::function<std::size_t(float*, std::size_t)> pull, std::string& error);
    void Stop();
    std::int64_t Position() const;
    bool Playing() const;

private:
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<PullDevice> device_;
    int rate_ = 0;
    int channels_ = 0;
    qint64 startUSecs_ = 0; // what the output had played when this sound began
};

} // namespace platform::qt
