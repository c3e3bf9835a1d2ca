#pragma once
// A private X display for tests of windows and the browser engine.

#include <sys/types.h>

#include <string>

namespace ombrelin::testing {

// An Xvfb server on a display number it picks itself (-displayfd), so tests running at once never
// collide. The constructor sets DISPLAY for this process; the server stops with the object.
class VirtualDisplay {
public:
    explicit VirtualDisplay(int width = 1024, int height = 768);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N"
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace ombrelin::testing
