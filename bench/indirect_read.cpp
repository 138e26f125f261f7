// What one-byte reads through a function pointer cost, as the reader's host
// boundary makes them (one call per document byte): the same loop built
// natively and for WebAssembly (bench/wasm_bench.mjs builds and runs both).
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

struct Window {
    const char *next;
    const char *end;
};

int readByte(void *stream, char *buffer, unsigned count) {
    auto *window = static_cast<Window *>(stream);
    if (count == 1 && window->next < window->end) {
        *buffer = *window->next++;
        return 1;
    }
    return 0;
}

using Read = int (*)(void *, char *, unsigned);
Read volatile reader = readByte;  // not known to the optimiser

}  // namespace

int main() {
    const size_t size = 45000000;  // a document of a million cells
    char *bytes = static_cast<char *>(std::malloc(size));
    if (bytes == nullptr) return 1;
    for (size_t i = 0; i < size; ++i) bytes[i] = i % 45 == 44 ? '\n' : 'x';
    double best = 1e30;
    long lines = 0;
    for (int round = 0; round < 5; ++round) {
        Window window{bytes, bytes + size};
        const Read read = reader;
        const auto start = std::chrono::steady_clock::now();
        char c;
        lines = 0;
        while (read(&window, &c, 1) == 1) lines += c == '\n';
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        if (ns < best) best = ns;
    }
    std::printf("%.2f ns per byte (%ld lines)\n", best / static_cast<double>(size), lines);
    std::free(bytes);
    return 0;
}
