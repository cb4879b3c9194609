#pragma once
// A row of seven-segment digits showing an unsigned number, or dashes when
// there is no value. The picture is cached: the gauge stream repaints often;
// a new value draws again only the digits it changed, and only a change of
// setting or size draws the whole picture again.
//
// New values are shown about ten times a second at most, as a meter's
// display does: digits that change faster cannot be read, and a controller
// may send a thousand readings a second. Values that come ten a second, even
// unevenly, show at once (the allowance grows a little faster than that, so
// such a stream never falls into step with the timer). A faster stream shows
// its newest value with one of its later readings, in the paint that
// reading's frame makes anyway; a timer shows only the last value of a
// stream that stopped. Value() is always the newest.

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

#include "bake/ui/segment_geometry.h"

namespace bake::ui {

class SegmentDisplay : public QWidget {
    Q_OBJECT
public:
    explicit SegmentDisplay(QWidget* parent = nullptr);

    void SetDigitCount(uint32_t count);
    void SetColors(const QColor& background, const QColor& lit, const QColor& unlit);
    void SetBlank();
    void SetValue(uint64_t value);

    uint32_t DigitCount() const { return digitCount_; }
    uint64_t Value() const { return value_; }
    bool IsBlank() const { return blank_; }
    bool IsDirty() const { return dirty_; }
    // How often the digits were drawn into the cached picture.
    int RenderCount() const { return renderCount_; }
    // How often the timer showed a value no later reading showed first.
    int TimerShowCount() const { return timerShows_; }

    // The picture for a client area of this size, drawn from scratch.
    QImage Render(const QSize& size) const;

    // Values shown a second, at most, over any longer while.
    static constexpr double kValuesPerSecond = 12.5;
    // The last value of a stream shows this much later than the allowance
    // would let it: more than a frame, so that the stream's next reading,
    // if one comes, shows it first.
    static constexpr int kLastValueDelayMs = 25;
    // A new value waits to be shown.
    bool ValuePending() const { return valueTimer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawPicture(QImage& image) const;
    // Draws again the cells of the cached picture whose digit changed.
    void DrawChangedDigits();
    // The picture of a cell showing `mask`, drawn once per size and colours.
    const QImage& Glyph(uint8_t mask, const Rect& cell);
    // A new value or blank: shown now, or when the display may show another.
    void ShowValue();
    // Asks to repaint the cells the value changes from what the cache shows.
    void UpdateChangedDigits();
    struct ChangedCell {
        Rect rect;     // in the cache's pixels
        uint8_t mask;  // the segments it is to show
    };
    // The cells whose digit differs from the one the cache shows.
    std::vector<ChangedCell> ChangedCells() const;
    QImage::Format CacheFormat() const;
    // Brings the allowance of values to show up to now.
    void Refill();

    uint32_t digitCount_ = 1;
    uint64_t value_ = 0;
    bool blank_ = true;
    bool dirty_ = true;                 // the cache does not show the value
    bool wholeDirty_ = true;            // nor the settings: drawn whole
    std::vector<uint8_t> cachedMasks_;  // the digits the cache shows, units first
    QColor background_{0, 0, 0};
    QColor lit_{200, 200, 200};
    QColor unlit_{10, 10, 10};
    QImage cache_;
    static constexpr uint8_t kGlyphMaskBits = 0x7f;  // seven segments
    std::array<QImage, kGlyphMaskBits + 1> glyphs_;  // by mask; null until drawn
    int renderCount_ = 0;
    int timerShows_ = 0;
    // Values the display may show at once: refilled at kValuesPerSecond up
    // to two, so that an uneven stream at that rate never waits; a value
    // shown takes one, down to minus a half.
    double allowance_ = 2.0;
    QElapsedTimer refilled_;
    QTimer valueTimer_;
};

}  // namespace bake::ui
