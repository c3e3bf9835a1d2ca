#pragma once

#include "mail_core/json_enum.hpp"

#include <array>
#include <string_view>

namespace ombrelin::app {

// Whether a change of a recurring event touches the one occurrence or the whole series.
enum class EditScope { this_event, series };

}  // namespace ombrelin::app

namespace ombrelin::core {

template <>
struct JsonEnumNames<app::EditScope> {
    static constexpr std::array<std::string_view, 2> names{"this", "series"};
};

}  // namespace ombrelin::core
