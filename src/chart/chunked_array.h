#pragma once
// A growing array of plain values in chunks of kChunk values that never
// move: for what grows beside a live record's points for hours. A doubling
// array would copy all of it each time it outgrew itself and leave the old
// copies behind as holes in the resident heap; this one writes each value
// once. Indexing is a shift and a mask, as cheap as a vector's but for one
// more load; a small array wastes at most part of one chunk.

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace chart {

template <class T>
class ChunkedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "values are written into raw chunks");

public:
    static constexpr size_t kShift = 9;
    static constexpr size_t kChunk = size_t{1} << kShift;

    ChunkedArray() = default;
    ChunkedArray(const ChunkedArray& other) {
        for (size_t i = 0; i < other.size(); ++i) push_back(other[i]);
    }
    ChunkedArray(ChunkedArray&&) noexcept = default;
    ChunkedArray& operator=(const ChunkedArray& other) {
        if (this != &other) {
            clear();
            for (size_t i = 0; i < other.size(); ++i) push_back(other[i]);
        }
        return *this;
    }
    ChunkedArray& operator=(ChunkedArray&&) noexcept = default;
    ~ChunkedArray() = default;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }
    const T& back() const { return (*this)[size_ - 1]; }

    void push_back(const T& value) {
        if (size_ >> kShift == chunks_.size())
            chunks_.push_back(std::make_unique_for_overwrite<T[]>(kChunk));
        chunks_[size_ >> kShift][size_ & (kChunk - 1)] = value;
        ++size_;
    }
    void clear() {
        chunks_.clear();
        size_ = 0;
    }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    size_t size_ = 0;
};

}  // namespace chart
