// Sanitising and wrapping newsletter-style HTML, and the previews, at several sizes. The counter
// peak_per_input is the peak of heap bytes in use during one call divided by the input size.
#include "allocation_peak.hpp"
#include "sample_mail.hpp"

#include "mail_core/message.hpp"
#include "mail_render/document.hpp"
#include "mail_render/preview.hpp"
#include "mail_render/sanitize.hpp"

#include <benchmark/benchmark.h>
#include <gumbo.h>

namespace {

using namespace ombrelin;

void set_peak(benchmark::State& state, std::size_t input_size, const std::function<void()>& work) {
    state.counters["peak_per_input"] =
        static_cast<double>(bench::peak_allocation(work)) / static_cast<double>(input_size);
}

void sanitize_and_wrap(benchmark::State& state) {
    const std::string html = bench::newsletter_html(static_cast<std::size_t>(state.range(0)));
    const render::SanitizeOptions options;
    for (auto _ : state) {
        auto clean = render::sanitize_html(html, options);
        benchmark::DoNotOptimize(render::wrap_document(clean.html, false));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
    set_peak(state, html.size(), [&] {
        auto clean = render::sanitize_html(html, options);
        benchmark::DoNotOptimize(render::wrap_document(clean.html, false));
    });
}
BENCHMARK(sanitize_and_wrap)->Arg(100 << 10)->Arg(1 << 20)->Arg(5 << 20)->Unit(benchmark::kMillisecond);

void sanitize_only(benchmark::State& state) {
    const std::string html = bench::newsletter_html(static_cast<std::size_t>(state.range(0)));
    const render::SanitizeOptions options;
    for (auto _ : state) benchmark::DoNotOptimize(render::sanitize_html(html, options));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
    set_peak(state, html.size(), [&] { benchmark::DoNotOptimize(render::sanitize_html(html, options)); });
}
BENCHMARK(sanitize_only)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The floor under the sanitiser: the HTML parser alone.
void html_parser_only(benchmark::State& state) {
    const std::string html = bench::newsletter_html(static_cast<std::size_t>(state.range(0)));
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    options.max_errors = 0;
    for (auto _ : state) {
        GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
        benchmark::DoNotOptimize(output);
        gumbo_destroy_output(&options, output);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(html_parser_only)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// 20,000 nested blocks behind markup the parser reads as text or a comment, in which a quote
// that never closes looks like an attribute value running to the end: the nesting bound must
// see through it, or the parser's work grows with the square of the depth.
void sanitize_hidden_nesting(benchmark::State& state) {
    static const std::pair<const char*, const char*> prefixes[] = {
        {"none", ""},
        {"style", "<style><a d=\"</style>"},
        {"comment", "<!-- <a d=\" -->"},
        {"script", "<script><!--<script></script><a d=\"</script>"},
        {"svg_foreign_object", "<svg><foreignObject><style><a d=\"</style>"},
    };
    const auto& [name, prefix] = prefixes[state.range(0)];
    std::string html = prefix;
    for (int i = 0; i < 20000; ++i) html += "<div>";
    html += "tief";
    const render::SanitizeOptions options;
    for (auto _ : state) benchmark::DoNotOptimize(render::sanitize_html(html, options));
    state.SetLabel(name);
}
BENCHMARK(sanitize_hidden_nesting)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void html_preview(benchmark::State& state) {
    const std::string html = bench::newsletter_html(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(render::text_snippet(render::html_to_snippet(html), 200));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
    set_peak(state, html.size(),
             [&] { benchmark::DoNotOptimize(render::text_snippet(render::html_to_snippet(html), 200)); });
}
BENCHMARK(html_preview)->Arg(100 << 10)->Arg(1 << 20)->Arg(5 << 20)->Unit(benchmark::kMillisecond);

// The store's preview of a fetched 10 MB message: from its plain-text body.
void message_preview(benchmark::State& state) {
    const auto message = core::parse_full_message(bench::message_with_attachments(10 << 20));
    const std::string text = message.text.value_or(std::string());
    for (auto _ : state) benchmark::DoNotOptimize(render::text_snippet(text, 200));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(message_preview)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
