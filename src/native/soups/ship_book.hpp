// What the search has worked out of groups of cells flying out of soups, by
// the group's cells, so that the soup threads catch the ships they have met
// before without asking: whether a group run alone is nothing but
// spaceships, and each ship's place in the group and its displacement per
// period.  Written by the caller as it learns, read by the threads.
#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessomat::native {

struct ShipPlace {
    int32_t left, top;  // from the group's top-left cell
    int32_t dx, dy;
};

struct ShipEntry {
    bool ships = false;  // all spaceships (else never caught)
    std::vector<ShipPlace> places;
};

// A group's key: its rows and columns in two bytes each, then its cells.
std::string group_key(uint32_t rows, uint32_t cols, const std::vector<uint8_t> &cells);

class ShipBook {
public:
    void learn(const std::string &key, ShipEntry entry);
    std::optional<ShipEntry> find(const std::string &key) const;

    // Whether the group's ships, their group's top-left cell at (left, top)
    // of a torus of `width` x `height`, all fly away from its centre.
    static bool flying_away(const ShipEntry &entry, int64_t left, int64_t top, uint32_t width,
                            uint32_t height);

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, ShipEntry> entries_;
};

}  // namespace tessomat::native
