#include "native/soups/soup_runner.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "native/soups/soup_groups.hpp"

namespace tessomat::native {

namespace {

// A digest of a look's grid: its cells' and the torus's centre on the plane.
using Digest = std::array<uint64_t, 3>;

uint32_t plane_side(const SoupLimits &limits) {
    // Room beyond the largest torus, whose centre moves a cell at each doubling of an odd side.
    return limits.last_side() + 2 * 64 + limits.doublings + 2;
}

}  // namespace

struct SoupRunner::Soup {
    Soup(uint64_t id, const BitRule &rule, uint32_t side)
        : id(id), plane(rule, side, side), before(rule, side, side), kept(rule, side, side) {}

    // As new, but for the planes' memory (load() empties the plane; before
    // and kept are written before they are read).
    void reset(uint64_t number) {
        id = number;
        side = cx = cy = generation = restarts = kept_generation = 0;
        digests.clear();
        kept_digests.clear();
        ships = has_kept = answered = caught = outgrown = false;
        groups.clear();
        escapes.clear();
        caught_keys.clear();
    }

    uint64_t id;
    TilePlane plane, before, kept;  // kept: where it goes on from if it outgrows its torus
    uint32_t side = 0, cx = 0, cy = 0, generation = 0, restarts = 0;
    std::deque<Digest> digests, kept_digests;
    uint32_t kept_generation = 0;
    bool ships = false, has_kept = false;
    // The answer to a `reach` report, for the thread that takes the soup on.
    bool answered = false, caught = false, outgrown = false;
    std::vector<SoupGroup> groups;
    std::vector<EscapeGroup> escapes;
    std::vector<std::string> caught_keys;
};

SoupRunner::SoupRunner(const BitRule &rule, const SoupLimits &limits, unsigned threads)
    : rule_(rule), limits_(limits) {
    if (limits.first_side < 8 || limits.doublings > 8 || limits.last_side() > 65536)
        throw std::invalid_argument("a soup's torus must have 8 to 65536 cells a side");
    if (limits.step == 0 || limits.history == 0)
        throw std::invalid_argument("soups are looked at every step of at least one generation");
    threads = std::max(1u, threads);
    for (unsigned n = 0; n < threads; ++n)
        workers_.emplace_back([this] { work(); });
}

SoupRunner::~SoupRunner() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread &worker : workers_)
        worker.join();
}

void SoupRunner::submit(uint64_t id, const uint8_t *cells, uint32_t rows, uint32_t cols) {
    const uint32_t side = limits_.first_side;
    if (rows > side || cols > side)
        throw std::invalid_argument("a soup must fit in its torus");
    for (size_t n = 0; n < static_cast<size_t>(rows) * cols; ++n)
        if (cells[n] >= rule_.states)
            throw std::invalid_argument("a soup's cell is not a state of the rule");
    std::unique_ptr<Soup> soup;
    {
        std::lock_guard<std::mutex> lock(soups_mutex_);
        if (!spare_.empty()) {
            soup = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (soup)
        soup->reset(id);
    else
        soup = std::make_unique<Soup>(id, rule_, plane_side(limits_));
    soup->side = side;
    soup->cx = soup->plane.width() / 2;
    soup->cy = soup->plane.height() / 2;
    // As the census places a soup in its torus.
    const uint32_t left = soup->cx - side / 2 + (side - cols) / 2;
    const uint32_t top = soup->cy - side / 2 + (side - rows) / 2;
    soup->plane.load(cells, rows, cols, left, top);
    Soup &placed = *soup;
    {
        std::lock_guard<std::mutex> lock(soups_mutex_);
        if (soups_.count(id))
            throw std::invalid_argument("a soup of that number is running already");
        soups_[id] = std::move(soup);
    }
    queue(placed);
}

// Soups queued wake no thread until the caller waits (wait()): a thread
// woken at each would take the caller's core from it on a busy machine.
void SoupRunner::queue(Soup &soup) {
    std::lock_guard<std::mutex> lock(mutex_);
    runnable_.push_back(&soup);
}

std::vector<SoupReport> SoupRunner::wait(unsigned milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!runnable_.empty() && waiting_ > 0)
        wake_.notify_all();
    reported_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] {
        return !reports_.empty() || (runnable_.empty() && running_ == 0);
    });
    std::vector<SoupReport> out;
    out.swap(reports_);
    return out;
}

