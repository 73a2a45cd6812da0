// Soups of one rule run on a thread per core, each until something about it
// needs the caller: ships that may be flying out (`reach`), a grid that
// repeats (`settled`, with its cells cut into groups that may interact), or
// the end of its run (`out_of_time`, `outgrown`).  The caller looks, answers
// (`resume`, `finish`) and meanwhile the threads run the other soups.  What a
// soup gives depends on nothing but its cells, whatever the threads do.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "native/kernels/bit_rule.hpp"
#include "native/soups/escapes.hpp"
#include "native/soups/ship_book.hpp"
#include "native/soups/soup_search.hpp"
#include "native/soups/tile_plane.hpp"

namespace tessomat::native {

enum class SoupEvent { reach, settled, out_of_time, outgrown };

struct SoupReport {
    uint64_t id;
    SoupEvent event;
    uint32_t generation, side, restarts;
};

// A group of a settled grid's cells that nothing else comes near over a
// period, in the orientation (of the square's eight) whose cells come first:
// `cells` rows x cols, row-major; `orientation` t: flipped top to bottom when
// t & 1, left to right when t & 2, then transposed when t & 4.
struct SoupGroup {
    uint32_t rows, cols, orientation;
    std::vector<uint8_t> cells;
};

class SoupRunner {
public:
    SoupRunner(const BitRule &rule, const SoupLimits &limits, unsigned threads);
    ~SoupRunner();
    SoupRunner(const SoupRunner &) = delete;
    SoupRunner &operator=(const SoupRunner &) = delete;

    // A soup's cells (rows x cols states) placed as on its first torus.
    void submit(uint64_t id, const uint8_t *cells, uint32_t rows, uint32_t cols);
    // Reports of soups that stopped, waiting up to `milliseconds` for one;
    // empty when none came (or none is running).  Soups submitted or resumed
    // start running here.
    std::vector<SoupReport> wait(unsigned milliseconds);

    // Of a stopped soup: its torus's cells now, or at the look before.
    uint32_t side(uint64_t id);
    void window(uint64_t id, bool before, uint8_t *out);
    // The groups of a stopped soup that may be ships flying out (see
    // escapes.hpp), kept for `take`, which takes those listed off the torus.
    const std::vector<EscapeGroup> &escapes(uint64_t id, uint32_t radius, uint32_t beyond);
    void take(uint64_t id, const std::vector<uint32_t> &groups);
    // Live cells of a stopped soup further than `radius` from its centre.
    uint64_t outside(uint64_t id, uint32_t radius);
    // What a group of escapes is (by its key): the threads then catch its
    // ships without a `reach` report.
    void learn(const std::string &key, ShipEntry entry) { book_.learn(key, std::move(entry)); }
    // The keys of the groups taken off a stopped soup as ships since it last
    // went on on a wider torus.
    const std::vector<std::string> &caught(uint64_t id);
    // After `reach`: whether ships were caught (and cleared), and whether the
    // soup outgrew its torus all the same.
    void resume(uint64_t id, bool caught, bool outgrown);
    const std::vector<SoupGroup> &groups(uint64_t id);
    void finish(uint64_t id);

    // Seconds the threads spent running soups.
    double seconds() const { return seconds_; }
    unsigned threads() const { return static_cast<unsigned>(workers_.size()); }

private:
    struct Soup;
    void work();
    void run(Soup &soup);
    bool look(Soup &soup);  // false when the soup stopped with a report
    bool after_reach(Soup &soup);
    bool after_ships(Soup &soup, uint64_t population);
    bool outgrow(Soup &soup);
    void settle(Soup &soup);
    Soup &stopped(uint64_t id);
    void find_escapes(Soup &soup, uint32_t radius, uint32_t beyond);
    void take_groups(Soup &soup, const std::vector<uint32_t> &groups);
    uint64_t outside(Soup &soup, uint32_t radius) const;
    bool catch_known(Soup &soup, uint64_t beyond_cells);
    void stop(Soup &soup, SoupEvent event);

    BitRule rule_;
    SoupLimits limits_;
    ShipBook book_;
    // mutex_ guards what the threads share with the caller: the soups to
    // run, the reports, the counts; soups_mutex_ the soups by number, which
    // only the caller touches.
    std::mutex mutex_, soups_mutex_;
    std::condition_variable wake_, reported_;
    std::deque<Soup *> runnable_;
    std::vector<SoupReport> reports_;
    std::unordered_map<uint64_t, std::unique_ptr<Soup>> soups_;
    // Soups finished, whose planes the next ones take: no allocation per soup.
    std::vector<std::unique_ptr<Soup>> spare_;
    unsigned running_ = 0, waiting_ = 0;
    std::atomic<bool> closing_{false};
    // Makes a soup runnable (the next wait() wakes the threads).
    void queue(Soup &soup);
    double seconds_ = 0;
    std::vector<std::thread> workers_;
};

}  // namespace tessomat::native
