#include <cstdio>

int main()
{
    std::fputs("Usage: RIZ2URE.exe <msg_file> <output_file>\r\n", stdout);
    return 0;
}
