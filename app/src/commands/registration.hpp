/*
 * Declarations shared between each command source, which defines its register function, and
 * register_mail_commands, which calls all nine on one CommandHandlers table; a new concept needs a
 * declaration here and a call there.
 */
#pragma once
// Each concept's source registers its own commands.

#include "app/command_handlers.hpp"

namespace ombrelin::app {

void register_change_commands(CommandHandlers& handlers);
void register_move_command(CommandHandlers& handlers);
void register_browsing_commands(CommandHandlers& handlers);
void register_tag_commands(CommandHandlers& handlers);
void register_opening_commands(CommandHandlers& handlers);
void register_save_attachment_command(CommandHandlers& handlers);
void register_sending_commands(CommandHandlers& handlers);
void register_account_commands(CommandHandlers& handlers);
void register_oauth_commands(CommandHandlers& handlers);

}  // namespace ombrelin::app
