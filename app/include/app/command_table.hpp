/*
 * Describes each front-end command as a tag type deriving from Command, whose template arguments
 * fix its name, mode, what it receives, result and arguments at compile time. From those, Command
 * derives the argument tuple, the key array and the std::expected outcome, and HandlerOf picks the
 * handler's std::function signature. AllCommands fixes the row order, command_index maps a tag
 * type to its row by recursing over that list, and command_table gives the rows in the same order.
 */
#pragma once
// The 41 commands of the front end. One tag type per command carries its bridge name, where it
// runs, what it receives besides its arguments, its arguments in reading order (bridge names;
// std::optional marks the optional ones) and its result; the handler type follows from them, so
// a handler with a wrong signature does not compile.

#include "app/app_state.hpp"
#include "app/shell.hpp"

#include "app_bridge/draft.hpp"
#include "app_bridge/edit_scope.hpp"
#include "app_bridge/event_input.hpp"
#include "app_bridge/new_account.hpp"
#include "app_bridge/results.hpp"

#include <mail_core/account.hpp>
#include <mail_core/calendar.hpp>
#include <mail_core/contact.hpp>
#include <mail_core/date_time.hpp>
#include <mail_core/scope.hpp>
#include <mail_core/uuid.hpp>
#include <mail_store/compound_access.hpp>
#include <mail_store/message_list.hpp>
#include <mail_store/pim.hpp>
#include <mail_store/tags.hpp>

#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace ombrelin::app {

// Inline commands run to their end inside the dispatcher, on the calling thread; task commands
// run as a task of their own on the runtime and answer when it ends.
enum class CommandMode { inline_call, task };

// What a handler receives before its arguments.
enum class Receives { arguments_only, state, app_and_state };

// "inline" or "task", as the command log names the mode.
std::string_view mode_name(CommandMode mode);

// A name usable as a template argument.
template <std::size_t N>
struct FixedName {
    char text[N]{};
    // Not explicit, so a string literal written as a template argument, as in Command<"tags", …>,
    // deduces N from the literal's size and converts to FixedName.
    constexpr FixedName(const char (&name)[N]) { std::copy_n(name, N, text); }
    // text holds all N characters of the literal, including the terminating NUL, and this drops
    // it: "tags" has N = 5 and gives a view of length 4.
    constexpr std::string_view view() const { return std::string_view(text, N - 1); }
};

// One argument: its bridge name and the type it is read as.
template <FixedName Key, class T>
struct Arg {
    using type = T;
    // Fixed at compile time from the template argument; Command gathers these into its keys array.
    static constexpr std::string_view key = Key.view();
};

// Declared without a body, so only the four mode and receives pairs below give a handler type. A
// command declared with any other pair, such as a task with no_state, fails to compile where
// Command names its Handler.
template <CommandMode Mode, Receives What, class Outcome, class... Args>
struct HandlerOf;
// A plain call of the arguments; ProviderPreset is the only row that uses it.
template <class Outcome, class... Args>
struct HandlerOf<CommandMode::inline_call, Receives::arguments_only, Outcome, Args...> {
    using type = std::function<Outcome(Args...)>;
};
// Inline handlers take the state by reference, while both task forms below take it as a
// shared_ptr.
template <class Outcome, class... Args>
struct HandlerOf<CommandMode::inline_call, Receives::state, Outcome, Args...> {
    using type = std::function<Outcome(AppState&, Args...)>;
};
// Task handlers return an awaitable of the outcome instead of the outcome itself.
template <class Outcome, class... Args>
struct HandlerOf<CommandMode::task, Receives::state, Outcome, Args...> {
    using type = std::function<boost::asio::awaitable<Outcome>(std::shared_ptr<AppState>, Args...)>;
};
// The application handle comes before the state. SaveAttachment and OAuthSignIn are the only rows
// that use this form.
template <class Outcome, class... Args>
struct HandlerOf<CommandMode::task, Receives::app_and_state, Outcome, Args...> {
    using type = std::function<boost::asio::awaitable<Outcome>(std::shared_ptr<AppHandle>, std::shared_ptr<AppState>,
                                                               Args...)>;
};

// `Result` is void for commands answered with null. A handler's failure is the text the page gets.
template <FixedName Name, CommandMode Mode, Receives What, class Result, class... Args>
struct Command {
    static constexpr std::string_view name = Name.view();
    static constexpr CommandMode mode = Mode;
    static constexpr Receives receives = What;
    using result_type = Result;
    using arguments = std::tuple<typename Args::type...>;
    // Keys follow the same order as the types in `arguments`, so the nth key names the nth tuple
    // element. Messages gives {"scope", "filter", "before"}, and commands without arguments get an
    // empty array.
    static constexpr std::array<std::string_view, sizeof...(Args)> keys{Args::key...};
    using Outcome = std::expected<Result, std::string>;
    using Handler = typename HandlerOf<Mode, What, Outcome, typename Args::type...>::type;
};

