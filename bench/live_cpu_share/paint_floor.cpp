// The least any Qt program on this X server spends on a stream of packets
// that it shows: a thread wakes the window thread for every packet, as the
// link does, and the window repaints a strip of a few columns (one point's
// worth of a live view) at most once a frame. live_cpu_share measures this
// beside the program, so that its shares can be read against what the
// machine charges for a wake and a paint alone.
//
// Usage: paint_floor RATE   (packets a second; runs until it is killed)

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr int kFrameMs = 16;
constexpr int kStripWidth = 14;
constexpr int kStripHeight = 150;

class Strip : public QWidget {
public:
    Strip() {
        setAttribute(Qt::WA_OpaquePaintEvent);
        frame_.setSingleShot(true);
        connect(&frame_, &QTimer::timeout, this, [this] { Show(); });
        sinceShown_.start();
    }

    // Window thread: a packet came.
    void OnPacket() {
        ++packets_;
        if (frame_.isActive())
            return;
        const qint64 since = sinceShown_.elapsed();
        if (since >= kFrameMs)
            Show();
        else
            frame_.start(static_cast<int>(kFrameMs - since));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.fillRect(event->rect(), QColor(packets_ % 256, 96, 160));
    }

private:
    void Show() {
        sinceShown_.restart();
        // A pixel further each time, as a live view's newest points go on:
        // the strip overlaps the last one, so that the window waits for the
        // server to have shown that one first, as a live view's frames do.
        const int x = packets_ % std::max(1, width() - kStripWidth);
        update(QRect(x, height() / 3, kStripWidth, kStripHeight));
    }

    QTimer frame_;
    QElapsedTimer sinceShown_;
    int packets_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rate = argc > 1 ? std::atoi(argv[1]) : 0;
    if (rate <= 0 || rate > 100000) {
        std::fprintf(stderr, "usage: paint_floor RATE   (packets a second)\n");
        return 2;
    }
    Strip strip;
    strip.resize(1600, 1000);
    strip.show();
    std::atomic<bool> stop{false};
    std::thread packets([&] {
        const auto every = std::chrono::nanoseconds(1'000'000'000 / rate);
        auto next = std::chrono::steady_clock::now();
        while (!stop.load()) {
            next += every;
            std::this_thread::sleep_until(next);
            QMetaObject::invokeMethod(
                &strip, [&strip] { strip.OnPacket(); }, Qt::QueuedConnection);
        }
    });
    const int code = QApplication::exec();
    stop = true;
    packets.join();
    return code;
}
