/*
 * Fills one handler table with the commands of every concept by calling each concept's register
 * function in turn, from changes through to OAuth.
 */
#include "registration.hpp"

#include "app/mail_commands.hpp"

namespace ombrelin::app {

void register_mail_commands(CommandHandlers& handlers) {
    register_change_commands(handlers);
    register_move_command(handlers);
    register_browsing_commands(handlers);
    register_tag_commands(handlers);
    register_opening_commands(handlers);
    register_save_attachment_command(handlers);
    register_sending_commands(handlers);
    register_account_commands(handlers);
    register_oauth_commands(handlers);
}

}  // namespace ombrelin::app