namespace command {

// Short names for the mode and receives values, so each row below fits the table layout.
constexpr auto inline_call = CommandMode::inline_call;
constexpr auto task = CommandMode::task;
constexpr auto no_state = Receives::arguments_only;
constexpr auto state = Receives::state;
constexpr auto app_and_state = Receives::app_and_state;

using Id = std::int64_t;
using Ids = std::vector<std::int64_t>;
using Text = std::string;
using core::AccountId;
using core::UtcTime;
template <class T>
using Opt = std::optional<T>;

// clang-format off
struct Tags : Command<"tags", inline_call, state, std::vector<store::Tag>> {};
struct Thread : Command<"thread", inline_call, state, std::vector<store::MessageSummary>, Arg<"thread", Id>> {};
struct Sidebar : Command<"sidebar", inline_call, state, store::SidebarData> {};
struct Messages : Command<"messages", inline_call, state, std::vector<store::MessageSummary>,
                          Arg<"scope", core::Scope>, Arg<"filter", core::MessageFilter>, Arg<"before", Opt<UtcTime>>> {};
struct Search : Command<"search", inline_call, state, std::vector<store::MessageSummary>,
                        Arg<"query", Text>, Arg<"account", Opt<AccountId>>> {};
struct Contacts : Command<"contacts", inline_call, state, std::vector<core::Address>, Arg<"prefix", Text>> {};
// CreateTag's color is optional while UpdateTag's is required, so an update always carries a
// color.
struct CreateTag : Command<"create_tag", inline_call, state, store::Tag, Arg<"name", Text>, Arg<"color", Opt<Text>>> {};
struct UpdateTag : Command<"update_tag", inline_call, state, store::Tag,
                           Arg<"id", Id>, Arg<"name", Text>, Arg<"color", Text>> {};
struct AllowRemote : Command<"allow_remote", inline_call, state, void, Arg<"scope", Text>, Arg<"value", Text>> {};
struct ProviderPreset : Command<"provider_preset", inline_call, no_state, app::ProviderPreset,
                                Arg<"email", Text>, Arg<"provider", Opt<core::Provider>>> {};
struct SaveOAuthClient : Command<"save_oauth_client", inline_call, state, void,
                                 Arg<"provider", core::Provider>, Arg<"clientId", Text>,
                                 Arg<"clientSecret", Opt<Text>>, Arg<"tenant", Opt<Text>>> {};
struct OAuthStatus : Command<"oauth_status", inline_call, state, app::OAuthStatus> {};
struct OAuthCancel : Command<"oauth_cancel", inline_call, state, void> {};
struct Calendars : Command<"calendars", inline_call, state, std::vector<store::Calendar>> {};
struct SetCalendarHidden : Command<"set_calendar_hidden", inline_call, state, void,
                                   Arg<"id", Id>, Arg<"hidden", bool>> {};
struct PimAccounts : Command<"pim_accounts", inline_call, state, std::vector<app::PimAccountStatus>> {};
struct AddressBook : Command<"address_book", inline_call, state, std::vector<store::Contact>,
                             Arg<"account", Opt<AccountId>>, Arg<"query", Text>> {};
// From here to the end, every command runs as a task; the 17 rows above are all inline.
struct SetFlag : Command<"set_flag", task, state, void, Arg<"ids", Ids>, Arg<"flag", core::FlagKind>, Arg<"on", bool>> {};
struct Archive : Command<"archive", task, state, void, Arg<"ids", Ids>> {};
struct Trash : Command<"trash", task, state, void, Arg<"ids", Ids>> {};
struct MoveToFolder : Command<"move_to_folder", task, state, void, Arg<"ids", Ids>, Arg<"folder", Id>> {};
struct MarkAllRead : Command<"mark_all_read", task, state, void, Arg<"account", AccountId>> {};
struct SetTag : Command<"set_tag", task, state, void, Arg<"ids", Ids>, Arg<"tag", Id>, Arg<"on", bool>> {};
struct DeleteTag : Command<"delete_tag", task, state, void, Arg<"id", Id>> {};
struct OpenMessage : Command<"open_message", task, state, app::OpenedMessage,
                             Arg<"id", Id>, Arg<"allowRemoteOnce", bool>> {};
struct ReplyContext : Command<"reply_context", task, state, app::ReplyContext, Arg<"id", Id>> {};
// Returns text. The attachment index is an unsigned 64-bit number, not the signed Id used for
// message ids.
struct SaveAttachment : Command<"save_attachment", task, app_and_state, Text,
                                Arg<"id", Id>, Arg<"index", std::uint64_t>, Arg<"filename", Text>> {};
struct Send : Command<"send", task, state, void, Arg<"draft", DraftDto>> {};
struct SyncNow : Command<"sync_now", task, state, void, Arg<"account", Opt<AccountId>>> {};
struct AddAccount : Command<"add_account", task, state, AccountId, Arg<"input", NewAccount>> {};
struct OAuthSignIn : Command<"oauth_sign_in", task, app_and_state, AccountId,
                             Arg<"provider", core::Provider>, Arg<"email", Text>, Arg<"name", Opt<Text>>> {};
struct RemoveAccount : Command<"remove_account", task, state, void, Arg<"account", AccountId>> {};
struct Events : Command<"events", task, state, std::vector<core::Event>, Arg<"start", UtcTime>, Arg<"end", UtcTime>> {};
struct SyncPim : Command<"sync_pim", task, state, void, Arg<"account", Opt<AccountId>>> {};
struct CreateEvent : Command<"create_event", task, state, core::Event, Arg<"input", EventInput>> {};
struct UpdateEvent : Command<"update_event", task, state, void,
                             Arg<"id", Id>, Arg<"input", EventInput>, Arg<"scope", EditScope>> {};
struct DeleteEvent : Command<"delete_event", task, state, void, Arg<"id", Id>, Arg<"scope", EditScope>> {};
struct RespondEvent : Command<"respond_event", task, state, void,
                              Arg<"id", Id>, Arg<"response", core::ResponseStatus>, Arg<"comment", Opt<Text>>,
                              Arg<"scope", EditScope>> {};
struct CreateContact : Command<"create_contact", task, state, store::Contact,
                               Arg<"account", AccountId>, Arg<"fields", core::ContactFields>> {};
struct UpdateContact : Command<"update_contact", task, state, store::Contact,
                               Arg<"id", Id>, Arg<"fields", core::ContactFields>> {};
struct DeleteContact : Command<"delete_contact", task, state, void, Arg<"id", Id>> {};
// clang-format on

}  // namespace command

