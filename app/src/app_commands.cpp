#include "app/app_commands.hpp"

namespace ombrelin::app {

// Each handler library adds its registrations here.
CommandHandlers app_command_handlers() { return CommandHandlers(); }

}  // namespace ombrelin::app
