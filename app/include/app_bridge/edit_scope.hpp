#pragma once

#include "mail_core/event_input.hpp"

namespace ombrelin::app {

using core::EditScope;

}  // namespace ombrelin::app
