#include "bindings/strict_int.hpp"

#include <nanobind/make_iterator.h>
#include <nanobind/stl/bind_vector.h>

#include <cstddef>
#include <cstdint>

#include "bindings/bindings.hpp"
#include "core/automata.hpp"

namespace nb = nanobind;

namespace tessomat::bindings {

namespace {

using tessomat::CellVector;

// Iterator position kept as an index and checked against the vector's current
// length at every step, so that iteration stays safe when the vector grows,
// shrinks or has its storage replaced (as a bounded run does to `output`).
// Once exhausted it stays exhausted.
struct CellCursor {
    const CellVector *cells;
    size_t position;

    uint32_t operator*() const { return (*cells)[position]; }
    CellCursor &operator++() {
        ++position;
        return *this;
    }
};

struct CellsEnd {};

bool operator==(CellCursor &cursor, CellsEnd) {
    if (cursor.position >= cursor.cells->size()) {
        cursor.position = SIZE_MAX - 1;
        return true;
    }
    return false;
}

}  // namespace

void bind_uint_vector(nb::module_ &m) {
    auto cls = nb::bind_vector<CellVector>(m, "UIntVector");
    // The stock iterator holds raw pointers into the storage; replace it with
    // the index-based one above.
    nb::delattr(cls, "__iter__");
    cls.def(
        "__iter__",
        [](const CellVector &v) {
            return nb::make_iterator(nb::type<CellVector>(), "Iterator", CellCursor{&v, 0},
                                     CellsEnd{});
        },
        nb::keep_alive<0, 1>());
}

}  // namespace tessomat::bindings
