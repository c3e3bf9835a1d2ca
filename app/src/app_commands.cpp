#include "app/app_commands.hpp"

#include "app/pim_handlers.hpp"

namespace ombrelin::app {

// Each handler library adds its registrations here.
CommandHandlers app_command_handlers() {
    CommandHandlers handlers;
    register_pim_handlers(handlers);
    return handlers;
}

}  // namespace ombrelin::app
