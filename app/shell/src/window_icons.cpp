/*
 * Decodes the embedded icon images, which are brotli-compressed PNG assets, into GdkPixbufs held
 * by a WindowIcons that releases one reference per image when destroyed. load_window_icons decodes
 * the files in order and stops at the first failure. On any failure, or when there are no files,
 * it releases what it already decoded, logs a warning and returns a default-constructed
 * WindowIcons. Moving construction empties the source; move assignment swaps, so the old images
 * are released when the source is destroyed.
 */
#include "app_shell/asset_serving.hpp"
#include "app_shell/shell_context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include "mail_core/log.hpp"

#include <utility>

namespace ombrelin::app {
namespace {

std::expected<GdkPixbuf*, std::string> decode_png(const AssetEntry& file) {
    auto bytes = brotli_decompress(file.compressed, file.size);
    if (!bytes) return std::unexpected(std::string(file.path) + ": " + bytes.error());
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), &error);
    // The loader is always closed. It gets the error pointer only when the write succeeded, so an
    // error already set by the write is not overwritten.
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    GdkPixbuf* image = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The pixbuf belongs to the loader, so it takes its own reference before the loader is
    // released.
    if (image != nullptr) g_object_ref(image);
    std::string reason = error != nullptr ? error->message : "no image";
    if (error != nullptr) g_error_free(error);
    g_object_unref(loader);
    if (image == nullptr) return std::unexpected(std::string(file.path) + ": " + reason);
    return image;
}

}  // namespace

WindowIcons::WindowIcons(std::vector<GdkPixbuf*> images) : images_(std::move(images)) {}

WindowIcons::~WindowIcons() {
    for (auto* image : images_) g_object_unref(image);
}

WindowIcons::WindowIcons(WindowIcons&& other) noexcept : images_(std::exchange(other.images_, {})) {}

WindowIcons& WindowIcons::operator=(WindowIcons&& other) noexcept {
    std::swap(images_, other.images_);
    return *this;
}

WindowIcons load_window_icons(std::span<const AssetEntry> files) {
    std::vector<GdkPixbuf*> images;
    std::string failure = files.empty() ? "no icon image" : "";
    for (const auto& file : files) {
        auto image = decode_png(file);
        if (!image) {
            failure = image.error();
            break;
        }
        images.push_back(*image);
    }
    if (failure.empty()) return WindowIcons(std::move(images));
    for (auto* image : images) g_object_unref(image);
    core::log_warn("app::shell", "failed to load the default window icon from the application icon resource: " + failure);
    return {};
}

}  // namespace ombrelin::app
