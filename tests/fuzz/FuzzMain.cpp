// The fuzz targets start libFuzzer's driver themselves, so that every program of the
// instrumented build can link the same libFuzzer runtime (the one without a main).

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerRunDriver (int* argc, char*** argv, int (*callback) (const uint8_t*, size_t));

int main (int argc, char** argv)
{
    return LLVMFuzzerRunDriver (&argc, &argv, LLVMFuzzerTestOneInput);
}
