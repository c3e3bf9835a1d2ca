#pragma once
// The command handlers of the test build (ombrelin-shell-check): a few commands answered by
// fixed test handlers, so the end-to-end tests can reach the bridge and the event road without
// the real mail commands.

#include "app/command_handlers.hpp"

namespace ombrelin::app {

// tags: a fixed list. save_attachment: answers its filename. sync_pim: sends messages_changed for
// folders 1 to 50 (of the given account) on the engine's broadcast. Every other command has none.
CommandHandlers check_command_handlers();

}  // namespace ombrelin::app
