#pragma once
// Wall time beside the CPU time of the whole process (every thread), and the machine's load:
// on a shared machine the load inflates the wall time, not the CPU time.

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>

namespace ombrelin::bench {

// The 1, 5 and 15 minute load averages, as /proc/loadavg gives them.
inline std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

inline std::chrono::nanoseconds process_cpu() {
    const std::chrono::duration<double> used(static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(used);
}

struct Lap {
    std::chrono::nanoseconds wall{};
    std::chrono::nanoseconds cpu{};
};

inline Lap& operator+=(Lap& total, const Lap& lap) {
    total.wall += lap.wall;
    total.cpu += lap.cpu;
    return total;
}

class Stopwatch {
public:
    Stopwatch() : wall_(std::chrono::steady_clock::now()), cpu_(process_cpu()) {}
    Lap lap() const { return {std::chrono::steady_clock::now() - wall_, process_cpu() - cpu_}; }

private:
    std::chrono::steady_clock::time_point wall_;
    std::chrono::nanoseconds cpu_;
};

}  // namespace ombrelin::bench
