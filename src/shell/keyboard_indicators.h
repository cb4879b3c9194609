#pragma once
// The state of the keyboard's lock keys, for the status bar's indicators.

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <optional>

namespace shell {

struct KeyLocks {
    bool caps = false;
    bool num = false;
    bool scroll = false;
    bool operator==(const KeyLocks&) const = default;
};

// False when the window system does not tell (no X11 display, e.g. offscreen).
bool QueryKeyLocks(KeyLocks* locks);

// Where the display keeps each lock's light (caps, num, scroll; -1 for one it
// has not), and what its keyboard extension's events are numbered from.
struct IndicatorLayout {
    int eventBase = -1;
    int bit[3] = {-1, -1, -1};
};

// The locks an X event tells, when it is the keyboard extension's note that
// the lights changed (32 bytes as they came from the server); none for any
// other event.
std::optional<KeyLocks> LocksFromEvent(const uint8_t* event, const IndicatorLayout& layout);

// Tells the lock lights' changes as the display announces them, whichever
// program or keyboard made them: the window thread never asks again. Window
// thread only; one per application.
class KeyLockWatcher : public QAbstractNativeEventFilter {
public:
    explicit KeyLockWatcher(std::function<void(const KeyLocks&)> changed);
    ~KeyLockWatcher() override;
    KeyLockWatcher(const KeyLockWatcher&) = delete;
    KeyLockWatcher& operator=(const KeyLockWatcher&) = delete;

    // False without an X11 display with the keyboard extension: then nothing
    // is told.
    bool Watching() const { return layout_.eventBase >= 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void(const KeyLocks&)> changed_;
    IndicatorLayout layout_;
};

}  // namespace shell
