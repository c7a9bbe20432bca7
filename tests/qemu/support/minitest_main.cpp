// The default main of a test image: run every registered test. A test image
// that needs its own main defines one and this object is not linked in.
#include "minitest.hpp"

int main()
{
    return RUN_ALL_TESTS();
}
