// Integers from Python, strictly: a Python int, or an object that is an
// integer by nature (bool, numpy's integer types: anything with __index__).
// nanobind's own conversion also takes strings, Decimals and other numbers by
// truncating them, so that '3' or Decimal('1.9') would pass for an int.
// Included by every binding file before anything else of nanobind's, so that
// the whole module converts integers the same way.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>

NAMESPACE_BEGIN(NB_NAMESPACE)
NAMESPACE_BEGIN(detail)

template <typename T>
struct strict_integer_caster {
    NB_TYPE_CASTER(T, const_name("int"))

    bool from_python(handle src, uint8_t flags, cleanup_list *) noexcept {
        PyObject *o = src.ptr();
        if (PyLong_CheckExact(o))
            return load(o);
        if (!(flags & (uint8_t) cast_flags::convert) || PyFloat_Check(o) || !PyIndex_Check(o))
            return false;
        PyObject *index = PyNumber_Index(o);
        if (!index) {
            PyErr_Clear();
            return false;
        }
        const bool ok = load(index);
        Py_DECREF(index);
        return ok;
    }

    static handle from_cpp(T src, rv_policy, cleanup_list *) noexcept {
        if constexpr (std::is_signed_v<T>)
            return PyLong_FromLongLong((long long) src);
        else
            return PyLong_FromUnsignedLongLong((unsigned long long) src);
    }

private:
    bool load(PyObject *exact) noexcept {
        if constexpr (std::is_same_v<T, int32_t>)
            return load_i32(exact, 0, &value);
        else if constexpr (std::is_same_v<T, uint32_t>)
            return load_u32(exact, 0, &value);
        else if constexpr (std::is_same_v<T, int64_t>)
            return load_i64(exact, 0, &value);
        else
            return load_u64(exact, 0, &value);
    }
};

template <> struct type_caster<int32_t> : strict_integer_caster<int32_t> {};
template <> struct type_caster<uint32_t> : strict_integer_caster<uint32_t> {};
template <> struct type_caster<int64_t> : strict_integer_caster<int64_t> {};
template <> struct type_caster<uint64_t> : strict_integer_caster<uint64_t> {};

NAMESPACE_END(detail)
NAMESPACE_END(NB_NAMESPACE)
