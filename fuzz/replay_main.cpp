// Driver for the fuzz targets when no fuzzing engine is linked in.
//
//   fuzz_<name> PATH...                      replay every file below the folders (or the files) once
//   fuzz_<name> --mutate SECONDS OUT PATH...  mutate the inputs at random for SECONDS
//
// ctest uses the first form so the seed corpora guard against regressions. The second form is a
// plain mutation fuzzer for sanitizer builds: each candidate is written to OUT/current-input before
// it runs, so when a sanitizer aborts the process the input that did it is left behind.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

// Defined by the fuzz target this driver is linked with; run_one is its only caller here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fails when the size can't be read, the file can't be opened or fewer bytes arrive than the size
// said, as when the file shrinks between the two steps.
bool read_file(const std::filesystem::path& path, Bytes& bytes) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in) return false;
    bytes.resize(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in.gcount()) == size;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    // trunc makes a shorter candidate replace all of a longer one left from the previous run.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The target's return value is ignored; a failure shows only as the process stopping.
void run_one(const Bytes& bytes) { LLVMFuzzerTestOneInput(bytes.data(), bytes.size()); }

// Every regular file below the given paths; false when one cannot be read.
bool collect_inputs(const std::vector<std::string>& paths, std::vector<Bytes>& inputs) {
    // One unreadable file clears ok, but the remaining files are still loaded.
    bool ok = true;
    auto add = [&](const std::filesystem::path& path) {
        Bytes bytes;
        if (!read_file(path, bytes)) {
            std::cerr << "cannot read " << path << '\n';
            ok = false;
            return;
        }
        inputs.push_back(std::move(bytes));
    };
    for (const std::string& root : paths) {
        if (std::filesystem::is_directory(root)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
                // Only regular files count; a path that isn't a directory is read as a file, so a
                // missing path clears ok.
                if (entry.is_regular_file()) add(entry.path());
            }
        } else {
            add(root);
        }
    }
    return ok;
}

// Keeps a reference to the pool, which must outlive the mutator; mutate_for's caller owns it.
class Mutator {
public:
    // Seeded from std::random_device, so two runs try different candidates; only the saved
    // current-input file reproduces one.
    explicit Mutator(const std::vector<Bytes>& pool) : pool_(pool), random_(std::random_device{}()) {}

    Bytes next() {
        Bytes bytes = pick();
        // Each candidate is a copy of one pool input changed 1 to 8 times, so the pool itself
        // never changes.
        const std::size_t rounds = 1 + below(8);
        for (std::size_t i = 0; i < rounds; ++i) mutate(bytes);
        return bytes;
    }

private:
    // below(0) gives 0 rather than dividing by zero; pick still needs a non-empty pool, which main
    // ensures.
    std::size_t below(std::size_t bound) { return bound == 0 ? 0 : random_() % bound; }
    const Bytes& pick() { return pool_[below(pool_.size())]; }

    void mutate(Bytes& bytes) {
        static constexpr std::uint8_t interesting[] = {0, 0x0a, 0x0d, ' ', '"', '\\', '<', '>', '{', '[',
                                                      '-', '=', 0x7f, 0x80, 0xc3, 0xff};
        switch (below(6)) {
            case 0:
                if (!bytes.empty()) bytes[below(bytes.size())] ^= static_cast<std::uint8_t>(1u << below(8));
                break;
            case 1:
                // There are bytes.size() + 1 positions, so the byte can also go at the end.
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(below(bytes.size() + 1)),
                             interesting[below(std::size(interesting))]);
                break;
            case 2:
                if (!bytes.empty()) {
                    const std::size_t at = below(bytes.size());
                    // The length stays inside the input: 10 bytes from position 7 give min(16, 3),
                    // so 1 to 3 bytes are erased.
                    const std::size_t length = 1 + below(std::min<std::size_t>(16, bytes.size() - at));
                    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
                }
                break;
            case 3:
                // Inputs of 1 MiB or more aren't grown; one round adds at most 32 copies of 64
                // bytes, 2,048 bytes.
                if (!bytes.empty() && bytes.size() < 1 << 20) {  // repeat a chunk
                    const std::size_t at = below(bytes.size());
                    const std::size_t length = 1 + below(std::min<std::size_t>(64, bytes.size() - at));
                    const Bytes chunk(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
                    const std::size_t copies = 1 + below(32);
                    for (std::size_t c = 0; c < copies; ++c) {
                        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
                    }
                }
                break;
            case 4: {  // splice in a piece of another input
                const Bytes& other = pick();
                if (!other.empty()) {
                    const std::size_t from = below(other.size());
                    // From 1 byte up to the end of the other input; it may be the same pool input,
                    // since bytes is a separate copy.
                    const std::size_t length = 1 + below(other.size() - from);
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(below(bytes.size() + 1)),
                                 other.begin() + static_cast<std::ptrdiff_t>(from),
                                 other.begin() + static_cast<std::ptrdiff_t>(from + length));
                }
                break;
            }
            default:
                // Cuts the input to a random shorter length, possibly empty.
                if (!bytes.empty()) bytes.resize(below(bytes.size()));
                break;
        }
    }

    const std::vector<Bytes>& pool_;
    std::mt19937_64 random_;
};

// Runs until the deadline; current-input is removed only when the loop ends without the process
// stopping, so after a crash it holds the input that caused it.
int mutate_for(double seconds, const std::filesystem::path& out, const std::vector<Bytes>& seeds) {
    std::filesystem::create_directories(out);
    const auto current = out / "current-input";
    Mutator mutator(seeds);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::size_t runs = 0;
    while (std::chrono::steady_clock::now() < until) {
        const Bytes candidate = mutator.next();
        write_file(current, candidate);
        run_one(candidate);
        ++runs;
    }
    std::filesystem::remove(current);
    std::cout << "ran " << runs << " mutated inputs without a failure\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // --mutate needs the seconds and the output folder, and the remaining arguments are the seed
    // paths; a seconds value strtod can't read becomes 0, so nothing runs.
    if (args.size() >= 3 && args[0] == "--mutate") {
        std::vector<Bytes> seeds;
        if (!collect_inputs({args.begin() + 3, args.end()}, seeds)) return 1;
        // With no seed files, one empty input is added so pick has an element to return.
        if (seeds.empty()) seeds.emplace_back();
        return mutate_for(std::strtod(args[1].c_str(), nullptr), args[2], seeds);
    }
    std::vector<Bytes> inputs;
    const bool ok = collect_inputs(args, inputs);
    for (const Bytes& input : inputs) run_one(input);
    std::cout << "replayed " << inputs.size() << " inputs\n";
    // Fails when a file was unreadable or no input was found, so an empty corpus folder doesn't
    // pass as a clean replay.
    return (ok && !inputs.empty()) ? 0 : 1;
}
