// The lock lights as the display's keyboard extension announces them: only
// its note that the lights changed counts, read where the keyboard map keeps
// each light.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "shell/keyboard_indicators.h"

namespace {

using shell::IndicatorLayout;
using shell::KeyLocks;
using shell::LocksFromEvent;

// A 32-byte X event: response type, the extension's event type, then the
// lights' state at byte 12.
std::array<uint8_t, 32> Event(uint8_t responseType, uint8_t xkbType, uint32_t state) {
    std::array<uint8_t, 32> e{};
    e[0] = responseType;
    e[1] = xkbType;
    std::memcpy(e.data() + 12, &state, sizeof state);
    return e;
}

TEST(KeyboardIndicators, OnlyTheLightsNoteOfTheKeyboardExtensionTellsTheLocks) {
    IndicatorLayout layout;
    layout.eventBase = 85;
    layout.bit[0] = 0;  // caps
    layout.bit[1] = 1;  // num
    layout.bit[2] = 2;  // scroll
    IndicatorLayout noScroll = layout;
    noScroll.bit[2] = -1;
    IndicatorLayout noExtension;
    struct Case {
        const char* name;
        std::array<uint8_t, 32> event;
        IndicatorLayout layout;
        std::optional<KeyLocks> locks;
    };
    const Case cases[] = {
        {"caps and scroll lit", Event(85, 4, 0b101), layout, KeyLocks{true, false, true}},
        {"all dark", Event(85, 4, 0), layout, KeyLocks{}},
        {"sent by a client", Event(0x80 | 85, 4, 0b010), layout, KeyLocks{false, true, false}},
        {"a light the map has not", Event(85, 4, 0b111), noScroll, KeyLocks{true, true, false}},
        {"other lights only", Event(85, 4, 0b11000), layout, KeyLocks{}},
        {"the extension's state note", Event(85, 2, 0b111), layout, std::nullopt},
        {"another extension's event", Event(86, 4, 0b111), layout, std::nullopt},
        {"a core event", Event(12, 4, 0b111), layout, std::nullopt},
        {"no keyboard extension", Event(85, 4, 0b111), noExtension, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocksFromEvent(c.event.data(), c.layout), c.locks);
    }
}

}  // namespace
