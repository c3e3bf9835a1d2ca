#pragma once
// Test handlers for every command: each records its command, its arguments as text and its
// thread, then answers the default value of its result, or a failure the test asked for.

#include "app/command_handlers.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ombrelin::app::testing {

struct RecordedCall {
    std::string command;
    std::string arguments;  // each argument as JSON (records by a short mark), ", " between them
    std::thread::id thread;
};

class Recorder {
public:
    void record(std::string_view command, std::string arguments);
    std::vector<RecordedCall> calls() const;
    void clear();

    // From now on the command's handler fails with the text.
    void fail(std::string_view command, std::string text);
    std::optional<std::string> failure_for(std::string_view command) const;

private:
    mutable std::mutex mutex_;
    std::vector<RecordedCall> calls_;
    std::map<std::string, std::string, std::less<>> failures_;
};

// A recording handler for each of the 41 commands.
CommandHandlers recording_handlers(std::shared_ptr<Recorder> recorder);

}  // namespace ombrelin::app::testing
