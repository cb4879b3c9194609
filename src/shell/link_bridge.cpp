#include "shell/link_bridge.h"

#include <QMetaObject>
#include <QPointer>

#include <cstdlib>
#include <new>
#include <utility>

#include "platform/debug_output.h"
#include "platform/thread_handover.h"

namespace shell {

namespace {
constexpr int kFrameMs = 16;
}  // namespace

LinkBridge::LinkBridge(CreateLink create, ReleaseLink release, QObject* parent)
    : QObject(parent), create_(std::move(create)), release_(std::move(release)) {
    if (!create_)
        create_ = devlink::CreateClientConnection;
    if (!release_)
        release_ = devlink::ReleaseClientConnection;
    // A frame of a 60 Hz screen: nothing shows an event sooner than that.
    lookAgain_.setSingleShot(true);
    lookAgain_.setInterval(kFrameMs);
    connect(&lookAgain_, &QTimer::timeout, this, &LinkBridge::LookAgain);
}

LinkBridge::~LinkBridge() {
    Shutdown();
}

uint32_t LinkBridge::Open(devlink::LinkLog* log) {
    if (link_ || shutDown_)
        return 0;
    uint32_t error = 0;
    link_ = create_(this, log, &error);
    return link_ ? 0 : error;
}

void LinkBridge::Shutdown() {
    if (shutDown_)
        return;
    // First, so that the silent disconnect, and whatever the link queued
    // before it, reaches nobody.
    shutDown_ = true;
    if (link_) {
        link_->Disconnect(0, 1);
        release_(link_);
        link_ = nullptr;
    }
}

bool LinkBridge::EventsWaiting() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return !pending_.empty();
}

// ---- link thread ----------------------------------------------------------------

namespace {

// Where the thread sanitizer learns of the hand-over: any address will do.
char handover;

// The wake-up call carried from the link thread to the window thread by Qt's
// event queue, whose ordering the thread sanitizer cannot see (it lives in an
// uninstrumented library); the events themselves go through the bridge's
// locked queue. Qt builds its holder of the call inside
// QMetaObject::invokeMethod, moving the call into place last, and runs it
// from inside its library: so the hand-over is marked once the last move is
// done and taken up before the call reads anything of its own. Qt's holder
// is freed by whichever thread lets go of it last, which may be the link
// thread again: the call hands itself back once it has run.
template <typename F>
class HandedOver {
public:
    explicit HandedOver(F call) : call_(std::move(call)) {}
    HandedOver(HandedOver&& other) noexcept : call_(std::move(other.call_)) {
        platform::ReleaseToOtherThread(&handover);
    }
    HandedOver(const HandedOver&) = delete;
    HandedOver& operator=(const HandedOver&) = delete;
    HandedOver& operator=(HandedOver&&) = delete;
    ~HandedOver() { platform::AcquireFromOtherThread(&handover); }

    void operator()() {
        platform::AcquireFromOtherThread(&handover);
        call_();
        platform::ReleaseToOtherThread(&handover);
    }

private:
    F call_;
};

}  // namespace

void LinkBridge::Post(Event event) {
    bool wake = false;
    try {
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(std::move(event));
        wake = !willLook_;
        willLook_ = true;
    } catch (const std::bad_alloc&) {
        // No window may be touched from the link thread: say it on the
        // debug channel and end the process.
        platform::DebugOutput("No mem to transfer pkt !!!");
        std::_Exit(1);
    }
    if (wake) {
        auto deliver = [this] { Deliver(false); };
        QMetaObject::invokeMethod(this, HandedOver<decltype(deliver)>(std::move(deliver)),
                                  Qt::QueuedConnection);
    }
}

void LinkBridge::OnPacket(const uint8_t* data, uint32_t length, uint32_t) {
    Event event;
    try {
        event.packet = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
    } catch (const std::bad_alloc&) {
        platform::DebugOutput("No mem to transfer pkt !!!");
        std::_Exit(1);
    }
    Post(std::move(event));
}

void LinkBridge::OnConnectFailed(uint32_t code, uint32_t) {
    Post({Event::Kind::ConnectFailed, code, {}});
}

void LinkBridge::OnDisconnected(uint32_t, uint32_t) {
    Post({Event::Kind::Disconnected, 0, {}});
}

void LinkBridge::OnConnected(uint32_t) {
    Post({Event::Kind::Connected, 0, {}});
}

// ---- window thread ----------------------------------------------------------------

void LinkBridge::Deliver(bool looked) {
    const auto now = std::chrono::steady_clock::now();
    const bool dense = looked || now - lastDelivery_ < 2 * std::chrono::milliseconds(kFrameMs);
    lastDelivery_ = now;
    // Started first: a handler below may run an event loop of its own (a
    // message box), in which the queue must keep moving.
    lookAgain_.start();
    // A listener may shut the bridge down, or even delete it, on any event.
    const QPointer<LinkBridge> alive(this);
    for (int handedOut = 0; !shutDown_; ++handedOut) {
        Event event;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (pending_.empty()) {
                if (dense || handedOut > 1)
                    return;         // lookAgain_ runs: more will come
                willLook_ = false;  // the next event wakes the window thread
                break;
            }
            event = std::move(pending_.front());
            pending_.pop_front();
        }
        HandOut(event);
        if (!alive)
            return;
    }
    lookAgain_.stop();
}

void LinkBridge::HandOut(const Event& event) {
    const QPointer<LinkBridge> alive(this);
    switch (event.kind) {
        case Event::Kind::Connected:
            connected_ = true;
            emit deviceConnected();
            break;
        case Event::Kind::Disconnected:
            connected_ = false;
            emit deviceDisconnected();
            break;
        case Event::Kind::ConnectFailed:
            emit connectFailed(event.code);
            break;
        case Event::Kind::Packet:
            emit packetReceived(event.packet);
            break;
    }
    if (!alive || shutDown_)
        return;
    emit eventHandled();
    if (alive && !shutDown_ && event.kind != Event::Kind::Packet)
        emit linkEventHandled();
}

void LinkBridge::LookAgain() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (pending_.empty()) {
            willLook_ = false;  // the next event wakes the window thread
            return;
        }
    }
    Deliver(true);
}

void ConnectListener(LinkBridge* bridge, QObject* context, bake::PacketListener* listener) {
    QObject::connect(bridge, &LinkBridge::deviceConnected, context,
                     [listener] { listener->OnDeviceConnected(); });
    QObject::connect(bridge, &LinkBridge::deviceDisconnected, context,
                     [listener] { listener->OnDeviceDisconnected(); });
    QObject::connect(bridge, &LinkBridge::packetReceived, context,
                     [listener](const QByteArray& packet) {
                         listener->OnPacket(reinterpret_cast<const uint8_t*>(packet.constData()),
                                            static_cast<uint32_t>(packet.size()));
                     });
}

}  // namespace shell
