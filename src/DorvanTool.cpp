#include <cstdio>

// The program body comes with the application shell; until then the executable only says what it is.
int main()
{
    std::puts("Dorvan-Tool v4.3.0: the kernel libraries are built; the program itself does not run yet.");
    return 0;
}
