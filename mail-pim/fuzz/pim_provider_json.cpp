// Provider answers come from the network: every reader must take any JSON, on the root and on
// each element of its arrays, and the failure message any text; none may throw or crash.
#include "mail_pim/google_events.hpp"
#include "mail_pim/google_people.hpp"
#include "mail_pim/graph_contacts.hpp"
#include "mail_pim/graph_events.hpp"
#include "mail_pim/lenient_json.hpp"
#include "mail_pim/requests.hpp"

#include "mail_core/json_reader.hpp"
#include "mail_core/unicode.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace ombrelin;

void read_with_every_reader(const core::JsonNode& node) {
    (void)pim::graph_calendar_from_json(node);
    (void)pim::graph_event_from_json(node);
    (void)pim::graph_recurrence_from_json(node);
    (void)pim::graph_attendee_from_json(node);
    (void)pim::graph_email_from_json(node);
    (void)pim::graph_response_status(pim::json_text_or_empty(&node));
    (void)pim::google_calendar_from_json(node);
    (void)pim::google_event_from_json(node);
    (void)pim::google_attendee_from_json(node);
    // Contacts also go back out: what was read must be writable.
    (void)pim::graph_contact_body(pim::graph_contact_from_json(node).fields);
    (void)pim::google_person_body(pim::google_person_from_json(node).fields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = core::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)pim::pim_failure_message(text);
    const auto root = core::parse_json_tree(text);
    if (!root) return 0;
    read_with_every_reader(*root);
    if (const auto* elements = pim::json_array(&*root)) {
        for (const core::JsonNode& element : *elements) read_with_every_reader(element);
    }
    for (const core::JsonMember& member : root->members) {
        if (const auto* elements = pim::json_array(&member.value)) {
            for (const core::JsonNode& element : *elements) read_with_every_reader(element);
        }
    }
    return 0;
}
