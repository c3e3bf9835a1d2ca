#pragma once
// The handlers of the commands, registered by the libraries that own them before start-up:
//
//   CommandHandlers handlers;
//   handlers.set<command::Tags>(tags);   // std::expected<std::vector<store::Tag>, std::string> tags(AppState&)
//
// A command without a handler still reads its arguments and then answers "Command <name> has no
// handler".

#include "app/command_table.hpp"

#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace ombrelin::app {

namespace detail {

template <class List>
struct HandlerTuple;
template <class... Commands>
struct HandlerTuple<CommandList<Commands...>> {
    using type = std::tuple<typename Commands::Handler...>;
};

}  // namespace detail

class CommandHandlers {
public:
    // Registers (or replaces) the command's handler.
    template <class C>
    void set(typename C::Handler handler) {
        std::get<command_index<C>>(handlers_) = std::move(handler);
    }

    // The command's handler; an empty function when none is registered.
    template <class C>
    const typename C::Handler& get() const {
        return std::get<command_index<C>>(handlers_);
    }

    // The names of the commands without a handler, in table order.
    std::vector<std::string_view> without_handler() const;

private:
    detail::HandlerTuple<AllCommands>::type handlers_;
};

}  // namespace ombrelin::app
