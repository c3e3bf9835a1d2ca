/*
 * Turns an exception that escaped a task into a logged error and a JoinError; the message is kept
 * only when the exception derives from std::exception.
 */
#include "mail_sync/join_handle.hpp"

#include "mail_sync/engine.hpp"

#include <mail_core/log.hpp>

namespace ombrelin::sync::detail {

JoinError ended_abnormally(std::exception_ptr failure) {
    std::string what = "unknown exception";
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
    }
    core::log_error(log_target, "task ended abnormally", {{"error", what}});
    return JoinError{"ended abnormally"};
}

}  // namespace ombrelin::sync::detail
