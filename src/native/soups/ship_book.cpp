#include "native/soups/ship_book.hpp"

#include <mutex>

namespace tessomat::native {

namespace {

// Entries kept at most: the ships of a rule are few, the rest a bound.
constexpr size_t kMostEntries = 100000;

}  // namespace

std::string group_key(uint32_t rows, uint32_t cols, const std::vector<uint8_t> &cells) {
    std::string key(4, '\0');
    key[0] = static_cast<char>(rows >> 8), key[1] = static_cast<char>(rows);
    key[2] = static_cast<char>(cols >> 8), key[3] = static_cast<char>(cols);
    key.append(reinterpret_cast<const char *>(cells.data()), cells.size());
    return key;
}

void ShipBook::learn(const std::string &key, ShipEntry entry) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (entries_.size() >= kMostEntries)
        entries_.clear();
    entries_[key] = std::move(entry);
}

std::optional<ShipEntry> ShipBook::find(const std::string &key) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end())
        return std::nullopt;
    return found->second;
}

bool ShipBook::flying_away(const ShipEntry &entry, int64_t left, int64_t top, uint32_t width,
                           uint32_t height) {
    if (!entry.ships || entry.places.empty())
        return false;
    const int64_t cx = width / 2, cy = height / 2;
    for (const ShipPlace &place : entry.places) {
        // Where the ship lies from the centre, as the torus wraps; its
        // displacement must point the same way.
        const int64_t x = ((left + place.left) % width + width) % width;
        const int64_t y = ((top + place.top) % height + height) % height;
        if (place.dx * (x - cx) + place.dy * (y - cy) <= 0)
            return false;
    }
    return true;
}

}  // namespace tessomat::native
