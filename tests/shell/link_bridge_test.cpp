// The link bridge: link-thread callbacks become window-thread signals, in order.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <QThread>

#include <memory>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/link_errors.h"
#include "shell/link_bridge.h"
#include "tests/support/ui_test_support.h"

using shell::LinkBridge;

namespace {

struct Listener : bake::PacketListener {
    Listener(std::vector<std::string>* lines, std::string who)
        : journal(lines), name(std::move(who)) {}
    void OnDeviceConnected() override {
        Note("connected");
        if (onConnected)
            onConnected();
    }
    void OnDeviceDisconnected() override { Note("disconnected"); }
    void OnPacket(const uint8_t* data, uint32_t length) override {
        Note("packet " + std::string(reinterpret_cast<const char*>(data), length));
    }
    void Note(const std::string& what) { journal->push_back(name + " " + what); }
    std::vector<std::string>* journal;
    std::string name;
    std::function<void()> onConnected;
};

class LinkBridgeTest : public ::testing::Test {
protected:
    LinkBridge::CreateLink Create() {
        return [this](devlink::Receiver* r, devlink::LinkLog*, uint32_t* error) {
            receiver = r;
            *error = createError;
            return createError ? nullptr : static_cast<devlink::Connection*>(&link);
        };
    }
    LinkBridge::ReleaseLink Release() {
        return [this](devlink::Connection*) {
            ++releases;
            return 0u;
        };
    }

    uitest::FakeLink link;
    devlink::Receiver* receiver = nullptr;
    uint32_t createError = 0;
    int releases = 0;
    std::vector<std::string> journal;
};

}  // namespace

TEST_F(LinkBridgeTest, OpenFailureGivesTheCodeAndLeavesNothingToRelease) {
    createError = devlink::EIOCPE_UNKNOWN_ERROR;
    LinkBridge bridge(Create(), Release());
    EXPECT_EQ(bridge.Open(nullptr), devlink::EIOCPE_UNKNOWN_ERROR);
    EXPECT_EQ(receiver, &bridge);
    EXPECT_EQ(bridge.Link(), nullptr);
    bridge.Shutdown();
    EXPECT_EQ(releases, 0);
    EXPECT_TRUE(link.disconnects.empty());
}

TEST_F(LinkBridgeTest, ConnectFailureIsSignalledAndNoListenerHearsOfIt) {
    LinkBridge bridge(Create(), Release());
    ASSERT_EQ(bridge.Open(nullptr), 0u);
    Listener a(&journal, "A");
    QObject context;
    shell::ConnectListener(&bridge, &context, &a);
    std::vector<uint32_t> failures;
    int handled = 0;
    bool offThread = false;
    QObject::connect(&bridge, &LinkBridge::connectFailed, [&](uint32_t code) {
        failures.push_back(code);
        offThread |= QThread::currentThread() != bridge.thread();
    });
    QObject::connect(&bridge, &LinkBridge::eventHandled, [&] { ++handled; });

    std::thread([&] { receiver->OnConnectFailed(devlink::EIOCPE_WSAECONNREFUSED, 0); }).join();
    EXPECT_TRUE(failures.empty()) << "nothing runs on the link thread";
    ASSERT_TRUE(uitest::PumpUntil([&] { return handled == 1; }));
    EXPECT_EQ(failures, std::vector<uint32_t>{devlink::EIOCPE_WSAECONNREFUSED});
    EXPECT_FALSE(offThread);
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(bridge.Connected());
}

TEST_F(LinkBridgeTest, AListenerGoneDuringAnEventIsNotCalledAfterwards) {
    LinkBridge bridge(Create(), Release());
    ASSERT_EQ(bridge.Open(nullptr), 0u);
    Listener a(&journal, "A"), b(&journal, "B");
    QObject aContext;
    auto bContext = std::make_unique<QObject>();
    a.onConnected = [&] { bContext.reset(); };
    shell::ConnectListener(&bridge, &aContext, &a);
    shell::ConnectListener(&bridge, bContext.get(), &b);

    receiver->OnConnected(0);
    receiver->OnPacket(reinterpret_cast<const uint8_t*>("xyz"), 3, 0);
    int handled = 0;
    QObject::connect(&bridge, &LinkBridge::eventHandled, [&] { ++handled; });
    ASSERT_TRUE(uitest::PumpUntil([&] { return handled == 2; }));
    EXPECT_EQ(journal, (std::vector<std::string>{"A connected", "A packet xyz"}));
    EXPECT_TRUE(bridge.Connected());
}

