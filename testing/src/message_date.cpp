/*
 * Formats a whole-second UTC instant as a mail Date header value, for example the epoch as "Thu,
 * 01 Jan 1970 00:00:00 +0000".
 */
#include <ombrelin_testing/message_date.hpp>

#include <ctime>

namespace ombrelin::testing {

std::string message_date(std::chrono::sys_seconds at) {
    const std::time_t seconds = at.time_since_epoch().count();
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &parts);
    return text;
}

}  // namespace ombrelin::testing