void SoupRunner::work() {
    for (;;) {
        Soup *soup;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++waiting_;
            wake_.wait(lock, [this] { return closing_ || !runnable_.empty(); });
            --waiting_;
            if (closing_)
                return;
            soup = runnable_.front();
            runnable_.pop_front();
            ++running_;
        }
        const auto started = std::chrono::steady_clock::now();
        run(*soup);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
        std::lock_guard<std::mutex> lock(mutex_);
        seconds_ += spent.count();
        --running_;
        reported_.notify_all();
    }
}

void SoupRunner::stop(Soup &soup, SoupEvent event) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back({soup.id, event, soup.generation, soup.side, soup.restarts});
}

void SoupRunner::run(Soup &soup) {
    if (soup.answered) {
        soup.answered = false;
        if (!after_reach(soup))
            return;
    }
    while (!closing_)
        if (!look(soup))
            return;
}

bool SoupRunner::look(Soup &soup) {
    soup.before.keep(soup.plane);
    soup.plane.step(limits_.step);
    soup.generation += limits_.step;
    uint64_t counts[3];  // all live cells, and those out of the ash and beyond it
    soup.plane.outside(soup.cx, soup.cy, limits_.ash_radius(), limits_.ships_beyond(soup.side),
                       counts);
    const uint64_t population = counts[0];
    const uint64_t side = soup.side;
    if (population > side * side / limits_.crowded)
        return outgrow(soup);
    if (counts[2] != 0) {
        if (counts[1] > limits_.swarm)
            return outgrow(soup);
        if (catch_known(soup, counts[2]))
            return after_reach(soup);
        stop(soup, SoupEvent::reach);
        return false;
    }
    return after_ships(soup, population);
}

bool SoupRunner::after_reach(Soup &soup) {
    if (soup.caught && !soup.ships) {
        soup.kept.keep(soup.before);
        soup.kept_generation = soup.generation - limits_.step;
        soup.kept_digests = soup.digests;
        soup.has_kept = true;
    }
    soup.ships |= soup.caught;
    if (soup.outgrown)
        return outgrow(soup);
    return after_ships(soup, soup.plane.population());
}

bool SoupRunner::after_ships(Soup &soup, uint64_t population) {
    Digest digest{0, 0, (static_cast<uint64_t>(soup.cx) << 32) | soup.cy};
    soup.plane.digest(digest.data());
    const bool settled = population == 0 ||
                         std::find(soup.digests.begin(), soup.digests.end(), digest) != soup.digests.end();
    soup.digests.push_back(digest);
    if (soup.digests.size() > limits_.history)
        soup.digests.pop_front();
    if (settled) {
        settle(soup);
        stop(soup, SoupEvent::settled);
        return false;
    }
    if (soup.generation >= limits_.max_generations) {
        stop(soup, SoupEvent::out_of_time);
        return false;
    }
    return true;
}

bool SoupRunner::outgrow(Soup &soup) {
    if (soup.side >= limits_.last_side()) {
        stop(soup, SoupEvent::outgrown);
        return false;
    }
    // It goes on from the last look at which its grid was what it is on the
    // plane: before its first ship was taken off, or the look before this one.
    if (soup.has_kept) {
        soup.plane.copy_from(soup.kept);
        soup.generation = soup.kept_generation;
        soup.digests = soup.kept_digests;
    } else {
        soup.plane.copy_from(soup.before);
        soup.generation -= limits_.step;
    }
    soup.ships = soup.has_kept = false;
    soup.caught_keys.clear();
    ++soup.restarts;
    // A torus twice as wide holds this one in its middle: an odd side's
    // centre moves a cell down and right.
    soup.cx += soup.side % 2;
    soup.cy += soup.side % 2;
    soup.side *= 2;
    return true;
}

void SoupRunner::settle(Soup &soup) {
    // A copy goes on to find where the cells go over a period: the grid
    // stays as it settled, for the search to look at.
    soup.kept.copy_from(soup.plane);
    soup.groups = settled_groups(soup.kept, limits_.max_period);
}

SoupRunner::Soup &SoupRunner::stopped(uint64_t id) {
    std::lock_guard<std::mutex> lock(soups_mutex_);
    auto found = soups_.find(id);
    if (found == soups_.end())
        throw std::invalid_argument("no soup of that number has stopped");
    return *found->second;
}

uint32_t SoupRunner::side(uint64_t id) { return stopped(id).side; }

void SoupRunner::window(uint64_t id, bool before, uint8_t *out) {
    Soup &soup = stopped(id);
    const TilePlane &plane = before ? soup.before : soup.plane;
    plane.read(soup.cx - soup.side / 2, soup.cy - soup.side / 2, soup.side, soup.side, out);
}

