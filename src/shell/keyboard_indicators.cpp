#include "shell/keyboard_indicators.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstring>

#if defined(CALVERO_HAVE_X11)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace shell {

namespace {

// The keyboard extension's event numbers, by the X protocol.
constexpr uint8_t kIndicatorStateNotify = 4;

#if defined(CALVERO_HAVE_X11)
Display* X11Display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The bit positions differ between keyboard maps: found by name.
IndicatorLayout FindLayout(Display* display) {
    IndicatorLayout found;
    int opcode = 0, eventBase = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &eventBase, &errorBase, &major, &minor))
        return found;
    found.eventBase = eventBase;
    const char* names[3] = {"Caps Lock", "Num Lock", "Scroll Lock"};
    for (int i = 0; i < 3; ++i) {
        const Atom atom = XInternAtom(display, names[i], True);
        int index = -1;
        if (atom != None && XkbGetNamedIndicator(display, atom, &index, nullptr, nullptr, nullptr))
            found.bit[i] = index;
    }
    return found;
}

// Each display's layout, looked up once: window thread only.
const IndicatorLayout& LayoutOf(Display* display) {
    static Display* known = nullptr;
    static IndicatorLayout layout;
    if (known != display) {
        layout = FindLayout(display);
        known = display;
    }
    return layout;
}
#endif

KeyLocks LocksOf(uint32_t state, const IndicatorLayout& layout) {
    auto lit = [&](int i) { return layout.bit[i] >= 0 && (state >> layout.bit[i]) & 1u; };
    return {lit(0), lit(1), lit(2)};
}

}  // namespace

bool QueryKeyLocks(KeyLocks* locks) {
#if defined(CALVERO_HAVE_X11)
    Display* display = X11Display();
    if (!display)
        return false;
    unsigned int state = 0;
    if (XkbGetIndicatorState(display, XkbUseCoreKbd, &state) != Success)
        return false;
    *locks = LocksOf(state, LayoutOf(display));
    return true;
#else
    (void)locks;
    return false;
#endif
}

std::optional<KeyLocks> LocksFromEvent(const uint8_t* event, const IndicatorLayout& layout) {
    // response type (the top bit marks a sent event), the extension's own
    // event type, sequence, time, device, three unused, then the lights.
    if (layout.eventBase < 0 || (event[0] & 0x7f) != layout.eventBase ||
        event[1] != kIndicatorStateNotify)
        return std::nullopt;
    uint32_t state = 0;
    std::memcpy(&state, event + 12, sizeof state);  // in the client's byte order
    return LocksOf(state, layout);
}

KeyLockWatcher::KeyLockWatcher(std::function<void(const KeyLocks&)> changed)
    : changed_(std::move(changed)) {
#if defined(CALVERO_HAVE_X11)
    Display* display = X11Display();
    if (!display)
        return;
    layout_ = LayoutOf(display);
    if (layout_.eventBase < 0)
        return;
    // Only this one of the extension's events: the toolkit's own choice of
    // the others on the same connection stays as it is.
    XkbSelectEvents(display, XkbUseCoreKbd, XkbIndicatorStateNotifyMask,
                    XkbIndicatorStateNotifyMask);
    XFlush(display);
    QCoreApplication::instance()->installNativeEventFilter(this);
#endif
}

KeyLockWatcher::~KeyLockWatcher() {
    if (Watching() && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool KeyLockWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    if (const auto locks = LocksFromEvent(static_cast<const uint8_t*>(message), layout_))
        changed_(*locks);
    return false;  // the toolkit may want it too
}

}  // namespace shell
