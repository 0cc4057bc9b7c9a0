// Text layout: a full layout of 10,000 characters (plain, and wrapped with markup), and the
// rebuild that is all a colour change of untagged text costs.

#include <benchmark/benchmark.h>

#include "gfx/text/Text.hpp"
#include "tests/gfx/text/support/GridFont.hpp"

namespace
{

// Repeats a 28-character phrase and cuts the result to exactly 10,000 code points. With markup,
// tags are inserted according to the length modulo 280, which is ten phrases.
std::u32string makeText(bool markup)
{
    std::u32string text;
    const std::u32string word = U"lorem ipsum dolor sit amet, ";
    while (text.size() < 10000)
    {
        if (markup && text.size() % 280 == 0)
            text += U"\3#ff8800";
        text += word;
        if (markup && text.size() % 280 < word.size())
            text += U"\3R";
    }
    text.resize(10000);
    return text;
}

// Alternates two strings that differ by a trailing "!", so no two consecutive setString() calls
// get equal text. The vertices are read inside the timed loop. Wrapped runs use a maximum width of
// 640, unwrapped runs 0.
void BM_Layout10k(benchmark::State& state)
{
    const bool wrapped = state.range(0) != 0;
    kvn::text::Text text;
    text.setFont(texttest::fixedWidthFont());
    text.setWordWrap(wrapped);
    text.setMaxSize(wrapped ? 640.f : 0.f, 0);
    const std::u32string strings[] = {makeText(wrapped), makeText(wrapped) + U"!"};
    std::size_t i = 0;
    for (auto _ : state)
    {
        text.setString(strings[i++ & 1]);
        benchmark::DoNotOptimize(text.getVertices().data());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Layout10k)->Arg(0)->Arg(1)->ArgNames({"wrapped"});

// The first layout happens before timing, and alternating red and blue makes every setColor() a
// real change.
void BM_RebuildAfterColourChange10k(benchmark::State& state)
{
    kvn::text::Text text;
    text.setFont(texttest::fixedWidthFont());
    text.setString(makeText(false));
    text.getVertices();
    const sf::Color colours[] = {sf::Color::Red, sf::Color::Blue};
    std::size_t i = 0;
    for (auto _ : state)
    {
        text.setColor(colours[i++ & 1]);
        benchmark::DoNotOptimize(text.getVertices().data());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_RebuildAfterColourChange10k);

} // namespace
