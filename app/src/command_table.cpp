/*
 * Builds, on first use, a table describing every command in AllCommands: its name, mode, what it
 * receives, and a one-line summary of its arguments. The summary is derived from the argument
 * tuple types and key names. It also lists the commands for which a CommandHandlers has no
 * handler. Argument kinds map from C++ types to fixed names at compile time, so an argument type
 * with no name fails the build.
 */
#include "app/command_handlers.hpp"
#include "app/command_table.hpp"

#include <type_traits>

namespace ombrelin::app {

namespace {

template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;

// The kind of an argument as the bridge's table names it.
template <class T>
constexpr std::string_view kind_name() {
    // An optional argument takes the kind of its value type; the ? after its key marks it optional
    // instead.
    if constexpr (is_optional<T>) return kind_name<typename T::value_type>();
    else if constexpr (std::is_same_v<T, std::int64_t>) return "integer";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "unsigned integer";
    else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) return "integer list";
    else if constexpr (std::is_same_v<T, bool>) return "boolean";
    else if constexpr (std::is_same_v<T, std::string>) return "text";
    else if constexpr (std::is_same_v<T, core::AccountId>) return "account id";
    else if constexpr (std::is_same_v<T, core::UtcTime>) return "instant";
    else if constexpr (std::is_same_v<T, core::Scope>) return "Scope";
    else if constexpr (std::is_same_v<T, core::FlagKind>) return "FlagKind";
    else if constexpr (std::is_same_v<T, core::MessageFilter>) return "MessageFilter";
    else if constexpr (std::is_same_v<T, EditScope>) return "EditScope";
    else if constexpr (std::is_same_v<T, core::ResponseStatus>) return "ResponseStatus";
    else if constexpr (std::is_same_v<T, core::Provider>) return "Provider";
    else if constexpr (std::is_same_v<T, core::ContactFields>) return "ContactFields";
    else if constexpr (std::is_same_v<T, NewAccount>) return "NewAccount";
    else if constexpr (std::is_same_v<T, DraftDto>) return "DraftDto";
    else if constexpr (std::is_same_v<T, EventInput>) return "EventInput";
    else static_assert(is_optional<T>, "an argument kind without a name");
}

template <class C, std::size_t... I>
std::string describe_arguments(std::index_sequence<I...>) {
    // Joins key: kind pairs with commas and marks optional keys with ?. For example, keys id and
    // limit typed AccountId and optional int64 give id: account id, limit?: integer. A command
    // with no arguments is described as none.
    if constexpr (sizeof...(I) == 0) {
        return "none";
    } else {
        std::string text;
        const auto add = [&text](std::string_view key, bool optional, std::string_view kind) {
            if (!text.empty()) text += ", ";
            text.append(key).append(optional ? "?: " : ": ").append(kind);
        };
        (add(C::keys[I], is_optional<std::tuple_element_t<I, typename C::arguments>>,
             kind_name<std::tuple_element_t<I, typename C::arguments>>()),
         ...);
        return text;
    }
}

template <class C>
CommandInfo info_of() {
    return CommandInfo{C::name, C::mode, C::receives,
                       describe_arguments<C>(std::make_index_sequence<std::tuple_size_v<typename C::arguments>>())};
}

template <class... Commands>
std::vector<CommandInfo> infos_of(CommandList<Commands...>) {
    return std::vector<CommandInfo>{info_of<Commands>()...};
}

template <class... Commands>
std::vector<std::string_view> missing_in(const CommandHandlers& handlers, CommandList<Commands...>) {
    // The fold visits the commands in list order, so missing names come out in AllCommands order.
    std::vector<std::string_view> names;
    ((handlers.get<Commands>() ? void() : names.push_back(Commands::name)), ...);
    return names;
}

}  // namespace

std::string_view mode_name(CommandMode mode) { return mode == CommandMode::inline_call ? "inline" : "task"; }

const std::vector<CommandInfo>& command_table() {
    // Built on the first call and reused afterwards; every caller gets a reference to that one
    // vector.
    static const std::vector<CommandInfo> table = infos_of(AllCommands());
    return table;
}

std::vector<std::string_view> CommandHandlers::without_handler() const { return missing_in(*this, AllCommands()); }

}  // namespace ombrelin::app
