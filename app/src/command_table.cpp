#include "app/command_handlers.hpp"
#include "app/command_table.hpp"

namespace ombrelin::app {

namespace {

// The kind of an argument as the bridge's table names it.
template <class T>
struct ArgumentKind;
template <>
struct ArgumentKind<std::int64_t> {
    static constexpr std::string_view name = "integer";
};
template <>
struct ArgumentKind<std::uint64_t> {
    static constexpr std::string_view name = "unsigned integer";
};
template <>
struct ArgumentKind<std::vector<std::int64_t>> {
    static constexpr std::string_view name = "integer list";
};
template <>
struct ArgumentKind<bool> {
    static constexpr std::string_view name = "boolean";
};
template <>
struct ArgumentKind<std::string> {
    static constexpr std::string_view name = "text";
};
template <>
struct ArgumentKind<core::AccountId> {
    static constexpr std::string_view name = "account id";
};
template <>
struct ArgumentKind<core::UtcTime> {
    static constexpr std::string_view name = "instant";
};
template <>
struct ArgumentKind<core::Scope> {
    static constexpr std::string_view name = "Scope";
};
template <>
struct ArgumentKind<core::FlagKind> {
    static constexpr std::string_view name = "FlagKind";
};
template <>
struct ArgumentKind<core::MessageFilter> {
    static constexpr std::string_view name = "MessageFilter";
};
template <>
struct ArgumentKind<EditScope> {
    static constexpr std::string_view name = "EditScope";
};
template <>
struct ArgumentKind<core::ResponseStatus> {
    static constexpr std::string_view name = "ResponseStatus";
};
template <>
struct ArgumentKind<core::Provider> {
    static constexpr std::string_view name = "Provider";
};
template <>
struct ArgumentKind<core::ContactFields> {
    static constexpr std::string_view name = "ContactFields";
};
template <>
struct ArgumentKind<NewAccount> {
    static constexpr std::string_view name = "NewAccount";
};
template <>
struct ArgumentKind<DraftDto> {
    static constexpr std::string_view name = "DraftDto";
};
template <>
struct ArgumentKind<EventInput> {
    static constexpr std::string_view name = "EventInput";
};
template <class T>
struct ArgumentKind<std::optional<T>> : ArgumentKind<T> {};

template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;

template <class C, std::size_t... I>
std::string describe_arguments(std::index_sequence<I...>) {
    if constexpr (sizeof...(I) == 0) {
        return "none";
    } else {
        std::string text;
        const auto add = [&text](std::string_view key, bool optional, std::string_view kind) {
            if (!text.empty()) text += ", ";
            text.append(key).append(optional ? "?: " : ": ").append(kind);
        };
        (add(C::keys[I], is_optional<std::tuple_element_t<I, typename C::arguments>>,
             ArgumentKind<std::tuple_element_t<I, typename C::arguments>>::name),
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
    std::vector<std::string_view> names;
    ((handlers.get<Commands>() ? void() : names.push_back(Commands::name)), ...);
    return names;
}

}  // namespace

std::string_view mode_name(CommandMode mode) { return mode == CommandMode::inline_call ? "inline" : "task"; }

const std::vector<CommandInfo>& command_table() {
    static const std::vector<CommandInfo> table = infos_of(AllCommands());
    return table;
}

std::vector<std::string_view> CommandHandlers::without_handler() const { return missing_in(*this, AllCommands()); }

}  // namespace ombrelin::app
