#include "bake/ui/segment_display.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

#include "bake/ui/segment_geometry.h"

namespace bake::ui {

SegmentDisplay::SegmentDisplay(QWidget* parent) : QWidget(parent) {
    // The cached picture covers every pixel: no background erase.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::ArrowCursor);
    refilled_.start();
    valueTimer_.setSingleShot(true);
    connect(&valueTimer_, &QTimer::timeout, this, [this] {
        Refill();
        allowance_ -= 1.0;
        ++timerShows_;
        UpdateChangedDigits();
    });
}

void SegmentDisplay::SetDigitCount(uint32_t count) {
    digitCount_ = count == 0 ? 1 : count;
    dirty_ = wholeDirty_ = true;
    update();
}

void SegmentDisplay::SetColors(const QColor& background, const QColor& lit, const QColor& unlit) {
    background_ = background;
    lit_ = lit;
    unlit_ = unlit;
    dirty_ = wholeDirty_ = true;
    update();
}

// A reading repeats what is shown far more often than not (a temperature in
// whole degrees, read ten times a second): no repaint for that.
void SegmentDisplay::SetBlank() {
    if (blank_)
        return;
    blank_ = true;
    dirty_ = true;
    ShowValue();
}

void SegmentDisplay::SetValue(uint64_t value) {
    if (!blank_ && value == value_)
        return;
    value_ = value;
    blank_ = false;
    dirty_ = true;
    ShowValue();
}

void SegmentDisplay::Refill() {
    allowance_ = std::min(2.0, allowance_ + refilled_.restart() / 1000.0 * kValuesPerSecond);
}

void SegmentDisplay::ShowValue() {
    Refill();
    // Half a value's allowance will do: a stream at the rate, coming a little
    // early now and then, is never put off by a millisecond (and painted
    // apart from everything else).
    if (allowance_ >= 0.5) {
        valueTimer_.stop();
        allowance_ -= 1.0;
        UpdateChangedDigits();
        return;
    }
    // A faster stream shows its newest value with the first reading after
    // the allowance has grown back, painted in one go with the rest of that
    // reading's frame; the timer, a little later, only shows the last value
    // of a stream that stopped, instead of waking the window on its own
    // beat.
    if (!valueTimer_.isActive()) {
        const double wait = (0.5 - allowance_) / kValuesPerSecond * 1000.0;
        valueTimer_.start(static_cast<int>(std::ceil(wait)) + kLastValueDelayMs);
    }
}

// A new reading mostly turns over the units alone: only the cells whose
// segments change go to the screen, not the whole read-out.
void SegmentDisplay::UpdateChangedDigits() {
    if (wholeDirty_ || cache_.isNull()) {
        update();
        return;
    }
    const qreal ratio = cache_.devicePixelRatio();
    QRect changed;
    for (const ChangedCell& cell : ChangedCells()) {
        // Device pixels to the widget's, rounded outwards.
        const Rect& c = cell.rect;
        changed |= QRect(QPoint(static_cast<int>(std::floor(c.left / ratio)),
                                static_cast<int>(std::floor(c.top / ratio))),
                         QPoint(static_cast<int>(std::ceil((c.right + 1) / ratio)) - 1,
                                static_cast<int>(std::ceil((c.bottom + 1) / ratio)) - 1));
    }
    if (!changed.isEmpty())
        update(changed);
}

std::vector<SegmentDisplay::ChangedCell> SegmentDisplay::ChangedCells() const {
    const std::vector<Rect> cells = DigitCells(cache_.width(), cache_.height(), digitCount_);
    const std::vector<uint8_t> masks = DigitMasks(digitCount_, value_, blank_);
    std::vector<ChangedCell> changed;
    for (size_t i = 0; i < cells.size() && i < masks.size(); ++i)
        if (i >= cachedMasks_.size() || cachedMasks_[i] != masks[i])
            changed.push_back({cells[i], masks[i]});
    return changed;
}

void SegmentDisplay::DrawPicture(QImage& image) const {
    QPainter p(&image);
    p.fillRect(image.rect(), background_);
    p.setPen(Qt::NoPen);
    for (const bake::ui::Polygon& poly :
         bake::ui::LayoutDisplay(image.width(), image.height(), digitCount_, value_, blank_)) {
        QPolygon q(poly.count);
        for (int i = 0; i < poly.count; ++i) q.setPoint(i, poly.points[i].x, poly.points[i].y);
        p.setBrush(poly.lit ? lit_ : unlit_);
        p.drawPolygon(q);
    }
}

void SegmentDisplay::DrawChangedDigits() {
    QPainter p(&cache_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const ChangedCell& cell : ChangedCells())
        p.drawImage(QPoint(cell.rect.left, cell.rect.top), Glyph(cell.mask, cell.rect));
    cachedMasks_ = DigitMasks(digitCount_, value_, blank_);
}

// Every cell is the same size and its segments keep inside its corners, so
// a digit drawn once at the origin is the same pixels in any cell: a new
// value copies its digits instead of filling their polygons again.
const QImage& SegmentDisplay::Glyph(uint8_t mask, const Rect& cell) {
    const QSize size(cell.right - cell.left + 1, cell.bottom - cell.top + 1);
    QImage& glyph = glyphs_[mask & kGlyphMaskBits];
    if (glyph.size() == size && glyph.format() == cache_.format())
        return glyph;
    glyph = QImage(size, cache_.format());
    QPainter p(&glyph);
    p.fillRect(glyph.rect(), background_);
    p.setPen(Qt::NoPen);
    for (const Polygon& poly :
         DigitPolygons(Rect{0, 0, size.width() - 1, size.height() - 1}, mask)) {
        QPolygon q(poly.count);
        for (int k = 0; k < poly.count; ++k) q.setPoint(k, poly.points[k].x, poly.points[k].y);
        p.setBrush(poly.lit ? lit_ : unlit_);
        p.drawPolygon(q);
    }
    return glyph;
}

// An opaque picture goes to the window as a plain copy, not blended.
QImage::Format SegmentDisplay::CacheFormat() const {
    return background_.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
}

QImage SegmentDisplay::Render(const QSize& size) const {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    DrawPicture(image);
    return image;
}

void SegmentDisplay::paintEvent(QPaintEvent*) {
    // The segments are laid out in device pixels, so that their edges stay
    // sharp on a high-density screen instead of being scaled up.
    const qreal ratio = devicePixelRatioF();
    const QSize devicePixels = (QSizeF(size()) * ratio).toSize();
    if (cache_.isNull() || cache_.size() != devicePixels || cache_.format() != CacheFormat()) {
        cache_ = QImage(devicePixels, CacheFormat());
        dirty_ = wholeDirty_ = true;
    }
    if (dirty_) {
        cache_.setDevicePixelRatio(1.0);
        if (wholeDirty_) {
            for (QImage& glyph : glyphs_) glyph = QImage();
            DrawPicture(cache_);
            cachedMasks_ = DigitMasks(digitCount_, value_, blank_);
        } else {
            DrawChangedDigits();
        }
        wholeDirty_ = false;
        ++renderCount_;
    }
    cache_.setDevicePixelRatio(ratio);
    dirty_ = false;
    QPainter(this).drawImage(0, 0, cache_);
}

}  // namespace bake::ui