TEST_F(LinkBridgeTest, ShutdownClosesTheLinkSilentlyOnceAndSilencesWhatWasQueued) {
    bool queuedCallRan = false;
    {
        LinkBridge bridge(Create(), Release());
        ASSERT_EQ(bridge.Open(nullptr), 0u);
        Listener a(&journal, "A");
        QObject context;
        shell::ConnectListener(&bridge, &context, &a);
        int handled = 0;
        QObject::connect(&bridge, &LinkBridge::eventHandled, [&] { ++handled; });
        // Queued before the shutdown, run after it.
        receiver->OnConnected(0);
        receiver->OnPacket(reinterpret_cast<const uint8_t*>("late"), 4, 0);
        bridge.Shutdown();
        EXPECT_EQ(bridge.Link(), nullptr);
        // The bridge's queue is ordered: once this ran, so did the link's calls.
        QMetaObject::invokeMethod(
            &bridge, [&] { queuedCallRan = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(uitest::PumpUntil([&] { return queuedCallRan; }));
        EXPECT_TRUE(journal.empty());
        EXPECT_EQ(handled, 0);
        EXPECT_FALSE(bridge.Connected());
        bridge.Shutdown();
    }
    EXPECT_EQ(link.disconnects, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}));
    EXPECT_EQ(releases, 1);
}

TEST_F(LinkBridgeTest, EventsPostedWhileTheWindowThreadRunsArriveWholeAndInOrder) {
    LinkBridge bridge(Create(), Release());
    ASSERT_EQ(bridge.Open(nullptr), 0u);
    Listener a(&journal, "A");
    QObject context;
    shell::ConnectListener(&bridge, &context, &a);
    constexpr int kPackets = 2000;
    std::vector<std::string> bodies;
    bodies.reserve(kPackets);
    for (int i = 0; i < kPackets; ++i) bodies.push_back(std::to_string(i * 7919));
    std::vector<std::string> expected{"A connected"};
    for (const std::string& body : bodies) expected.push_back("A packet " + body);
    expected.push_back("A disconnected");

    // The link thread posts while the window thread is busy handing events
    // out: the copy of each body must be complete before it is delivered.
    std::thread linkThread([&] {
        receiver->OnConnected(0);
        std::string buffer;
        for (const std::string& body : bodies) {
            buffer = body;  // the link reuses its buffer at once
            receiver->OnPacket(reinterpret_cast<const uint8_t*>(buffer.data()),
                               static_cast<uint32_t>(buffer.size()), 0);
        }
        receiver->OnDisconnected(devlink::EIOCPE_CONN_CLOSED_BY_SERVER, 0);
    });
    const bool all = uitest::PumpUntil([&] { return journal.size() >= expected.size(); }, 30000);
    linkThread.join();
    ASSERT_TRUE(all) << journal.size();
    EXPECT_EQ(journal, expected);
    EXPECT_FALSE(bridge.Connected());
}

// What depends on the link alone (the commands, the controller's row) looks
// again after each change of the link, not after each of hundreds of packets
// a second.
TEST_F(LinkBridgeTest, OnlyChangesOfTheLinkAreToldAsSuch) {
    LinkBridge bridge(Create(), Release());
    ASSERT_EQ(bridge.Open(nullptr), 0u);
    std::vector<std::string> told;
    QObject::connect(&bridge, &LinkBridge::eventHandled, [&] { told.emplace_back("handled"); });
    QObject::connect(&bridge, &LinkBridge::linkEventHandled, [&] { told.emplace_back("link"); });

    receiver->OnConnected(0);
    for (int i = 0; i < 3; ++i) receiver->OnPacket(reinterpret_cast<const uint8_t*>("p"), 1, 0);
    receiver->OnDisconnected(0, 0);
    receiver->OnConnectFailed(devlink::EIOCPE_WSAECONNREFUSED, 0);
    ASSERT_TRUE(uitest::PumpUntil([&] { return told.size() == 9; }));
    EXPECT_EQ(told, (std::vector<std::string>{"handled", "link", "handled", "handled", "handled",
                                              "handled", "link", "handled", "link"}))
        << "a packet is no change of the link";
}

namespace {

// Counts the calls Qt's event queue brings the bridge: each is one wake-up
// of the window thread by the link thread.
class WakeCounter : public QObject {
public:
    explicit WakeCounter(QObject& bridge) { bridge.installEventFilter(this); }
    int wakes = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MetaCall)
            ++wakes;
        return false;
    }
};

