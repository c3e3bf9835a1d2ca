#pragma once
// The local copy of the providers' calendars, events and contacts.

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"
#include "mail_store/statement.hpp"

#include "mail_core/account.hpp"
#include "mail_core/calendar.hpp"
#include "mail_core/contact.hpp"
#include "mail_core/uuid.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::store {

struct Calendar {
    std::int64_t id = 0;
    core::AccountId account_id;
    std::string remote_id;
    std::string name;
    std::optional<std::string> color;
    bool can_edit = false;
    bool is_default = false;
    bool hidden = false;  // switched off by the user, kept only locally
    friend bool operator==(const Calendar&, const Calendar&) = default;
};

struct Contact {
    std::int64_t id = 0;
    core::AccountId account_id;
    std::string remote_id;
    std::string name;  // the display name derived when the row was written
    core::ContactFields fields;
    friend bool operator==(const Contact&, const Contact&) = default;
};

// Makes the account's calendars those given (by remote id): others go with their events, known
// ones keep their id and hidden flag. Returns the account's calendars afterwards.
std::expected<std::vector<Calendar>, StoreError> sync_calendars(Connection& connection, const core::AccountId& account,
                                                                std::span<const Calendar> calendars);
// By account, the default calendar first, then by name without regard to ASCII case.
std::expected<std::vector<Calendar>, StoreError> list_calendars(Connection& connection,
                                                                const std::optional<core::AccountId>& account);
std::expected<Calendar, StoreError> calendar_by_id(Connection& connection, std::int64_t calendar_id);
std::expected<void, StoreError> update_calendar_hidden(Connection& connection, std::int64_t calendar_id, bool hidden);

// Inserts or updates the event by (calendar, remote id) inside the caller's transaction.
std::expected<std::int64_t, StoreError> upsert_event(Connection& connection, std::int64_t calendar_id,
                                                     const core::Event& event);
std::expected<std::int64_t, StoreError> save_event(Connection& connection, std::int64_t calendar_id,
                                                   const core::Event& event);
// Replaces the calendar's events that overlap [from, to) with the given ones.
std::expected<void, StoreError> replace_events_in_window(Connection& connection, std::int64_t calendar_id,
                                                         const core::UtcTime& from, const core::UtcTime& to,
                                                         std::span<const core::Event> events);
std::expected<void, StoreError> delete_event_series(Connection& connection, std::int64_t calendar_id,
                                                    std::string_view series_id);
std::expected<void, StoreError> delete_event_by_id(Connection& connection, std::int64_t event_id);
std::expected<core::Event, StoreError> event_by_id(Connection& connection, std::int64_t event_id);
// Events overlapping [from, to) widened by 14 hours on each side (time zones), earliest first.
std::expected<std::vector<core::Event>, StoreError> events_in_range(
    Connection& connection, const core::UtcTime& from, const core::UtcTime& to,
    const std::optional<std::vector<std::int64_t>>& calendars);

std::expected<std::int64_t, StoreError> upsert_pim_contact(Connection& connection, const core::AccountId& account,
                                                           const Contact& contact);
std::expected<std::int64_t, StoreError> save_pim_contact(Connection& connection, const core::AccountId& account,
                                                         const Contact& contact);
std::expected<void, StoreError> replace_pim_contacts(Connection& connection, const core::AccountId& account,
                                                     std::span<const Contact> contacts);
// Contacts whose name, given name, surname, company or an address contains the text (Unicode
// lower case), by name.
std::expected<std::vector<Contact>, StoreError> search_pim_contacts(Connection& connection,
                                                                    const std::optional<core::AccountId>& account,
                                                                    std::string_view text);
std::expected<Contact, StoreError> pim_contact_by_id(Connection& connection, std::int64_t contact_id);
std::expected<void, StoreError> delete_pim_contact(Connection& connection, std::int64_t contact_id);
// Addresses of contacts whose name or a word of it, or the address itself, begins with the text.
std::expected<std::vector<core::Address>, StoreError> pim_address_suggestions(Connection& connection,
                                                                              std::string_view text,
                                                                              std::uint32_t limit);

// The text the contact search looks in.
std::string contact_search_text(const core::ContactFields& fields);

}  // namespace ombrelin::store
