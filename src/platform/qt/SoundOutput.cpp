// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/qt/SoundOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QMediaDevices>

#include <algorithm>
#include <cstring>

namespace platform::qt {

PullDevice::PullDevice(std::function<std::size_t(float*, std::size_t)> pull, int channels)
    : pull_(std::move(pull)), channels_(channels)
{}

qint64 PullDevice::readData(char* data, qint64 maxSize)
{
    if (ended_)
        return 0;
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channels_);
    const std::size_t want = static_cast<std::size_t>(maxSize) / frameBytes;
    if (want == 0)
        return 0;
    const std::size_t got = pull_(reinterpret_cast<float*>(data), want);
    if (got < want)
        ended_ = true;
    return static_cast<qint64>(got * frameBytes);
}

// The sink asks for as much as it has room for; the pull decodes on demand.
qint64 PullDevice::bytesAvailable() const { return ended_ ? 0 : (1 << 20) + QIODevice::bytesAvailable(); }

SoundOutput::~SoundOutput() { Stop(); }

bool SoundOutput::Start(int rate, int channels, std::function<std::size_t(float*, std::size_t)> pull,
                        std::string& error)
{
    // A sound of the same format that starts while one plays follows on the same
    // output: an output stopped and made anew right after it started can stay silent.
    if (sink_ && device_ && rate == rate_ && channels == channels_ && sink_->state() == QAudio::ActiveState) {
        device_->Replace(std::move(pull));
        startUSecs_ = sink_->processedUSecs();
        return true;
    }
    Stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        error = "There is no audio output device.";
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) {
        error = "The audio output " + device.description().toStdString() + " cannot play " + std::to_string(rate) +
                " Hz with " + std::to_string(channels) + " channel(s).";
        return false;
    }
    device_ = std::make_unique<PullDevice>(std::move(pull), channels);
    device_->open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, format);
    // A short buffer, so that the cursor follows what is heard and Stop is prompt.
    sink_->setBufferSize(rate * channels * static_cast<int>(sizeof(float)) / 10);
    rate_ = rate;
    channels_ = channels;
    startUSecs_ = 0;
    sink_->start(device_.get());
    if (sink_->error() != QAudio::NoError) {
        error = "The audio output " + device.description().toStdString() + " cannot be opened.";
        Stop();
        return false;
    }
    return true;
}

void SoundOutput::Stop()
{
    if (sink_)
        sink_->stop();
    sink_.reset();
    device_.reset();
}

std::int64_t SoundOutput::Position() const
{
    if (!sink_)
        return 0;
    return (sink_->processedUSecs() - startUSecs_) * rate_ / 1000000;
}

bool SoundOutput::Playing() const
{
    if (!sink_)
        return false;
    // Once the pull has ended, the sink plays what it holds and then idles.
    const QAudio::State state = sink_->state();
    return state != QAudio::StoppedState && !(device_->Ended() && state == QAudio::IdleState);
}

} // namespace platform::qt
