/*
 * Declares the thirteen calendar and contact entry points and the function that registers them.
 * The four plain functions take the state by reference because they finish within the call. The
 * nine coroutines each hold a shared_ptr, so the state stays alive while they are suspended. Each
 * returns its command's Outcome type.
 */
#pragma once
// The handlers of the calendar and contact commands. The four reads answer from the cache inside
// the dispatcher; the others hand their arguments to the engine and run as tasks. Every failure
// is answered with its display text.

#include "app/command_handlers.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ombrelin::app {

// Registers the thirteen handlers below.
void register_pim_handlers(CommandHandlers& handlers);

// Plain functions, not coroutines: their Outcome is complete when the call returns, with nothing
// awaited.
command::Calendars::Outcome calendars(AppState& state);
command::SetCalendarHidden::Outcome set_calendar_hidden(AppState& state, std::int64_t id, bool hidden);
command::PimAccounts::Outcome pim_accounts(AppState& state);
command::AddressBook::Outcome address_book(AppState& state, std::optional<core::AccountId> account, std::string query);

// The range arrives as two UtcTime values, and the coroutine's own shared_ptr keeps the state
// alive after the caller's frame is gone.
boost::asio::awaitable<command::Events::Outcome> events(std::shared_ptr<AppState> state, core::UtcTime start,
                                                        core::UtcTime end);
boost::asio::awaitable<command::SyncPim::Outcome> sync_pim(std::shared_ptr<AppState> state,
                                                           std::optional<core::AccountId> account);
boost::asio::awaitable<command::CreateEvent::Outcome> create_event(std::shared_ptr<AppState> state, EventInput input);
// Update, delete and respond name the event by its row id alone and carry an EditScope next to it.
boost::asio::awaitable<command::UpdateEvent::Outcome> update_event(std::shared_ptr<AppState> state, std::int64_t id,
                                                                   EventInput input, EditScope scope);
boost::asio::awaitable<command::DeleteEvent::Outcome> delete_event(std::shared_ptr<AppState> state, std::int64_t id,
                                                                   EditScope scope);
boost::asio::awaitable<command::RespondEvent::Outcome> respond_event(std::shared_ptr<AppState> state, std::int64_t id,
                                                                     core::ResponseStatus response,
                                                                     std::optional<std::string> comment,
                                                                     EditScope scope);
// Creating a contact needs its owning account, while updating and deleting name the contact by its
// row id only.
boost::asio::awaitable<command::CreateContact::Outcome> create_contact(std::shared_ptr<AppState> state,
                                                                       core::AccountId account,
                                                                       core::ContactFields fields);
boost::asio::awaitable<command::UpdateContact::Outcome> update_contact(std::shared_ptr<AppState> state, std::int64_t id,
                                                                       core::ContactFields fields);
boost::asio::awaitable<command::DeleteContact::Outcome> delete_contact(std::shared_ptr<AppState> state,
                                                                       std::int64_t id);

}  // namespace ombrelin::app
