// Runs a fuzz target once on every file of the folders named on the command line, so the
// corpus and every input that ever failed are replayed by the ordinary test run (gcc with
// AddressSanitizer and UBSan, no libFuzzer). The first folder is the corpus and must hold
// at least one file; later folders (the crash files) may be missing or empty.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {
std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

bool runOne(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A buffer of exactly the input's size, as libFuzzer gives, so a read past the end is
    // caught by AddressSanitizer.
    const std::size_t n = bytes.size();
    auto buf = std::make_unique<std::uint8_t[]>(n ? n : 1);
    std::copy(bytes.begin(), bytes.end(), buf.get());
    std::fprintf(stderr, "replay %s (%zu bytes)\n", file.c_str(), n);
    LLVMFuzzerTestOneInput(buf.get(), n);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [CRASH_DIR...]\n", argv[0]);
        return 2;
    }
    std::size_t total = 0;
    for (int a = 1; a < argc; ++a) {
        const auto files = filesIn(argv[a]);
        if (a == 1 && files.empty()) {
            std::fprintf(stderr, "the corpus folder %s holds no file\n", argv[a]);
            return 1;
        }
        for (const auto& f : files) {
            if (!runOne(f)) return 1;
            ++total;
        }
    }
    std::printf("%zu inputs replayed\n", total);
    return 0;
}
