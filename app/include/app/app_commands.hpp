#pragma once
// The handlers the program registers: every command handler of the mail, account, calendar and
// contact libraries that exists. The program passes them to run_app.

#include "app/command_handlers.hpp"

namespace ombrelin::app {

CommandHandlers app_command_handlers();

}  // namespace ombrelin::app
