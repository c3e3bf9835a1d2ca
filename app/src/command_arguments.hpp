#pragma once
// Reading a command's arguments from its payload, one by one in table order; the first failure
// fails the command with "invalid args `<key>` for command `<name>`: <detail>".

#include "app/command_table.hpp"
#include "app/shell.hpp"

#include <mail_core/json_reader.hpp>

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

namespace ombrelin::app {

// The payload as the arguments are looked up in it: a JSON object (members in ascending byte
// order, each name once), raw bytes, or anything else, which no argument can be read from.
class Payload {
public:
    explicit Payload(const std::variant<std::string, RawBytesPayload>& payload);

    // The member named `key` (exact, case-sensitive); null when there is none. A bytes payload
    // fails with the bridge's bytes detail; a text that is not a JSON object with the reader's
    // reason, so that an argument is never taken as absent when none could be looked up.
    std::expected<const nlohmann::json*, std::string> find(std::string_view command, std::string_view key) const;

private:
    bool bytes_ = false;
    std::optional<std::string> refusal_;
    nlohmann::json object_;
};

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);
std::string missing_key_detail(std::string_view command, std::string_view key);

template <class T>
inline constexpr bool is_optional_argument = false;
template <class T>
inline constexpr bool is_optional_argument<std::optional<T>> = true;

// One argument. Absent or null is none for an optional one; a required one must be there, and
// null fails in its reader.
template <class T>
std::expected<T, std::string> read_argument(const Payload& payload, std::string_view command, std::string_view key) {
    auto found = payload.find(command, key);
    if (!found) return std::unexpected(invalid_args_text(key, command, found.error()));
    if (*found == nullptr) {
        if constexpr (is_optional_argument<T>) {
            return T();
        } else {
            return std::unexpected(invalid_args_text(key, command, missing_key_detail(command, key)));
        }
    }
    auto node = core::json_node_from_document(**found);
    if (!node) return std::unexpected(invalid_args_text(key, command, node.error().message));
    auto value = core::JsonRead<T>::read(*node, core::JsonReadContext::for_document());
    if (!value) return std::unexpected(invalid_args_text(key, command, value.error().message));
    return std::move(*value);
}

namespace detail {

template <class T>
bool read_into(const Payload& payload, std::string_view command, std::string_view key, std::optional<T>& slot,
               std::string& failure) {
    auto value = read_argument<T>(payload, command, key);
    if (!value) {
        failure = std::move(value.error());
        return false;
    }
    slot.emplace(std::move(*value));
    return true;
}

template <class C, std::size_t... I>
std::expected<typename C::arguments, std::string> read_in_order([[maybe_unused]] const Payload& payload,
                                                                 std::index_sequence<I...>) {
    using Arguments = typename C::arguments;
    std::tuple<std::optional<std::tuple_element_t<I, Arguments>>...> slots;
    std::string failure;
    // && stops at the first failure, so later arguments are not read.
    const bool read = (read_into(payload, C::name, C::keys[I], std::get<I>(slots), failure) && ...);
    if (!read) return std::unexpected(std::move(failure));
    return Arguments(std::move(*std::get<I>(slots))...);
}

}  // namespace detail

// Every argument of the command, in table order.
template <class C>
std::expected<typename C::arguments, std::string> read_arguments(const Payload& payload) {
    return detail::read_in_order<C>(payload, std::make_index_sequence<std::tuple_size_v<typename C::arguments>>());
}

}  // namespace ombrelin::app
