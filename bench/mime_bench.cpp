// Parsing a 10 MB message with attachments: summary, full parse and one attachment's bytes.
// The counter peak_per_input is the peak of heap bytes in use during one call divided by the
// message size. And the summaries of 2,000 header blocks as a folder synchronisation fetches
// them: 300 senders, the account's own address, some with copies, encoded subjects and replies.
#include "allocation_peak.hpp"
#include "sample_mail.hpp"

#include "mail_core/message.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace ombrelin;

// Built once on first use and shared by the three 10 MB benchmarks; 10 << 20 asks for 10,485,760
// bytes.
const std::string& sample_message() {
    static const std::string message = bench::message_with_attachments(10 << 20);
    return message;
}

template <typename Work>
void run(benchmark::State& state, Work work) {
    const std::string& raw = sample_message();
    for (auto _ : state) benchmark::DoNotOptimize(work(raw));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(raw.size()));
    // The peak comes from one extra call after the timing loop, so the timed iterations run with
    // tracking off; a peak of 21 MB on a 10.5 MB message would report 2.0.
    state.counters["peak_per_input"] =
        static_cast<double>(bench::peak_allocation([&] { benchmark::DoNotOptimize(work(raw)); })) /
        static_cast<double>(raw.size());
}

void parse_summary_10mb(benchmark::State& state) { run(state, [](const std::string& raw) { return core::parse_summary(raw); }); }
BENCHMARK(parse_summary_10mb)->Unit(benchmark::kMillisecond);

void parse_full_message_10mb(benchmark::State& state) {
    run(state, [](const std::string& raw) { return core::parse_full_message(raw); });
}
BENCHMARK(parse_full_message_10mb)->Unit(benchmark::kMillisecond);

void attachment_bytes_10mb(benchmark::State& state) {
    run(state, [](const std::string& raw) { return core::attachment_bytes(raw, 1); });
}
BENCHMARK(attachment_bytes_10mb)->Unit(benchmark::kMillisecond);

// Varies the headers with i: the sender cycles through 300 values, every fourth block gets a Cc
// with an encoded name, every third an encoded reply subject, and odd blocks reply to block i - 1.
// Block 12, for example, has a Cc and an encoded subject but no In-Reply-To.
std::string header_block(std::size_t i) {
    const std::string n = std::to_string(i);
    const std::string sender = std::to_string(i % 300);
    std::string block = "Return-Path: <s" + sender + "@example.org>\r\nReceived: from mx.example.org by imap.example.org\r\n"
                        "\tid " + n + "; Mon, 02 Dec 2024 10:00:01 +0100\r\n";
    block += "From: \"Sender " + sender + "\" <s" + sender + "@example.org>\r\nTo: Anna Beispiel <anna@example.org>\r\n";
    if (i % 4 == 0) block += "Cc: =?utf-8?q?J=C3=B6rg?= <joerg@example.org>, team@example.org\r\n";
    block += i % 3 == 0 ? "Subject: =?utf-8?q?Re=3A_Gr=C3=BC=C3=9Fe_Nr=2E_" + n + "?=\r\n"
                        : "Subject: Quartalsbericht Nummer " + n + "\r\n";
    block += "Message-ID: <" + n + "@example.org>\r\nDate: Mon, 02 Dec 2024 10:00:00 +0100\r\n";
    if (i % 2 == 1) block += "In-Reply-To: <" + std::to_string(i - 1) + "@example.org>\r\nReferences: <" + std::to_string(i - 1) + "@example.org>\r\n";
    block += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    return block;
}

void parse_summary_2000_header_blocks(benchmark::State& state) {
    std::vector<std::string> blocks;
    // All 2,000 blocks are built before the timed loop, so building the strings is not measured.
    for (std::size_t i = 0; i < 2000; ++i) blocks.push_back(header_block(i));
    for (auto _ : state) {
        // One iteration parses all 2,000 blocks; the counter below divides iterations times 2000
        // by the elapsed time and kInvert turns that into time per block, so 10 iterations in 2 s
        // give 10,000 blocks per second, or 0.1 ms each.
        for (const std::string& block : blocks) benchmark::DoNotOptimize(core::parse_summary(block));
    }
    // Seconds per block.
    state.counters["per_block"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2000,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(parse_summary_2000_header_blocks)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
