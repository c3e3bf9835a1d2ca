#pragma once
// The application handle of the GTK shell: folders, events to the page, raising the window and
// opening URLs, callable from any thread.

#include "app/shell.hpp"
#include "ui_queue.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace ombrelin::app {

class GtkAppHandle final : public AppHandle {
public:
    explicit GtkAppHandle(std::shared_ptr<UiQueue> queue);

    std::expected<std::filesystem::path, std::string> app_data_dir() const override;
    std::expected<std::filesystem::path, std::string> app_config_dir() const override;
    std::expected<std::filesystem::path, std::string> download_dir() const override;
    void emit(std::string_view event, std::string_view json_payload) override;
    void show_main_window() override;
    std::expected<void, std::string> open_url(std::string_view url) override;

private:
    std::shared_ptr<UiQueue> queue_;
};

// The user's Downloads folder: the XDG user folder, else $HOME/Downloads; "unknown path" when
// neither is known.
std::expected<std::filesystem::path, std::string> user_download_dir();

}  // namespace ombrelin::app
