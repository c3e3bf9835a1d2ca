#pragma once
// The largest answers of the command bridge, as the benchmarks build them: a week of a busy
// calendar, a page of the inbox and a sidebar of many accounts and folders.

#include "mail_core/calendar.hpp"
#include "mail_store/compound_access.hpp"
#include "mail_store/message_list.hpp"

#include <vector>

namespace ombrelin::app::bench {

core::AccountId bench_account();

// About as much text per event as a message list row.
std::vector<core::Event> events_page(int count);

// Rows as the list shows them: a named sender, a few recipients, a full preview.
std::vector<store::MessageSummary> messages_page(int count);

store::SidebarData sidebar(int accounts, int folders_per_account);

}  // namespace ombrelin::app::bench
