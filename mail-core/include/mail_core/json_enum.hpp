#pragma once
// Enumerations without data have the snake_case name of each value as their JSON text.

#include "mail_core/json_writer.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>

namespace ombrelin::core {

// Specialise with `static constexpr std::array<std::string_view, N> names{...}`, in declaration
// order of the values.
template <class E>
struct JsonEnumNames;

template <class E>
concept JsonEnumeration = std::is_enum_v<E> && requires { JsonEnumNames<E>::names; };

template <JsonEnumeration E>
constexpr std::span<const std::string_view> json_enum_names() {
    return JsonEnumNames<E>::names;
}

template <JsonEnumeration E>
constexpr std::string_view json_enum_name(E value) {
    return JsonEnumNames<E>::names[static_cast<std::size_t>(value)];
}

template <JsonEnumeration E>
struct JsonWrite<E> {
    static void write(JsonWriter& writer, E value) { writer.string(json_enum_name(value)); }
};

}  // namespace ombrelin::core
