// SPDX-License-Identifier: GPL-2.0-or-later
// The driver of the fuzz targets in builds without libFuzzer: every file named on
// the command line, and every file in every folder named there, goes once through
// the target, as libFuzzer would run it on that input. A broken invariant aborts
// the run; replaying no input at all is a failure too, since it would check nothing.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        // "--kept FOLDER" names the folder of kept regressions, which a target has
        // only once an input has broken it.
        const bool kept = std::string(argv[i]) == "--kept" && i + 1 < argc;
        std::filesystem::path given = kept ? argv[++i] : argv[i];
        std::error_code error;
        if (kept && !std::filesystem::exists(given, error)) {
            continue;
        } else if (std::filesystem::is_directory(given, error)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(given))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(given, error)) {
            inputs.push_back(given);
        } else {
            std::fprintf(stderr, "%s: no such input: %s\n", argv[0], given.c_str());
            return 2;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!file.eof() && file.fail()) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], input.c_str());
            return 2;
        }
        // The bytes are handed over in a buffer of their own size, so that a read
        // past the end shows under the address sanitizer as it would under libFuzzer.
        std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(exact.data(), exact.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return inputs.empty() ? 1 : 0;
}
