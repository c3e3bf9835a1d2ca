// Speed of the bridge's JSON: the largest results the front end asks for, and the largest argument.

#include "app_bridge/draft.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace ombrelin::app {
namespace {

nlohmann::json draft_with_recipients(int count) {
    nlohmann::json to = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        to.push_back({{"name", "Empfänger " + std::to_string(i)}, {"email", "person" + std::to_string(i) + "@example.org"}});
    }
    return {{"account", "0b1c2d3e-4f50-4617-8899-aabbccddeeff"},
            {"to", to},
            {"cc", nlohmann::json::array()},
            {"bcc", nlohmann::json::array()},
            {"subject", "Einladung zum Sommerfest"},
            {"text", std::string(2000, 'x')},
            {"html", nullptr},
            {"in_reply_to", "<a@example.org>"},
            {"references", {"<z@example.org>", "<a@example.org>"}},
            {"attachments", {"/home/u/Einladung.pdf"}}};
}

void read_draft_with_50_recipients(benchmark::State& state) {
    const nlohmann::json draft = draft_with_recipients(50);
    for (auto _ : state) {
        auto result = draft_from_json(draft);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(read_draft_with_50_recipients);

}  // namespace
}  // namespace ombrelin::app

BENCHMARK_MAIN();
