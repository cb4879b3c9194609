#pragma once
// The device link's road to the window thread. The bridge owns the link and
// is its receiver; each callback of the link thread becomes an event in the
// bridge's queue, which the window thread hands out, emitting the matching
// signal. Listeners connect to the signals and hear the events in the order
// the link reported them.
//
// Waking the window thread from another one is dear (on a virtual machine it
// can cost more than handling the packet), and a controller may send a
// thousand packets a second: so the link thread wakes it only for the first
// event after a quiet frame. Once events come densely (more than one at a
// wake, or a wake within two frames of the last), the window thread looks
// again one frame after handing the queue out, by its own timer, and hands
// out what came meanwhile; it keeps looking as long as events keep coming.
// A sparse stream (a packet every 100 ms) is handed out at once and lets the
// window thread sleep until the next packet. An event waits a frame at most.
//
// Threads: the link thread only runs the four devlink::Receiver callbacks;
// they copy what they were given into the queue and return. The queue and
// its wake flag are guarded by mutex_; every other member, and every signal,
// belongs to the window thread.

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "bake/packet_listener.h"
#include "link/connection.h"

namespace shell {

class LinkBridge : public QObject, public devlink::Receiver {
    Q_OBJECT
public:
    using CreateLink =
        std::function<devlink::Connection*(devlink::Receiver*, devlink::LinkLog*, uint32_t*)>;
    using ReleaseLink = std::function<uint32_t(devlink::Connection*)>;

    // Window thread. Null functions stand for devlink::CreateClientConnection and
    // devlink::ReleaseClientConnection.
    explicit LinkBridge(CreateLink create = {}, ReleaseLink release = {},
                        QObject* parent = nullptr);
    // Window thread; shuts down first.
    ~LinkBridge() override;

    // Window thread. Creates the link with this bridge as its receiver and
    // `log` as its log; 0, or the link error code when it could not. Once
    // open, or after Shutdown, it does nothing.
    uint32_t Open(devlink::LinkLog* log);
    // Window thread. Closes the link without notification and releases it;
    // from here on no signal is emitted, whatever was still queued. Safe to
    // call twice.
    void Shutdown();

    // Window thread. Null before Open and after Shutdown.
    devlink::Connection* Link() const { return link_; }
    // Window thread. True between the connected and the disconnected event.
    bool Connected() const { return connected_; }
    // Any thread. Whether link events wait to be handed out.
    bool EventsWaiting() const;
    // Window thread. Whether the window thread looks for events on its own
    // timer (a dense stream) rather than waiting to be woken.
    bool Polling() const { return lookAgain_.isActive(); }

    // devlink::Receiver (link thread): queue and return.
    void OnPacket(const uint8_t* data, uint32_t length, uint32_t context) override;
    void OnConnectFailed(uint32_t code, uint32_t context) override;
    void OnDisconnected(uint32_t code, uint32_t context) override;
    void OnConnected(uint32_t context) override;

signals:
    // All on the window thread, in the link's order.
    // The link has completed its handshake.
    void deviceConnected();
    // The link is closed.
    void deviceDisconnected();
    // One controller packet's body.
    void packetReceived(const QByteArray& packet);
    // A connection attempt failed with the link error code.
    void connectFailed(uint32_t code);
    // A link event has been handed out completely.
    void eventHandled();
    // The same, for an event that changed the link (connected, disconnected,
    // failed to connect) rather than carried a packet: what depends on the
    // link alone need not look again at every packet.
    void linkEventHandled();

private:
    // One link event on its way to the window thread.
    struct Event {
        enum class Kind { Connected, Disconnected, ConnectFailed, Packet };
        Kind kind = Kind::Packet;
        uint32_t code = 0;  // ConnectFailed
        QByteArray packet;  // Packet
    };
    // Link thread: queues the event and wakes the window thread unless it
    // will look anyway.
    void Post(Event event);
    // Window thread: hands out the queued events one by one unless shut
    // down, and looks again a frame later if the stream is dense (`looked`:
    // called by the window thread's own look, not by a wake).
    void Deliver(bool looked);
    void HandOut(const Event& event);
    // Window thread, a frame after Deliver: more to hand out, or quiet.
    void LookAgain();

    CreateLink create_;
    ReleaseLink release_;
    devlink::Connection* link_ = nullptr;
    bool connected_ = false;
    bool shutDown_ = false;
    QTimer lookAgain_;  // runs while the window thread will look on its own
    std::chrono::steady_clock::time_point lastDelivery_;  // when Deliver last began

    mutable std::mutex mutex_;
    std::deque<Event> pending_;  // guarded by mutex_
    // Guarded by mutex_: a delivery is posted, or lookAgain_ runs; either
    // way the window thread will see what is queued without being woken.
    bool willLook_ = false;
};

// Window thread. Connects `listener` to the bridge's device signals for as
// long as `context` lives; `listener` must outlive `context` or be
// disconnected with it.
void ConnectListener(LinkBridge* bridge, QObject* context, bake::PacketListener* listener);

}  // namespace shell
