#include "app/run.hpp"

#include "app/allocator.hpp"
#include "app/dispatcher.hpp"
#include "app/logging.hpp"

#include <mail_sync/runtime.hpp>

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace ombrelin::app {

namespace {

void print_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

struct Builder {
    Shell* shell = nullptr;
    std::optional<std::string> failure;  // the exception's text when building failed
};

void* build_configuration(void* argument) {
    auto& builder = *static_cast<Builder*>(argument);
    try {
        builder.shell->build_configuration();
    } catch (const std::exception& failure) {
        builder.failure = failure.what();
    } catch (...) {
        builder.failure = "unknown exception";
    }
    return nullptr;
}

// Runs the shell's configuration builder on a thread of its own with the given stack and waits
// for it. The text of the fatal line and the exit status when that fails.
std::optional<std::pair<std::string, int>> build_on_large_stack(Shell& shell, std::size_t stack_bytes) {
    Builder builder{&shell, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread{};
    if (error == 0) error = pthread_create(&thread, &attributes, build_configuration, &builder);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        return std::pair(std::string(thread_failure_text) + ": " + std::generic_category().message(error), 1);
    }
    pthread_join(thread, nullptr);
    if (builder.failure) {
        return std::pair(std::string(builder_failure_text) + ": " + *builder.failure, builder_failure_status);
    }
    return std::nullopt;
}

}  // namespace

int run_app(Shell& shell, CommandHandlers handlers, AppSettings settings) {
    configure_allocator();
    install_logging(LogEnvironment::from_process());

    // Declared before the app, so the app (and with it the engine) goes first.
    std::optional<sync::Runtime> runtime;
    std::optional<App> app;
    std::optional<std::string> setup_failure;

    shell.register_link_opener();
    shell.register_dialogs();
    shell.set_setup_hook([&](std::shared_ptr<AppHandle> handle) -> std::expected<void, std::string> {
        auto done = setup_app(*app, std::move(handle), settings);
        if (!done) setup_failure = done.error();
        return done;
    });
    shell.set_invoke_handler([&app](Invocation invocation) { invoke_command(*app, std::move(invocation)); });

    if (auto failed = build_on_large_stack(shell, settings.configuration_stack_bytes)) {
        print_line(failed->first);
        return failed->second;
    }

    runtime.emplace();
    app.emplace(std::move(handlers), runtime->executor());
    const auto ran = shell.run();
    // No runtime thread may run while the process's static objects are destroyed.
    runtime->stop();

    if (setup_failure) {
        print_line(std::string(setup_failure_text) + *setup_failure);
        return 1;
    }
    if (!ran) {
        print_line(std::string(run_failure_text) + ran.error());
        return 1;
    }
    return 0;
}

}  // namespace ombrelin::app
