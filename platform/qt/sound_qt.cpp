// The sound service through Qt Multimedia (see sound_qt.h). One player
// plays one image at a time from a buffer over the caller's bytes, which
// the sound bank keeps unchanged while they play; a new play or a stop
// ends the one before.
#include "platform/qt/sound_qt.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QMediaPlayer>

#include <memory>

#include "platform/sound.h"

namespace {

class QtSound : public SoundBackend {
 public:
  explicit QtSound(bool has_output) : has_output_(has_output) {
    if (!has_output_) return;
    output_ = std::make_unique<QAudioOutput>();
    player_ = std::make_unique<QMediaPlayer>();
    player_->setAudioOutput(output_.get());
  }
  ~QtSound() override { stop(); }

  void play_image(std::string_view, std::span<const uint8_t> image, SoundMode mode) override {
    if (mode == kSoundStop) return stop();
    stop();
    if (!has_output_ || image.empty()) return;
    buffer_ = std::make_unique<QBuffer>();
    buffer_->setData(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
    buffer_->open(QIODevice::ReadOnly);
    player_->setLoops(mode == kSoundLooped ? QMediaPlayer::Infinite : 1);
    player_->setSourceDevice(buffer_.get());
    player_->play();
    if (mode != kSoundOnceSync) return;
    // Synchronous: the call returns when the sound has ended (at most ten
    // seconds, should the output never report the end).
    QElapsedTimer t;
    t.start();
    while (player_->playbackState() == QMediaPlayer::PlayingState && t.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  void stop() override {
    if (!player_) return;
    player_->stop();
    player_->setSourceDevice(nullptr);
    buffer_.reset();
  }
  void play_system(std::string_view, SoundMode) override {
    // The desktop's alert sound stands for every named system sound.
    QApplication::beep();
  }

 private:
  bool has_output_ = false;
  std::unique_ptr<QAudioOutput> output_;
  std::unique_ptr<QMediaPlayer> player_;
  std::unique_ptr<QBuffer> buffer_;
};

std::unique_ptr<QtSound> g_sound;

}  // namespace

int start_qt_sound() {
  const bool has_output = !QMediaDevices::audioOutputs().isEmpty();
  g_sound = std::make_unique<QtSound>(has_output);
  set_sound_backend(g_sound.get());
  return has_output ? 1 : 0;
}

void stop_qt_sound() {
  set_sound_backend(nullptr);
  g_sound.reset();
}
