#include "shell/keyboard_indicators.h"

#include <QGuiApplication>

#if defined(CALVERO_HAVE_X11)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace shell {

#if defined(CALVERO_HAVE_X11)
namespace {

// Where the display keeps each lock's light: found by name once (their bit
// positions differ between keyboard maps), so that each later look costs one
// request to the server instead of six.
struct IndicatorBits {
    Display* display = nullptr;
    int bit[3] = {-1, -1, -1};  // caps, num, scroll; -1 for none
};

IndicatorBits FindIndicatorBits(Display* display) {
    IndicatorBits found;
    found.display = display;
    const char* names[3] = {"Caps Lock", "Num Lock", "Scroll Lock"};
    for (int i = 0; i < 3; ++i) {
        const Atom atom = XInternAtom(display, names[i], True);
        int index = -1;
        if (atom != None && XkbGetNamedIndicator(display, atom, &index, nullptr, nullptr, nullptr))
            found.bit[i] = index;
    }
    return found;
}

}  // namespace
#endif

bool QueryKeyLocks(KeyLocks* locks) {
#if defined(CALVERO_HAVE_X11)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    static IndicatorBits bits;  // window thread only
    if (bits.display != display)
        bits = FindIndicatorBits(display);
    unsigned int state = 0;
    if (XkbGetIndicatorState(display, XkbUseCoreKbd, &state) != Success)
        return false;
    auto lit = [&](int i) { return bits.bit[i] >= 0 && (state >> bits.bit[i]) & 1u; };
    locks->caps = lit(0);
    locks->num = lit(1);
    locks->scroll = lit(2);
    return true;
#else
    (void)locks;
    return false;
#endif
}

}  // namespace shell