// An open bridge with listener "A" and its wake-ups counted.
struct Watched {
    Watched(LinkBridge::CreateLink create, LinkBridge::ReleaseLink release,
            std::vector<std::string>* journal)
        : bridge(std::move(create), std::move(release)), a(journal, "A"), counter(bridge) {
        shell::ConnectListener(&bridge, &context, &a);
    }
    LinkBridge bridge;
    Listener a;
    QObject context;
    WakeCounter counter;
};

void SendPacket(devlink::Receiver* receiver, const std::string& text) {
    receiver->OnPacket(reinterpret_cast<const uint8_t*>(text.data()),
                       static_cast<uint32_t>(text.size()), 0);
}

}  // namespace

// A thousand packets a second must not wake the window thread a thousand
// times: what comes while it is busy, or within a frame of its last look,
// waits for its next look, in order.
TEST_F(LinkBridgeTest, ABurstWakesTheWindowThreadOnceAndArrivesInOrder) {
    Watched w(Create(), Release(), &journal);
    ASSERT_EQ(w.bridge.Open(nullptr), 0u);
    LinkBridge& bridge = w.bridge;
    const WakeCounter& counter = w.counter;
    std::vector<std::string> expected = {"A connected"};
    expected.reserve(102);
    std::thread([&] {
        receiver->OnConnected(0);
        for (int i = 0; i < 100; ++i) SendPacket(receiver, std::to_string(i));
        receiver->OnDisconnected(0, 0);
    }).join();
    for (int i = 0; i < 100; ++i) expected.push_back("A packet " + std::to_string(i));
    expected.emplace_back("A disconnected");
    ASSERT_TRUE(uitest::PumpUntil([&] { return journal.size() == expected.size(); }));
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(counter.wakes, 1);

    // One more right after: it waits for the window thread's own look, a
    // frame at most, and wakes nobody.
    journal.clear();
    QElapsedTimer waited;
    waited.start();
    std::thread([&] { SendPacket(receiver, "late"); }).join();
    ASSERT_TRUE(uitest::PumpUntil([&] { return !journal.empty(); }));
    EXPECT_LT(waited.elapsed(), 200);
    EXPECT_EQ(journal, std::vector<std::string>{"A packet late"});
    EXPECT_EQ(counter.wakes, 1);
    EXPECT_FALSE(bridge.EventsWaiting());
}

// A listener may run an event loop of its own (a message box) while it
// handles a packet: the packets after it keep coming inside that loop, as
// they did before it.
TEST_F(LinkBridgeTest, PacketsKeepComingWhileAListenerRunsAnEventLoop) {
    LinkBridge bridge(Create(), Release());
    ASSERT_EQ(bridge.Open(nullptr), 0u);
    std::thread later;
    struct BoxShowing : Listener {
        using Listener::Listener;
        std::function<void()> onFirst;
        void OnPacket(const uint8_t* data, uint32_t length) override {
            Listener::OnPacket(data, length);
            if (std::string(reinterpret_cast<const char*>(data), length) == "1")
                onFirst();
        }
    } a(&journal, "A");
    a.onFirst = [&] {
        later = std::thread([&] {
            SendPacket(receiver, "2");
            SendPacket(receiver, "3");
        });
        ASSERT_TRUE(uitest::PumpUntil([&] { return journal.size() == 3; }));
        journal.emplace_back("box closed");
    };
    QObject context;
    shell::ConnectListener(&bridge, &context, &a);
    SendPacket(receiver, "1");
    ASSERT_TRUE(uitest::PumpUntil([&] { return journal.size() == 4; }));
    if (later.joinable())
        later.join();
    EXPECT_EQ(journal,
              (std::vector<std::string>{"A packet 1", "A packet 2", "A packet 3", "box closed"}));
}

// A packet every 100 ms is handed out as it comes, and the window thread
// sleeps between them instead of looking on its own every frame.
TEST_F(LinkBridgeTest, ASparseStreamLetsTheWindowThreadSleepBetweenPackets) {
    Watched w(Create(), Release(), &journal);
    ASSERT_EQ(w.bridge.Open(nullptr), 0u);
    LinkBridge& bridge = w.bridge;
    const WakeCounter& counter = w.counter;
    for (int i = 1; i <= 3; ++i) {
        std::thread([&] { SendPacket(receiver, std::to_string(i)); }).join();
        ASSERT_TRUE(uitest::PumpUntil([&] { return journal.size() == size_t(i); }));
        EXPECT_FALSE(bridge.Polling()) << "after packet " << i;
        EXPECT_EQ(counter.wakes, i);
        QElapsedTimer quiet;
        quiet.start();
        ASSERT_TRUE(uitest::PumpUntil([&] { return quiet.elapsed() >= 100; }));
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"A packet 1", "A packet 2", "A packet 3"}));
}
