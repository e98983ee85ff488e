// The function table: one row per public function, in definition order.
// Binding, the guard and the docstrings are all driven by it.
#pragma once

#include "trelvox_core/function.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace core {

inline constexpr std::size_t max_arity = 6;

struct Function {
    const char* name;
    std::array<const char*, max_arity> params;
    std::size_t arity;
    bool guarded;
    Body body;
    const char* text;  // the docstring after its signature line and blank line
};

inline constexpr std::size_t function_count = 35;
extern const std::array<Function, function_count> functions;

// Builds one module function per row, bound to `module`, in table order.
// Returns false with an exception set.
bool add_functions(PyObject* module, PyObject* qualified_name);

}  // namespace core
