#include <cstdio>

int main(int argc, char** argv)
{
    std::puts("kvn");
    return 0;
}
