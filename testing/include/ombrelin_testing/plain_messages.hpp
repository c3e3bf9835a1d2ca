#pragma once
// The plain messages that the sync benchmarks seed: a few hundred bytes each, with a word
// ("quarterly") in every subject for the searches that meet them.

#include <ombrelin_testing/dovecot.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace ombrelin::testing {

// Message number `i`, from one of 97 senders, dated `at`.
std::string plain_message(std::size_t i, std::chrono::sys_seconds at);

// `count` plain messages spread evenly over the `span` that ends now, oldest first.
std::vector<SeedMessage> plain_messages_over(std::size_t count, std::chrono::days span);

}  // namespace ombrelin::testing