// Carries only the command types; size is the number of types in the pack.
template <class... Commands>
struct CommandList {
    static constexpr std::size_t size = sizeof...(Commands);
};

// Every command, in the order of the bridge's table.
using AllCommands = CommandList<
    command::Tags, command::Thread, command::Sidebar, command::Messages, command::Search, command::Contacts,
    command::CreateTag, command::UpdateTag, command::AllowRemote, command::ProviderPreset, command::SaveOAuthClient,
    command::OAuthStatus, command::OAuthCancel, command::Calendars, command::SetCalendarHidden, command::PimAccounts,
    command::AddressBook, command::SetFlag, command::Archive, command::Trash, command::MoveToFolder,
    command::MarkAllRead, command::SetTag, command::DeleteTag, command::OpenMessage, command::ReplyContext,
    command::SaveAttachment, command::Send, command::SyncNow, command::AddAccount, command::OAuthSignIn,
    command::RemoveAccount, command::Events, command::SyncPim, command::CreateEvent, command::UpdateEvent,
    command::DeleteEvent, command::RespondEvent, command::CreateContact, command::UpdateContact,
    command::DeleteContact>;

// 41, the length of AllCommands.
inline constexpr std::size_t command_count = AllCommands::size;

namespace detail {

// Declared without a body: a type not in the list recurses down to CommandList<> and fails to
// compile, so command_index exists only for listed commands.
template <class C, class List>
struct IndexIn;
// A match at the head is more specialised than the case below, so it wins and gives 0.
template <class C, class... Rest>
struct IndexIn<C, CommandList<C, Rest...>> : std::integral_constant<std::size_t, 0> {};
// Otherwise the index is one more than the index in the rest. For Sidebar, Tags and Thread each
// add 1 before the match gives 0, so its index is 2.
template <class C, class First, class... Rest>
struct IndexIn<C, CommandList<First, Rest...>>
    : std::integral_constant<std::size_t, 1 + IndexIn<C, CommandList<Rest...>>::value> {};

}  // namespace detail

// The command's row in AllCommands.
template <class C>
inline constexpr std::size_t command_index = detail::IndexIn<C, AllCommands>::value;

// What a table row says, for logs and for checking the table: the argument list reads
// "scope: Scope, filter: MessageFilter, before?: instant" ("none" without arguments).
struct CommandInfo {
    std::string_view name;
    CommandMode mode;
    Receives receives;
    std::string arguments;
};

// The rows in table order.
const std::vector<CommandInfo>& command_table();

}  // namespace ombrelin::app
