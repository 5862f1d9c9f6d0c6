// libFuzzer target: the numeric value of a text (see checks.h).
#include "checks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString failure = tln::fuzz::checkNumericInput(data, size);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "CHECK FAILED: %s\n", qUtf8Printable(failure));
        std::abort();
    }
    return 0;
}
