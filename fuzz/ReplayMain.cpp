// Replay driver for fuzz targets when libFuzzer is not available: feeds every file of
// the given corpus folders to the target, then a fixed number of deterministic random
// mutations of them, so that CTest exercises every decoder of outside input.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto &e : std::filesystem::directory_iterator(p)) {
                std::ifstream in(e.path(), std::ios::binary);
                seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        } else if (std::filesystem::exists(p)) {
            std::ifstream in(p, std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    seeds.emplace_back();
    for (const auto &s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());

    std::mt19937 rng(12345);
    const int rounds = 4000;
    for (int r = 0; r < rounds; ++r) {
        std::vector<uint8_t> buf = seeds[rng() % seeds.size()];
        int edits = 1 + rng() % 8;
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 4) {
            case 0: if (!buf.empty()) buf[rng() % buf.size()] = uint8_t(rng()); break;
            case 1: buf.insert(buf.begin() + (buf.empty() ? 0 : rng() % buf.size()), uint8_t(rng())); break;
            case 2: if (!buf.empty()) buf.erase(buf.begin() + rng() % buf.size()); break;
            case 3: if (!buf.empty()) buf.resize(rng() % buf.size()); break;
            }
        }
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    std::printf("replayed %zu seeds and %d mutations\n", seeds.size(), rounds);
    return 0;
}
