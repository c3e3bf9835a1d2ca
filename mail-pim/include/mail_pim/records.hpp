#pragma once
// A calendar and a contact as a provider lists them, before the local ids are added. Events are
// core::RemoteEvent.

#include "mail_core/contact.hpp"

#include <optional>
#include <string>

namespace ombrelin::pim {

struct RemoteCalendar {
    std::string remote_id;
    std::string name;
    std::optional<std::string> color;  // as the provider gives it
    bool can_edit = false;
    bool is_default = false;
    friend bool operator==(const RemoteCalendar&, const RemoteCalendar&) = default;
};

struct RemoteContact {
    std::string remote_id;  // Graph's contact id, or the People resource name
    core::ContactFields fields;
    friend bool operator==(const RemoteContact&, const RemoteContact&) = default;
};

}  // namespace ombrelin::pim
