// Texture atlas placement against stb_rect_pack (Debian's libstb), and the cost of flushing many
// small uploads into a page. Placement: 5,000 images of 8..128 pixels a side onto 4096 x 4096
// pages, opening a new page when one is full; "pages" and "occupancy" (image area over the
// area of the pages used) are reported as counters. stb gets every rectangle one pixel larger
// in each direction, the spacing the atlas keeps between images.
//
// Flushing needs a GL context: run under Xvfb (xvfb-run -a bench/bench_texture_packer).

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include <SFML/Window/Context.hpp>
#include <stb_rect_pack.h>

#include "gfx/TexturePacker.hpp"

namespace
{

constexpr unsigned PAGE = 4096;
constexpr int COUNT = 5000;

std::vector<sf::Vector2u> randomSizes()
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<unsigned> side(8, 128);
    std::vector<sf::Vector2u> sizes;
    for (int i = 0; i < COUNT; ++i)
        sizes.emplace_back(side(random), side(random));
    return sizes;
}

double totalArea(const std::vector<sf::Vector2u>& sizes)
{
    double area = 0;
    for (auto s : sizes)
        area += double(s.x) * s.y;
    return area;
}

void BM_TexturePackerPlace(benchmark::State& state)
{
    const auto sizes = randomSizes();
    std::vector<sf::Image> images(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i)
        images[i].create(sizes[i].x, sizes[i].y, sf::Color::White);
    std::size_t pagesUsed = 0;
    for (auto _ : state)
    {
        std::vector<std::shared_ptr<kvn::TexturePacker>> pages;
        for (const sf::Image& image : images)
        {
            bool placed = false;
            for (auto& page : pages)
                if (page->add(image) >= 0)
                {
                    placed = true;
                    break;
                }
            if (!placed)
            {
                pages.push_back(std::make_shared<kvn::TexturePacker>(PAGE));
                pages.back()->add(image);
            }
        }
        pagesUsed = pages.size();
        benchmark::DoNotOptimize(pages.data());
    }
    state.counters["pages"] = double(pagesUsed);
    state.counters["occupancy"] = totalArea(sizes) / (double(pagesUsed) * PAGE * PAGE);
}
BENCHMARK(BM_TexturePackerPlace)->Unit(benchmark::kMillisecond);

void BM_StbRectPack(benchmark::State& state)
{
    const auto sizes = randomSizes();
    std::size_t pagesUsed = 0;
    for (auto _ : state)
    {
        std::vector<stbrp_rect> rects(sizes.size());
        for (std::size_t i = 0; i < sizes.size(); ++i)
            rects[i] = {static_cast<int>(i), static_cast<int>(sizes[i].x + 1), static_cast<int>(sizes[i].y + 1), 0, 0, 0};
        std::vector<stbrp_node> nodes(PAGE);
        pagesUsed = 0;
        while (!rects.empty())
        {
            stbrp_context context;
            stbrp_init_target(&context, PAGE + 1, PAGE + 1, nodes.data(), static_cast<int>(nodes.size()));
            stbrp_pack_rects(&context, rects.data(), static_cast<int>(rects.size()));
            ++pagesUsed;
            std::erase_if(rects, [](const stbrp_rect& r) { return r.was_packed != 0; });
        }
    }
    state.counters["pages"] = double(pagesUsed);
    state.counters["occupancy"] = totalArea(sizes) / (double(pagesUsed) * PAGE * PAGE);
}
BENCHMARK(BM_StbRectPack)->Unit(benchmark::kMillisecond);

// 1,000 small images placed on a page whose texture exists; the timed part is the flush.
void BM_FlushSmallUploads(benchmark::State& state)
{
    sf::Context context;
    sf::Image image;
    image.create(16, 16, sf::Color(200, 100, 50, 255));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto page = std::make_shared<kvn::TexturePacker>(2048);
        page->flush(); // creates the texture
        for (int i = 0; i < 1000; ++i)
            page->add(image);
        state.ResumeTiming();
        page->flush();
        benchmark::DoNotOptimize(page->getTexture());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FlushSmallUploads)->Unit(benchmark::kMillisecond);

} // namespace