void SoupRunner::find_escapes(Soup &soup, uint32_t radius, uint32_t beyond) {
    const size_t side = soup.side;
    std::vector<uint8_t> grid(side * side), before(side * side);
    const uint32_t x0 = soup.cx - soup.side / 2, y0 = soup.cy - soup.side / 2;
    soup.plane.read(x0, y0, soup.side, soup.side, grid.data());
    soup.before.read(x0, y0, soup.side, soup.side, before.data());
    soup.escapes = escape_groups(grid.data(), before.data(), soup.side, soup.side, radius, beyond);
}

void SoupRunner::take_groups(Soup &soup, const std::vector<uint32_t> &groups) {
    const uint32_t x0 = soup.cx - soup.side / 2, y0 = soup.cy - soup.side / 2;
    for (uint32_t n : groups) {
        if (n >= soup.escapes.size())
            throw std::invalid_argument("no such group of the soup's escapes");
        const EscapeGroup &group = soup.escapes[n];
        for (uint32_t place : group.where)
            soup.plane.clear(x0 + place % soup.side, y0 + place / soup.side);
        soup.caught_keys.push_back(group_key(group.rows, group.cols, group.cells));
    }
    // Cells taken off must not come back from the other buffer: the plane
    // goes on as from a new start.
    if (!groups.empty())
        soup.plane.restart();
}

uint64_t SoupRunner::outside(Soup &soup, uint32_t radius) const {
    uint64_t counts[3];
    soup.plane.outside(soup.cx, soup.cy, radius, radius, counts);
    return counts[1];
}

// The ships flying out of a soup caught here, when every group out there is
// one the search has looked at before; false when one is new to it.  On a
// torus that is not the last, a soup with something out there that no ship
// takes away outgrows it whatever the other groups are: ships caught then
// change nothing (it goes on from before them), so none are looked for.
bool SoupRunner::catch_known(Soup &soup, uint64_t beyond_cells) {
    const uint32_t beyond = limits_.ships_beyond(soup.side);
    find_escapes(soup, limits_.ash_radius(), beyond);
    const bool last = soup.side >= limits_.last_side();
    const int64_t centre = soup.side / 2;
    std::vector<uint32_t> caught;
    uint64_t in_groups = 0;  // cells beyond that some group holds
    bool unknown = false, staying = false;
    for (uint32_t n = 0; n < soup.escapes.size(); ++n) {
        const EscapeGroup &group = soup.escapes[n];
        for (uint32_t place : group.where) {
            const int64_t x = place % soup.side, y = place / soup.side;
            in_groups += std::max(std::abs(x - centre), std::abs(y - centre)) > beyond;
        }
        const std::optional<ShipEntry> entry =
            book_.find(group_key(group.rows, group.cols, group.cells));
        if (!entry)
            unknown = true;
        else if (ShipBook::flying_away(*entry, group.left, group.top, soup.side, soup.side))
            caught.push_back(n);
        else
            staying = true;
    }
    if (unknown && !(!last && (staying || in_groups < beyond_cells)))
        return false;
    if (unknown) {
        soup.caught = false;
        soup.outgrown = true;
        return true;
    }
    take_groups(soup, caught);
    soup.caught = !caught.empty();
    soup.outgrown = caught.empty() || outside(soup, beyond) > 0;
    return true;
}

const std::vector<EscapeGroup> &SoupRunner::escapes(uint64_t id, uint32_t radius, uint32_t beyond) {
    Soup &soup = stopped(id);
    find_escapes(soup, radius, beyond);
    return soup.escapes;
}

void SoupRunner::take(uint64_t id, const std::vector<uint32_t> &groups) {
    take_groups(stopped(id), groups);
}

uint64_t SoupRunner::outside(uint64_t id, uint32_t radius) { return outside(stopped(id), radius); }

const std::vector<std::string> &SoupRunner::caught(uint64_t id) { return stopped(id).caught_keys; }

void SoupRunner::resume(uint64_t id, bool caught, bool outgrown) {
    Soup &soup = stopped(id);
    soup.answered = true;
    soup.caught = caught;
    soup.outgrown = outgrown;
    queue(soup);
}

const std::vector<SoupGroup> &SoupRunner::groups(uint64_t id) { return stopped(id).groups; }

void SoupRunner::finish(uint64_t id) {
    std::lock_guard<std::mutex> lock(soups_mutex_);
    auto found = soups_.find(id);
    if (found == soups_.end())
        return;
    if (spare_.size() < 64)
        spare_.push_back(std::move(found->second));
    soups_.erase(found);
}

}  // namespace tessomat::native
