#pragma once
// The twelve provider operations through which the rest of the system reads and changes a
// provider's calendars, events and contacts. Each sends its provider's requests one after the
// other and returns its result or the first failure. Ids, zone names and the user's input are
// checked before any request; a refusal is an ordinary failure of the operation. Nothing here
// touches the store, logs or keeps state.

#include "mail_pim/client.hpp"
#include "mail_pim/records.hpp"

#include "mail_core/calendar.hpp"
#include "mail_core/contact.hpp"
#include "mail_core/date_time.hpp"
#include "mail_core/error.hpp"
#include "mail_core/event_input.hpp"

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::pim {

template <class T>
using PimResult = std::expected<T, core::CoreError>;

// The members asked of the providers, sent as query values.
inline constexpr std::string_view graph_event_fields =
    "id,subject,start,end,isAllDay,location,body,organizer,isOrganizer,attendees,responseStatus,isCancelled,"
    "onlineMeeting,onlineMeetingUrl,isReminderOn,reminderMinutesBeforeStart,showAs,type,seriesMasterId,recurrence";
inline constexpr std::string_view graph_contact_fields =
    "id,displayName,givenName,surname,emailAddresses,mobilePhone,businessPhones,homePhones,companyName,jobTitle,"
    "birthday,personalNotes";
inline constexpr std::string_view people_person_fields =
    "names,emailAddresses,phoneNumbers,organizations,birthdays,biographies";

// The bounds of an event range. Graph: whole seconds, "Z" (2026-01-05T08:00:00Z). Google: the
// fraction when there is one, "+00:00", encoded as a query value
// (2026-01-05T08%3A00%3A00%2B00%3A00).
std::string graph_range_bound(const core::UtcTime& time);
std::string google_range_bound(const core::UtcTime& time);

// In the provider's order; Google's free/busy-only calendars left out.
boost::asio::awaitable<PimResult<std::vector<RemoteCalendar>>> list_remote_calendars(PimClient client);

// The events overlapping the range, series expanded into occurrences, in the provider's order;
// items the readers cannot read left out.
boost::asio::awaitable<PimResult<std::vector<core::RemoteEvent>>> list_remote_events(PimClient client,
                                                                                     std::string calendar_id,
                                                                                     core::UtcTime from,
                                                                                     core::UtcTime to);

// InvalidInput "unlesbarer Termin" when the answer is no readable event. Graph addresses events
// by their id alone.
boost::asio::awaitable<PimResult<core::RemoteEvent>> get_remote_event(PimClient client, std::string calendar_id,
                                                                      std::string event_id);

// With the input's recurrence. The created event as the provider answers it; InvalidInput
// "unlesbare Antwort" for an answer without a readable event.
boost::asio::awaitable<PimResult<core::RemoteEvent>> create_remote_event(PimClient client, std::string calendar_id,
                                                                         core::EventInput input);

// The one event, without touching its recurrence; the answer is not read.
boost::asio::awaitable<PimResult<void>> update_remote_event(PimClient client, std::string calendar_id,
                                                            std::string event_id, core::EventInput input);

// The whole series through its master: the master is read for the date the series starts on,
// and the input's time of day and duration go onto that date. Google reads the date as the
// master's start writes it ("Serienbeginn unlesbar" when it cannot); Graph is asked for the
// master in the input's zone and keeps the master's rule when the input has none.
boost::asio::awaitable<PimResult<void>> update_remote_series(PimClient client, std::string calendar_id,
                                                             std::string series_id, core::EventInput input);

// An event already gone counts as deleted at Google, as a failure at Graph.
boost::asio::awaitable<PimResult<void>> delete_remote_event(PimClient client, std::string calendar_id,
                                                            std::string event_id);

// Only accepted, tentative and declined are answers ("keine Antwort: <name>" otherwise). Graph
// sends the comment as given (the empty text without one). Google changes the user's own
// attendee entry, the first marked "self", and writes the list back as read otherwise; a blank
// comment leaves the entry's comment alone, another is sent trimmed.
boost::asio::awaitable<PimResult<void>> respond_remote_event(PimClient client, std::string calendar_id,
                                                             std::string event_id, core::ResponseStatus answer,
                                                             std::optional<std::string> comment);

boost::asio::awaitable<PimResult<std::vector<RemoteContact>>> list_remote_contacts(PimClient client);

// The contact as the provider answers it; InvalidInput "unlesbare Antwort" without an answer.
boost::asio::awaitable<PimResult<RemoteContact>> create_remote_contact(PimClient client, core::ContactFields fields);

// People: the person's metadata is read first, and its "etag" goes with the change, so that a
// change made meanwhile elsewhere is refused rather than overwritten.
boost::asio::awaitable<PimResult<RemoteContact>> update_remote_contact(PimClient client, std::string contact_id,
                                                                       core::ContactFields fields);

// A contact already gone is a failure (NotFound) at both providers.
boost::asio::awaitable<PimResult<void>> delete_remote_contact(PimClient client, std::string contact_id);

}  // namespace ombrelin::pim
